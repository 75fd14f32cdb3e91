// TVoraDataSet: moving through the records: first, last, by a distance,
// to a record number or a slot of the data file, and to a bookmark.

#include "dataset/vora_data_set.h"

#include <array>
#include <memory>

#include "storage/bytes/byte_image.h"
#include "storage/errors/engine_error.h"

namespace telvora::dataset {

// Clearing the window first means GetNextRecords refills it from the top row; bof_ is set and the
// change event sent even when the read throws, so controls never keep showing the old rows.
void TVoraDataSet::First() {
  CheckBrowseMode();
  BeforeScroll(*this);
  ClearBuffers();
  try {
    cursor_->MoveFirst();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  bof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  AfterScroll(*this);
}

void TVoraDataSet::Last() {
  CheckBrowseMode();
  BeforeScroll(*this);
  ClearBuffers();
  try {
    cursor_->MoveLast();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  AfterScroll(*this);
}

// Returns the signed number of rows actually moved, which is smaller than distance when the move
// runs into either end.
int TVoraDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  BeforeScroll(*this);
  // At the end already in the asked direction nothing moves and 0 is returned, but both scroll
  // events still fire.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    const int old_count = record_count_;
    int scrolled = 0;
    // If the window grew, the rows were not shifted, so a full change event is sent; otherwise the
    // controls get a scroll by the counted rows.
    auto notify = [&] {
      if (record_count_ != old_count) {
        DataEvent(TDataEvent::deDataSetChange);
      } else {
        DataEvent(TDataEvent::deDataSetScroll, nullptr, scrolled);
      }
    };
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // A full window drops its top row to read one more, so the rows shift by one; a window
          // that is not yet full grows instead. Example: 3 buffers, 3 records, active row 2,
          // distance 2 gives two reads, scrolled -2, moved 2.
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          scrolled -= shift;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          scrolled += shift;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      notify();
      throw;
    }
    notify();
  }
  AfterScroll(*this);
  return moved;
}

int TVoraDataSet::RecNo() const {
  // With no records RecNo is 0, or -1 while a record is being inserted.
  if (!Active() || record_count_ == 0) return state_ == TDataSetState::Inserting ? -1 : 0;
  return layout_.RecNoOf(buffers_[static_cast<std::size_t>(active_record_)]);
}

void TVoraDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Asking for the current number fires no scroll events.
  if (value == RecNo()) return;
  BeforeScroll(*this);
  cursor_->SetRecordNumber(value);
  Resync(false);
  AfterScroll(*this);
}

bool TVoraDataSet::GotoRecordSlot(std::int32_t slot) {
  CheckBrowseMode();
  // Slots start at 1; a smaller slot returns false before BeforeScroll.
  if (slot < 1) return false;
  BeforeScroll(*this);
  // In natural order a bookmark is the slot number.
  std::array<std::uint8_t, engine::TDataCursor::kNaturalBookmarkSize> bookmark{};
  storage::StoreLittle<std::int32_t>(bookmark, 0, slot);
  UpdateCursorPos();
  CursorPosChanged();
  bool found = false;
  try {
    if (cursor_->NaturalOrder()) {
      found = cursor_->GotoBookmark(bookmark, false);
    } else {
      // A second cursor in natural order finds the slot; the dataset's
      // cursor then looks for that record in its own order (and range).
      std::unique_ptr<engine::TDataCursor> slots = cursor_->CloneCursor();
      slots->SelectIndexNumber(engine::TDataCursor::kNaturalOrder);
      // The && skips the sync when the slot holds no record.
      found = slots->GotoBookmark(bookmark, false) && cursor_->SyncToCursor(*slots) == engine::TDataCursor::kOk;
    }
  } catch (const storage::EVoraEngineError& e) {
    RaiseWithContext(e);
  }
  // When not found, BeforeScroll has fired but AfterScroll does not, and the window is left as it
  // was.
  if (!found) return false;
  Resync(true);
  AfterScroll(*this);
  return true;
}

int TVoraDataSet::RecordCount() {
  CheckActive();
  // Counted by the cursor, not from the rows the window holds.
  return cursor_->GetRecordCount();
}

// --- Bookmarks ---

std::vector<std::uint8_t> TVoraDataSet::GetBookmark() {
  if (!Active() || record_count_ == 0) return {};
  auto buffer = ActiveBuffer();
  // Only a row read from the cursor carries a bookmark; other rows give an empty one.
  if (layout_.FlagOf(buffer) != TBookmarkFlag::bfCurrent) return {};
  const auto bookmark = layout_.BookmarkOf(buffer);
  return {bookmark.begin(), bookmark.end()};
}

void TVoraDataSet::GotoBookmark(std::span<const std::uint8_t> bookmark) {
  // An empty bookmark is ignored without any mode check or scroll event.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  BeforeScroll(*this);
  cursor_->GotoBookmark(bookmark, true);
  Resync(false);
  AfterScroll(*this);
}

int TVoraDataSet::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Empty bookmarks sort before all others, and two empty ones are equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  return cursor_->CompareBookmarks(a, b);
}

}  // namespace telvora::dataset
