// TDataCursor: moving, record numbers, counts and bookmarks.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "storage/bytes/byte_image.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::engine {

// --- Places and visibility ---

std::int64_t TDataCursor::FirstPlace() const { return range_active_ ? range_first_ : 1; }

std::int64_t TDataCursor::LastPlace() const { return range_last_; }

// In natural order the cursor is empty exactly when no record is visible; in index order it is
// empty when either bound is not a valid 1-based place or the bounds cross (first 5, last 4 gives
// true).
bool TDataCursor::OrderEmpty() const {
  if (natural_) return visible_count_ == 0;
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  return first <= 0 || last <= 0 || first > last;
}

bool TDataCursor::Visible(std::int32_t record) const {
  // Without set mode every record counts as visible; otherwise the range test runs before Test, so
  // the bitmap is only asked about records 1..Size().
  if (!set_mode_) return true;
  return record >= 1 && record <= visible_set_->Size() && visible_set_->Test(record);
}

// Leaves no current record and zeroes the key and record image, so later loads and reads of the
// record buffer see only zeros.
void TDataCursor::SetNoCurrent() {
  position_.SetCrack(TCrack::kNoRecord);
  position_.sequence_no = 0;
  position_.physical_rec_no = 0;
  std::fill(position_.key.begin(), position_.key.end(), 0);
  std::fill(record_.begin(), record_.end(), 0);
}

// Takes the record number and key from the index entry at place seq; the crack is left alone, so
// each caller sets it afterwards.
void TDataCursor::PositionAt(std::int64_t seq) {
  TIndexEntry entry = Reader().EntryAt(seq);
  position_.sequence_no = seq;
  position_.physical_rec_no = entry.record_number;
  position_.key = std::move(entry.key);
}

void TDataCursor::PositionOnRecord(std::int32_t r) {
  position_.physical_rec_no = r;
  // sequence_no becomes the record's 1-based place among the visible records, which
  // GetRecordNumber reports as it stands in natural order.
  position_.sequence_no = visible_set_->Rank(r) + 1;
}

// Returns the nearest visible place to seq within the bounds, forward first, or 0 when none is
// visible. With bounds 1..10 and seq 12, seq becomes 10; if 10 and 9 are hidden and 8 is visible,
// the forward loop finds nothing and the backward one returns 8.
std::int64_t TDataCursor::VisibleNear(std::int64_t seq) {
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  seq = std::clamp(seq, first, last);
  if (!set_mode_) return seq;
  TIndexReader reader = Reader();
  for (std::int64_t s = seq; s <= last; ++s) {
    if (Visible(reader.EntryAt(s).record_number)) return s;
  }
  for (std::int64_t s = seq - 1; s >= first; --s) {
    if (Visible(reader.EntryAt(s).record_number)) return s;
  }
  return 0;
}

bool TDataCursor::PositionFirstVisible() {
  if (OrderEmpty()) {
    SetNoCurrent();
    return false;
  }
  if (natural_) {
    // OrderEmpty has just ruled out a count of zero, so NextSet(0) yields the first visible
    // record.
    PositionOnRecord(visible_set_->NextSet(0));
  } else {
    const std::int64_t seq = VisibleNear(FirstPlace());
    if (seq == 0) {
      SetNoCurrent();
      return false;
    }
    PositionAt(seq);
  }
  position_.SetCrack(TCrack::kOnRecord);
  return true;
}

bool TDataCursor::PositionLastVisible() {
  if (OrderEmpty()) {
    SetNoCurrent();
    return false;
  }
  if (natural_) {
    // PriorSet from one past the end yields the last visible record.
    PositionOnRecord(visible_set_->PriorSet(visible_set_->Size() + 1));
  } else {
    std::int64_t seq = LastPlace();
    // Without set mode the last place is visible by definition; with it the walk goes down to the
    // last entry whose record is visible.
    if (set_mode_) {
      TIndexReader reader = Reader();
      while (seq >= FirstPlace() && !Visible(reader.EntryAt(seq).record_number)) --seq;
      if (seq < FirstPlace()) {
        SetNoCurrent();
        return false;
      }
    }
    PositionAt(seq);
  }
  position_.SetCrack(TCrack::kOnRecord);
  return true;
}

void TDataCursor::PositionBeforeFirst() {
  // The position stays on the first visible record and only the crack says before-first; with no
  // visible record there is no current record.
  if (PositionFirstVisible()) position_.SetCrack(TCrack::kBeforeFirst);
}

void TDataCursor::PositionAfterLast() {
  if (PositionLastVisible()) position_.SetCrack(TCrack::kAfterLast);
}

// --- Records ---

void TDataCursor::LoadRecord() {
  if (position_.NoRecord()) {
    std::fill(record_.begin(), record_.end(), 0);
    return;
  }
  const std::int32_t n = position_.physical_rec_no;
  // A physical number outside the data file's slots means the index points nowhere valid.
  if (n < 1 || n > SlotCount()) Raise(storage::VORA_INDEXCORRUPT);
  storage::TDataFile& data = table_->data_file();
  const storage::TPinnedRecord record = data.PinRecord(n);
  if (!record) throw ETableChanged{};
  const auto image = record->Image();
  // At most the smaller of the two sizes is copied into the cursor's record image.
  std::copy_n(image.begin(), std::min<std::size_t>(image.size(), record_.size()), record_.begin());
}

void TDataCursor::CopyRecordTo(std::span<std::uint8_t> buffer) const {
  std::copy_n(record_.begin(), std::min(buffer.size(), record_.size()), buffer.begin());
}

void TDataCursor::ZeroFill(std::span<std::uint8_t> buffer) const {
  // Only the first record_size_ bytes are cleared; the rest of a larger buffer is left as it was.
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), record_size_), 0);
}

// --- Moving ---

void TDataCursor::MoveBy(std::int32_t n) {
  // The body is split out so that MoveNext and MovePrior, already inside Access, can step without
  // entering it again.
  Access([&] { MoveByBody(n); });
}

void TDataCursor::MoveByBody(std::int32_t n) {
  if (n == 0) return;
  if (OrderEmpty()) {
    SetNoCurrent();
    return;
  }
  // Natural order steps by rank and select, unfiltered index order by adding to the place,
  // filtered index order by walking entries.
  if (natural_) {
    MoveByInNaturalOrder(n);
  } else if (!set_mode_) {
    MoveByInIndexOrder(n);
  } else {
    MoveByInFilteredIndexOrder(n);
  }
}

// The target is found by its place among the visible records, counted from
// the start: a rank and a select in VisibleSet, however far the move.
void TDataCursor::MoveByInNaturalOrder(std::int32_t n) {
  const TRecordsBitmap& set = *visible_set_;
  // Without a current record a move starts before the first or after the
  // last record, whichever way it goes.
  const std::int32_t r = position_.NoRecord() ? 0 : position_.physical_rec_no;
  std::int32_t target = 0;
  if (n > 0) {
    // k is the target's place among visible records. On the 2nd of 4 with n = 2, k is 4 and Select
    // gives the last one; with n = 3, k is 5, past the count, so target stays 0. From no record k
    // is just n.
    const std::int64_t k = (r == 0 ? 0 : set.Rank(r + 1)) + std::int64_t{n};
    target = k > visible_count_ ? 0 : set.Select(static_cast<std::int32_t>(k));
  } else {
    // Going back from no record starts at count + 1, so n = -1 reaches the last visible record. On
    // the 2nd of 4 with n = -3, k is -1 and target stays 0.
    const std::int64_t k = (r == 0 ? std::int64_t{visible_count_} + 1 : set.Rank(r) + 1) + n;
    target = k < 1 ? 0 : set.Select(static_cast<std::int32_t>(k));
  }
  // An overshoot lands on the edge record in the direction moved, with a crack recording which
  // edge was passed.
  if (target != 0) {
    PositionOnRecord(target);
    position_.SetCrack(TCrack::kOnRecord);
  } else if (n > 0) {
    PositionOnRecord(set.PriorSet(set.Size() + 1));
    position_.SetCrack(TCrack::kAfterLast);
  } else {
    PositionOnRecord(set.NextSet(0));
    position_.SetCrack(TCrack::kBeforeFirst);
  }
}

// Every entry inside the bounds is a step: the target place is a sum.
void TDataCursor::MoveByInIndexOrder(std::int32_t n) {
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  // Starting outside the bounds makes n = 1 reach the first place. With bounds 3..8 and no current
  // record, n = 2 goes from 2 to 4; from place 7, n = 5 gives 12, so the cursor sits on 8 after
  // the last.
  const std::int64_t from = position_.NoRecord() ? (n > 0 ? first - 1 : last + 1) : position_.sequence_no;
  const std::int64_t target = from + n;
  if (target > last) {
    PositionAt(last);
    position_.SetCrack(TCrack::kAfterLast);
  } else if (target < first) {
    PositionAt(first);
    position_.SetCrack(TCrack::kBeforeFirst);
  } else {
    PositionAt(target);
    position_.SetCrack(TCrack::kOnRecord);
  }
}

// Only entries whose record is visible count as steps, so the walk reads
// the entries one by one.
void TDataCursor::MoveByInFilteredIndexOrder(std::int32_t n) {
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  const bool none = position_.NoRecord();
  const int direction = n > 0 ? 1 : -1;
  std::int64_t seq = none ? (n > 0 ? first - 1 : last + 1) : position_.sequence_no;
  TIndexReader reader = Reader();
  // reached starts on the current place. From place 5 with n = 3 and only place 6 visible after
  // it, the walk stops at the bound with reached 6 and left 2, ending on 6 after the last.
  std::int64_t reached = none ? 0 : seq;
  std::int32_t left = n > 0 ? n : -n;
  while (left > 0) {
    seq += direction;
    // Leaving the bounds ends the walk with steps still left.
    if (seq < first || seq > last) break;
    if (Visible(reader.EntryAt(seq).record_number)) {
      reached = seq;
      --left;
    }
  }
  // reached is 0 only for a walk that began without a current record.
  if (reached == 0) {
    // Nothing visible was passed from outside the order.
    direction > 0 ? PositionLastVisible() : PositionFirstVisible();
  } else {
    PositionAt(reached);
  }
  // A walk that started without a current record stays without one.
  if (position_.NoRecord()) return;
  if (left == 0) {
    position_.SetCrack(TCrack::kOnRecord);
  } else {
    position_.SetCrack(direction > 0 ? TCrack::kAfterLast : TCrack::kBeforeFirst);
  }
}

void TDataCursor::MoveFirst() {
  Access([&] {
    PositionBeforeFirst();
    LoadRecord();
  });
}

void TDataCursor::MoveLast() {
  Access([&] {
    PositionAfterLast();
    LoadRecord();
  });
}

int TDataCursor::MoveNext(std::span<std::uint8_t> buffer) {
  int result = kOk;
  Access([&] {
    // Before-first already sits on the first visible record, so stepping by one would skip it; the
    // first visible record is taken instead.
    if (position_.AtBOF()) {
      PositionFirstVisible();
    } else {
      MoveByBody(1);
    }
    LoadRecord();
    // Running past the end gives a zeroed buffer and an end-of-file code rather than the edge
    // record.
    if (position_.AtEOF()) {
      ZeroFill(buffer);
      result = storage::VORA_EOF;
    } else {
      CopyRecordTo(buffer);
      result = kOk;
    }
  });
  return result;
}

int TDataCursor::MovePrior(std::span<std::uint8_t> buffer) {
  int result = kOk;
  Access([&] {
    // After-last already sits on the last visible record, which is therefore taken instead of
    // stepping back.
    if (position_.AtEOF()) {
      PositionLastVisible();
    } else {
      MoveByBody(-1);
    }
    LoadRecord();
    if (position_.AtBOF()) {
      ZeroFill(buffer);
      result = storage::VORA_BOF;
    } else {
      CopyRecordTo(buffer);
      result = kOk;
    }
  });
  return result;
}

int TDataCursor::GetCurrentRecord(std::span<std::uint8_t> buffer, bool lock) {
  int result = kOk;
  Access([&] {
    if (!position_.OnRecord()) {
      ZeroFill(buffer);
      // The code tells apart no current record, a cursor before the first record and one after the
      // last.
      result = position_.NoRecord() ? storage::VORA_NOCURRREC
                                    : (position_.AtBOF() ? storage::VORA_BOF : storage::VORA_EOF);
      return;
    }
    if (lock) {
      LockForEdit(buffer);
      // LockForEdit raises when the record no longer matches the buffer as read; this check covers
      // the position lost while locking.
      if (!position_.OnRecord()) {
        // The lock's re-synchronisation found the record gone.
        UnlockRecord();
        Raise(storage::VORA_KEYORRECDELETED);
      }
    }
    // Loaded again after any lock so the buffer gets the record as it is now.
    LoadRecord();
    CopyRecordTo(buffer);
    result = kOk;
  });
  return result;
}

// --- Record numbers and counts ---

std::int32_t TDataCursor::GetRecordNumber() {
  std::int32_t number = 0;
  Access([&] {
    if (position_.NoRecord()) {
      number = 0;
    } else if (natural_) {
      number = static_cast<std::int32_t>(position_.sequence_no);
    } else {
      // Index order numbers records from the lower bound: with bounds 11..20, place 14 is number
      // 4.
      number = static_cast<std::int32_t>(position_.sequence_no - FirstPlace() + 1);
    }
  });
  return number;
}

bool TDataCursor::SetRecordNumber(std::int32_t n) {
  bool on_n = false;
  Access([&] {
    if (OrderEmpty()) {
      SetNoCurrent();
      return;
    }
    if (natural_) {
      // A number below 1 is treated as 1, and a number past the visible count selects nothing and
      // moves after the last.
      const std::int32_t target = visible_set_->Select(std::max(n, 1));
      if (target == 0) {
        PositionAfterLast();
      } else {
        PositionOnRecord(target);
        position_.SetCrack(TCrack::kOnRecord);
      }
    } else if (n < 1) {
      PositionBeforeFirst();
    } else if (n > LastPlace() - FirstPlace() + 1) {
      PositionAfterLast();
    } else {
      // A hidden place moves to a nearby visible one. With bounds 11..20, n = 4 asks for place 14;
      // if 14 is hidden and 15 is visible, the cursor ends on number 5.
      const std::int64_t seq = VisibleNear(FirstPlace() + n - 1);
      if (seq == 0) {
        SetNoCurrent();
      } else {
        PositionAt(seq);
        position_.SetCrack(TCrack::kOnRecord);
      }
    }
    LoadRecord();
    // The result is true only when the cursor ends exactly on n, so clamped or shifted targets
    // report false.
    on_n = !position_.NoRecord() && GetRecordNumber() == n;
  });
  return on_n;
}

std::int32_t TDataCursor::GetRecordCount() {
  std::int32_t count = 0;
  Access([&] {
    // Set mode counts only visible records, a range counts its places, and otherwise the table's
    // own count is used.
    if (set_mode_) {
      count = visible_count_;
    } else if (range_active_) {
      count = OrderEmpty() ? 0 : static_cast<std::int32_t>(LastPlace() - FirstPlace() + 1);
    } else {
      count = TableRecordCount();
    }
  });
  return count;
}

// --- Bookmarks ---

void TDataCursor::GetBookmark(std::span<std::uint8_t> bookmark) {
  RequireOpen();
  if (natural_) {
    // In natural order the bookmark is the physical record number, stored little-endian at offset
    // 0.
    storage::StoreLittle<std::int32_t>(bookmark, 0, position_.physical_rec_no);
    return;
  }
  const std::vector<std::uint8_t>& key = position_.key;
  // The bytes past the key stay zero, so a bookmark taken twice on one entry compares equal byte
  // for byte.
  std::fill(bookmark.begin(), bookmark.end(), 0);
  std::copy_n(key.begin(), std::min(bookmark.size(), key.size()), bookmark.begin());
}

void TDataCursor::GotoBookmarkBody(std::span<const std::uint8_t> bookmark) {
  if (natural_) {
    const std::int32_t slots = SlotCount();
    if (slots == 0 || visible_count_ == 0) {
      SetNoCurrent();
      return;
    }
    // Out-of-range numbers are clamped to the slots. A hidden record moves to the next visible
    // one, or to the last visible one before it when none follows.
    std::int32_t r = std::clamp(storage::LoadLittle<std::int32_t>(bookmark, 0), 1, slots);
    if (!Visible(r)) {
      const std::int32_t next = visible_set_->NextSet(r);
      r = next != 0 ? next : visible_set_->PriorSet(r);
    }
    if (r == 0) {
      SetNoCurrent();
      return;
    }
    PositionOnRecord(r);
    position_.SetCrack(TCrack::kOnRecord);
  } else {
    // The bookmark is padded with zeros or cut to the key length before seeking.
    std::vector<std::uint8_t> key(KeyLength(), 0);
    std::copy_n(bookmark.begin(), std::min(bookmark.size(), key.size()), key.begin());
    SeekKey(key.data(), key.size());
    // Past the last entry: the last one is the nearest there is.
    if (position_.crack() == TCrack::kAfterLast) PositionLastVisible();
  }
  LoadRecord();
}

bool TDataCursor::GotoBookmark(std::span<const std::uint8_t> bookmark, bool nearest) {
  bool matches = false;
  Access([&] {
    GotoBookmarkBody(bookmark);
    // With nearest any landing counts as success; otherwise the new position's bookmark must equal
    // the given one over its full size, so a shorter bookmark never matches.
    if (nearest) {
      matches = true;
      return;
    }
    std::vector<std::uint8_t> now(BookmarkSize());
    GetBookmark(now);
    matches = !position_.NoRecord() && bookmark.size() >= now.size() &&
              std::equal(now.begin(), now.end(), bookmark.begin());
  });
  return matches;
}

int TDataCursor::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  RequireOpen();
  if (natural_) {
    const std::int32_t x = storage::LoadLittle<std::int32_t>(a, 0);
    const std::int32_t y = storage::LoadLittle<std::int32_t>(b, 0);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Both bookmarks must hold at least KeyLength bytes; in natural order they are record numbers
  // compared as signed values.
  return CompareKeys(a.data(), b.data(), KeyLength());
}

// --- Other cursors ---

int TDataCursor::SyncToCursor(TDataCursor& other) {
  int result = kOk;
  Access([&] {
    bool found = false;
    if (!other.position_.NoRecord()) {
      if (natural_) {
        const std::int32_t r = other.position_.physical_rec_no;
        // In natural order the other cursor's physical record is reused only if it exists and is
        // visible here.
        if (r >= 1 && r <= SlotCount() && Visible(r)) {
          PositionOnRecord(r);
          position_.SetCrack(TCrack::kOnRecord);
          found = true;
        }
      } else {
        // The key is built from the other cursor's loaded record image, and only an exact key
        // match counts as found.
        const std::vector<std::uint8_t> key = BuildCurrentKey(other.record_);
        SeekKey(key.data(), key.size());
        found = position_.OnRecord() && CompareKeys(position_.key.data(), key.data(), key.size()) == 0;
        if (position_.crack() == TCrack::kAfterLast) PositionLastVisible();
      }
    }
    // The record is loaded even when nothing matched, so the cursor's image follows wherever the
    // seek left it.
    LoadRecord();
    result = found ? kOk : storage::VORA_RECNOTFOUND;
  });
  return result;
}

}  // namespace telvora::engine
