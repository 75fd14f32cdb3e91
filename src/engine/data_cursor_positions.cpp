// TDataCursor: moving, record numbers, counts and bookmarks.

#include <algorithm>
#include <cstring>

#include "engine/data_cursor.h"
#include "storage/byte_image.h"
#include "storage/engine_error_codes.h"

namespace telvora::engine {

// --- Places and visibility ---

std::int64_t TDataCursor::FirstPlace() const { return range_active_ ? range_first_ : 1; }

// Unlike FirstPlace, this ignores range_active_. Every index-order clamp and loop below stops at
// range_last_, so it bounds the order even when no range is set.
std::int64_t TDataCursor::LastPlace() const { return range_last_; }

// In natural order, emptiness is judged by the visible count. In an index order it is judged only
// by the bounds, e.g. first 5 and last 4 is empty. Non-empty bounds in set mode can still hold no
// visible entry, which VisibleNear reports by returning 0.
bool TDataCursor::OrderEmpty() const {
  if (natural_) return visible_count_ == 0;
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  return first <= 0 || last <= 0 || first > last;
}

// Outside set mode every record counts as visible. In set mode, a number outside 1..Size(),
// including 0, is reported invisible without testing the bitmap.
bool TDataCursor::Visible(std::int32_t record) const {
  if (!set_mode_) return true;
  return record >= 1 && record <= visible_set_->Size() && visible_set_->Test(record);
}

// Both flags true is the "no current record" state that the other methods test as at_bof_ &&
// at_eof_. Zeroing record_ here means a later LoadRecord or CopyRecordTo yields an all-zero
// record.
void TDataCursor::SetNoCurrent() {
  at_bof_ = at_eof_ = true;
  sequence_no_ = 0;
  physical_rec_no_ = 0;
  std::fill(current_key_.begin(), current_key_.end(), 0);
  std::fill(record_.begin(), record_.end(), 0);
}

// Takes the position, record number and key from the index entry and leaves the BOF and EOF flags
// to the caller.
void TDataCursor::PositionAt(std::int64_t seq) {
  TIndexEntry entry = Reader().EntryAt(seq);
  sequence_no_ = seq;
  physical_rec_no_ = entry.record_number;
  current_key_ = std::move(entry.key);
}

// Used only for natural order. The sequence number comes from the bitmap's Rank, and
// GetRecordNumber reports it. The flags and current_key_ are left unchanged.
void TDataCursor::PositionOnRecord(std::int32_t r) {
  physical_rec_no_ = r;
  sequence_no_ = visible_set_->Rank(r) + 1;
}

// Clamps into the bounds, then in set mode scans forward first and backward second, so a later
// visible entry wins over an earlier one. With bounds 1..10 and seq 15, seq clamps to 10; if only
// 9 is visible, the forward scan finds nothing and the backward scan returns 9. It returns 0 when
// nothing is visible, and the cost is linear in the range.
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

// Clears both flags on success, so a caller that wants BOF, as MoveFirst does, sets it afterwards.
bool TDataCursor::PositionFirstVisible() {
  if (OrderEmpty()) {
    SetNoCurrent();
    return false;
  }
  if (natural_) {
    // OrderEmpty just ruled out a visible count of zero, so NextSet(0) lands on the lowest visible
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
  at_bof_ = at_eof_ = false;
  return true;
}

bool TDataCursor::PositionLastVisible() {
  if (OrderEmpty()) {
    SetNoCurrent();
    return false;
  }
  if (natural_) {
    // PriorSet(Size() + 1) starts above the highest record number, so it finds the highest visible
    // record.
    PositionOnRecord(visible_set_->PriorSet(visible_set_->Size() + 1));
  } else {
    std::int64_t seq = LastPlace();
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
  at_bof_ = at_eof_ = false;
  return true;
}

// --- Records ---

void TDataCursor::LoadRecord() {
  // With no current record, the buffer is zeroed instead of read, so callers can load
  // unconditionally.
  if (at_bof_ && at_eof_) {
    std::fill(record_.begin(), record_.end(), 0);
    return;
  }
  const std::int32_t n = physical_rec_no_;
  // A record number outside 1..SlotCount() is treated as index corruption, not as a missing
  // record.
  if (n < 1 || n > SlotCount()) Raise(storage::VORA_INDEXCORRUPT);
  storage::TDataFile& data = table_->data_file();
  const storage::TPinnedRecord record = data.PinRecord(n);
  // A failed pin raises ETableChanged, so a record that vanished under the cursor surfaces as a
  // table change.
  if (!record) throw ETableChanged{};
  const auto image = record->Image();
  // Copies the shorter of the image and the buffer. If the image is shorter, the tail of record_
  // keeps whatever it held before.
  std::copy_n(image.begin(), std::min<std::size_t>(image.size(), record_.size()), record_.begin());
}

void TDataCursor::CopyRecordTo(std::span<std::uint8_t> buffer) const {
  std::copy_n(record_.begin(), std::min(buffer.size(), record_.size()), buffer.begin());
}

void TDataCursor::ZeroFill(std::span<std::uint8_t> buffer) const {
  // Zeroes up to record_size_, not record_.size(), and never beyond the caller's buffer.
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), record_size_), 0);
}

// --- Moving ---

void TDataCursor::MoveBy(std::int32_t n) {
  Access([&] {
    // A zero move changes nothing: no reload and no flag change.
    if (n == 0) return;
    if (OrderEmpty()) {
      SetNoCurrent();
      return;
    }
    const bool none = at_bof_ && at_eof_;
    if (natural_) {
      const TRecordsBitmap& set = *visible_set_;
      const std::int32_t r = none ? 0 : physical_rec_no_;
      if (n > 0) {
        // The target is the k-th visible record, k counted from the start.
        const std::int64_t k = (r == 0 ? 0 : set.Rank(r + 1)) + std::int64_t{n};
        // Running past the last visible record parks the cursor on that record with EOF set, not
        // on no current record.
        const std::int32_t target = k > visible_count_ ? 0 : set.Select(static_cast<std::int32_t>(k));
        if (target == 0) {
          PositionOnRecord(set.PriorSet(set.Size() + 1));
          at_eof_ = true;
          at_bof_ = false;
        } else {
          PositionOnRecord(target);
          at_bof_ = at_eof_ = false;
        }
      } else {
        // From no current record, counting starts one past the end, so n = -1 selects the last
        // visible record. Otherwise k is r's position plus n: with {2, 5, 9}, r = 9 and n = -2,
        // Rank(9) is 2 and k = 1, which selects 2. A k below 1 parks the cursor on the first
        // visible record with BOF set.
        const std::int64_t k = (r == 0 ? std::int64_t{visible_count_} + 1 : set.Rank(r) + 1) + n;
        const std::int32_t target = k < 1 ? 0 : set.Select(static_cast<std::int32_t>(k));
        if (target == 0) {
          PositionOnRecord(set.NextSet(0));
          at_bof_ = true;
          at_eof_ = false;
        } else {
          PositionOnRecord(target);
          at_bof_ = at_eof_ = false;
        }
      }
      return;
    }
    const std::int64_t first = FirstPlace();
    const std::int64_t last = LastPlace();
    const int direction = n > 0 ? 1 : -1;
    // From no current record, the start is just outside the range in the direction of travel. With
    // bounds 1..10, n = 1 starts at 0, so the first step lands on 1.
    std::int64_t seq = none ? (n > 0 ? first - 1 : last + 1) : sequence_no_;
    if (!set_mode_) {
      const std::int64_t target = seq + n;
      // Plain arithmetic with clamping: from 9 with n = 5 and last 10, the target 14 parks the
      // cursor on 10 with EOF set.
      if (target > last) {
        PositionAt(last);
        at_eof_ = true;
        at_bof_ = false;
      } else if (target < first) {
        PositionAt(first);
        at_bof_ = true;
        at_eof_ = false;
      } else {
        PositionAt(target);
        at_bof_ = at_eof_ = false;
      }
      return;
    }
    // Set mode in an index order: only visible entries count as steps.
    TIndexReader reader = Reader();
    // reached is the last visible entry passed. It starts at the current position, so a move that
    // finds nothing visible leaves the cursor where it was.
    std::int64_t reached = none ? 0 : seq;
    std::int32_t left = n > 0 ? n : -n;
    while (left > 0) {
      seq += direction;
      // Stepping outside the range ends the walk, and the remaining count then signals that the
      // move ran off the end.
      if (seq < first || seq > last) break;
      if (Visible(reader.EntryAt(seq).record_number)) {
        reached = seq;
        --left;
      }
    }
    // This happens only when the move started from no current record and passed nothing visible.
    // The fallback then reaches the same empty result or sets no current record itself.
    if (reached == 0) {
      // Nothing visible was passed from outside the order.
      direction > 0 ? PositionLastVisible() : PositionFirstVisible();
    } else {
      PositionAt(reached);
    }
    if (OrderEmpty() || (at_bof_ && at_eof_)) return;
    // Steps left over mean the move hit the end in its direction, so that end's flag is set. For
    // example, from 8 with last 10, only 9 visible and n = 3, the cursor stops on 9 with 2 steps
    // left and EOF set.
    at_bof_ = left > 0 && direction < 0;
    at_eof_ = left > 0 && direction > 0;
  });
}

void TDataCursor::MoveFirst() {
  Access([&] {
    // Setting BOF on the first record makes the next MoveNext return that same record instead of
    // stepping past it.
    if (PositionFirstVisible()) at_bof_ = true;
    LoadRecord();
  });
}

void TDataCursor::MoveLast() {
  Access([&] {
    // Setting EOF on the last record makes the next MovePrior return that same record.
    if (PositionLastVisible()) at_eof_ = true;
    LoadRecord();
  });
}

int TDataCursor::MoveNext(std::span<std::uint8_t> buffer) {
  int result = kOk;
  Access([&] {
    if (at_bof_) {
      // From BOF, the cursor lands on the first visible record instead of stepping. If there is
      // none, SetNoCurrent sets EOF, so the caller gets VORA_EOF.
      PositionFirstVisible();
    } else {
      MoveBy(1);
    }
    LoadRecord();
    if (at_eof_) {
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
    if (at_eof_) {
      // From EOF, the cursor lands on the last visible record. In an empty order, SetNoCurrent
      // sets BOF, so VORA_BOF is returned.
      PositionLastVisible();
    } else {
      MoveBy(-1);
    }
    LoadRecord();
    if (at_bof_) {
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
    if (at_bof_ || at_eof_) {
      ZeroFill(buffer);
      // Both flags set mean no current record. One flag alone means the cursor is parked at that
      // end, and in every such case the buffer is zeroed.
      result = at_bof_ && at_eof_ ? storage::VORA_NOCURRREC : (at_bof_ ? storage::VORA_BOF : storage::VORA_EOF);
      return;
    }
    if (lock) {
      // The lock is taken before the record is loaded, and the flags are tested again afterwards
      // because locking may move the cursor.
      LockForEdit(buffer);
      if (at_bof_ || at_eof_) {
        // The lock's re-synchronisation found the record gone.
        UnlockRecord();
        Raise(storage::VORA_KEYORRECDELETED);
      }
    }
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
    if (at_bof_ && at_eof_) {
      number = 0;
    } else if (natural_) {
      // In natural order, sequence_no_ is the visible rank set by PositionOnRecord. In an index
      // order, the number is counted from the range start: with range 5..9, sequence 7 reports 3.
      // A cursor parked at one end still reports its record's number.
      number = static_cast<std::int32_t>(sequence_no_);
    } else {
      number = static_cast<std::int32_t>(sequence_no_ - FirstPlace() + 1);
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
      // Any n below 1 selects the first visible record, with flags cleared. A number past the
      // visible count parks the cursor on the last record with EOF set.
      const std::int32_t target = visible_set_->Select(std::max(n, 1));
      if (target == 0) {
        PositionLastVisible();
        at_eof_ = true;
      } else {
        PositionOnRecord(target);
        at_bof_ = at_eof_ = false;
      }
    } else if (n < 1) {
      if (PositionFirstVisible()) at_bof_ = true;
    } else if (n > LastPlace() - FirstPlace() + 1) {
      if (PositionLastVisible()) at_eof_ = true;
    } else {
      const std::int64_t seq = VisibleNear(FirstPlace() + n - 1);
      if (seq == 0) {
        SetNoCurrent();
      } else {
        PositionAt(seq);
        at_bof_ = at_eof_ = false;
      }
    }
    LoadRecord();
    // The result is true only if the cursor ends with number n. For example, n = 0 in natural
    // order lands on record 1 and returns false.
    on_n = !(at_bof_ && at_eof_) && GetRecordNumber() == n;
  });
  return on_n;
}

std::int32_t TDataCursor::GetRecordCount() {
  std::int32_t count = 0;
  Access([&] {
    // Set mode counts only visible records. A range counts every entry between its bounds. With
    // neither, the table's own count is used.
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
    // In natural order, the bookmark holds the physical record number, stored little-endian at
    // offset 0, so it survives changes in visibility.
    storage::StoreLittle<std::int32_t>(bookmark, 0, physical_rec_no_);
    return;
  }
  // In an index order, the bookmark holds the current key, zero-padded or cut to the bookmark's
  // size.
  std::fill(bookmark.begin(), bookmark.end(), 0);
  std::copy_n(current_key_.begin(), std::min(bookmark.size(), current_key_.size()), bookmark.begin());
}

void TDataCursor::GotoBookmarkBody(std::span<const std::uint8_t> bookmark) {
  if (natural_) {
    const std::int32_t slots = SlotCount();
    if (slots == 0 || visible_count_ == 0) {
      SetNoCurrent();
      return;
    }
    // The stored number is clamped into 1..slots. If that record is not visible, the next visible
    // record is preferred, then the prior one. With a bookmark of 7 and visible records {5, 9}, it
    // lands on 9; with visible records {2, 5}, it lands on 5.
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
    at_bof_ = at_eof_ = false;
  } else {
    // The bookmark is padded with zeros or cut to KeyLength(), so the seek always gets a full key.
    std::vector<std::uint8_t> key(KeyLength(), 0);
    std::copy_n(bookmark.begin(), std::min(bookmark.size(), key.size()), key.begin());
    SeekKey(key.data(), key.size());
    // Past the last entry: the last one is the nearest there is.
    if (at_eof_ && !at_bof_) PositionLastVisible();
  }
  LoadRecord();
}

bool TDataCursor::GotoBookmark(std::span<const std::uint8_t> bookmark, bool nearest) {
  bool matches = false;
  Access([&] {
    GotoBookmarkBody(bookmark);
    // In nearest mode, any landing counts as success. Otherwise the bookmark of the landing place
    // must match byte for byte, and a bookmark shorter than BookmarkSize() never matches.
    if (nearest) {
      matches = true;
      return;
    }
    std::vector<std::uint8_t> now(BookmarkSize());
    GetBookmark(now);
    matches = !(at_bof_ && at_eof_) && bookmark.size() >= now.size() &&
              std::equal(now.begin(), now.end(), bookmark.begin());
  });
  return matches;
}

int TDataCursor::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  RequireOpen();
  if (natural_) {
    // In natural order, bookmarks order by physical record number, not by visible position.
    const std::int32_t x = storage::LoadLittle<std::int32_t>(a, 0);
    const std::int32_t y = storage::LoadLittle<std::int32_t>(b, 0);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Keys are compared over KeyLength() bytes, so both bookmarks need at least that many.
  return CompareKeys(a.data(), b.data(), KeyLength());
}

// --- Other cursors ---

int TDataCursor::SyncToCursor(TDataCursor& other) {
  int result = kOk;
  Access([&] {
    bool found = false;
    // If the other cursor has no current record, this cursor stays where it was, reloads its own
    // record and reports VORA_RECNOTFOUND.
    if (!(other.at_bof_ && other.at_eof_)) {
      if (natural_) {
        const std::int32_t r = other.physical_rec_no_;
        // The other cursor's physical record is used only if it is in range and visible here.
        // Otherwise this cursor's position is unchanged.
        if (r >= 1 && r <= SlotCount() && Visible(r)) {
          PositionOnRecord(r);
          at_bof_ = at_eof_ = false;
          found = true;
        }
      } else {
        // The key is built in this cursor's index from the other cursor's record image. Success
        // means an exact key match; past the end, the cursor parks on the last visible entry but
        // still reports not found.
        const std::vector<std::uint8_t> key = BuildCurrentKey(other.record_);
        SeekKey(key.data(), key.size());
        found = !at_bof_ && !at_eof_ && CompareKeys(current_key_.data(), key.data(), key.size()) == 0;
        if (at_eof_ && !at_bof_) PositionLastVisible();
      }
    }
    LoadRecord();
    result = found ? kOk : storage::VORA_RECNOTFOUND;
  });
  return result;
}

}  // namespace telvora::engine
