// TVoraDataSet: the window of record buffers data-aware controls show:
// its size, which follows the widest link, and reading records into it
// around the cursor's record.

#include "dataset/vora_data_set.h"

#include <algorithm>

#include "dataset/temp_state.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::dataset {

void TVoraDataSet::AllocateBuffers() {
  std::size_t calc_size = 0;
  for (TField* field : fields_) {
    if (!field->Calculated()) continue;
    field->BindCalculated(static_cast<std::uint16_t>(calc_size));
    calc_size += static_cast<std::size_t>(field->CalculatedSize());
  }
  layout_.SetSizes(cursor_->RecordSize(), calc_size, cursor_->BookmarkSize());
  buffer_count_ = LinksBufferCount();
  AssignBuffers();
  old_values_.assign(layout_.RecordSize(), 0);
  for (TKeyBuffer& key : key_buffers_) key = EmptyKeyBuffer();
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
}

void TVoraDataSet::FreeBuffers() {
  buffers_.clear();
  old_values_.clear();
  for (TKeyBuffer& key : key_buffers_) key = TKeyBuffer{};
  buffer_count_ = 0;
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = eof_ = true;
}

void TVoraDataSet::AssignBuffers() {
  buffers_.assign(static_cast<std::size_t>(buffer_count_ + 1), std::vector<std::uint8_t>(layout_.BufferSize(), 0));
}

int TVoraDataSet::LinksBufferCount() const {
  int count = 1;
  for (const TDataSource* source : sources_) {
    for (const TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  }
  return count;
}

void TVoraDataSet::UpdateBufferCount() {
  if (!Active() || state_ == TDataSetState::Opening) return;
  const int count = LinksBufferCount();
  if (count == buffer_count_) return;
  if (IsEditMode(state_)) {
    ResizeWindowAroundEdit(count);
    return;
  }
  UpdateCursorPos();
  buffer_count_ = count;
  ReadWindowAgain(std::min(active_record_, buffer_count_ - 1));
}

void TVoraDataSet::ResizeWindowAroundEdit(int count) {
  const int active_before = active_record_;
  // Rows go from the bottom first, then from the top: never the active one.
  while (record_count_ > count) {
    if (active_record_ == record_count_ - 1) {
      MoveBuffer(0, record_count_ - 1);
      --active_record_;
    }
    --record_count_;
  }
  buffer_count_ = count;
  buffers_.resize(static_cast<std::size_t>(buffer_count_ + 1), std::vector<std::uint8_t>(layout_.BufferSize(), 0));
  // Rows moved: the cursor is put back on the active record before the
  // post or cancel writes through it.
  CursorPosChanged();
  // No notification: the controls' pending text must stay as typed (a
  // changed dataset would load them from the record again). The links'
  // rows follow the rows gained or lost above the active one.
  const auto shift_links = [&] {
    for (TDataSource* source : sources_) source->ShiftFirstRecords(active_record_ - active_before);
  };
  try {
    // A record inserted on the last row stands where the record it pushed
    // out of the window stood: that record comes next, then its followers.
    if (record_count_ > 0 && record_count_ < buffer_count_ &&
        layout_.FlagOf(Buffer(record_count_ - 1)) == TBookmarkFlag::bfInserted) {
      SetCurrentRecord(record_count_ - 1);
      if (GetRecord(Buffer(record_count_), GetMode::gmCurrent) == GetResult::grOK) {
        ++record_count_;
        current_record_ = record_count_ - 1;
      } else {
        CursorPosChanged();
      }
    }
    if (record_count_ == 0 || layout_.FlagOf(Buffer(record_count_ - 1)) != TBookmarkFlag::bfInserted) {
      GetNextRecords();
    }
    GetPriorRecords();
  } catch (...) {
    shift_links();
    throw;
  }
  shift_links();
}

void TVoraDataSet::IndexChanged() {
  ReadIndexInfo();
  // The cursor dropped its range with the old index.
  ForgetCursorRange();
  layout_.SetBookmarkSize(cursor_->BookmarkSize());
  ReadWindowAgain(active_record_);
}

void TVoraDataSet::ReadWindowAgain(int active) {
  AssignBuffers();
  record_count_ = 0;
  current_record_ = -1;
  active_record_ = active;
  Resync(false);
}

int TVoraDataSet::SetActiveRecordIndex(int index) {
  const int old = active_record_;
  if (index >= 0 && index < std::max(record_count_, 1)) active_record_ = index;
  return old;
}

// --- Reading records into the window ---

TVoraDataSet::GetResult TVoraDataSet::ReadRecord(std::span<std::uint8_t> buffer, GetMode mode) {
  const auto image = layout_.ImageOf(buffer);
  int code = 0;
  try {
    switch (mode) {
      case GetMode::gmCurrent: code = cursor_->GetCurrentRecord(image); break;
      case GetMode::gmNext: code = cursor_->MoveNext(image); break;
      case GetMode::gmPrior: code = cursor_->MovePrior(image); break;
    }
  } catch (const storage::EVoraEngineError& e) {
    RaiseWithContext(e);
  }
  if (code == storage::VORA_BOF) return GetResult::grBOF;
  if (code == storage::VORA_EOF || code == storage::VORA_NOCURRREC) return GetResult::grEOF;
  CheckResult(code);
  layout_.SetRecNoOf(buffer, cursor_->GetRecordNumber());
  layout_.SetFlagOf(buffer, TBookmarkFlag::bfCurrent);
  cursor_->GetBookmark(layout_.BookmarkOf(buffer));
  ComputeCalcFields(buffer);
  return GetResult::grOK;
}

TVoraDataSet::GetResult TVoraDataSet::GetRecord(std::span<std::uint8_t> buffer, GetMode mode) {
  // The cursor's filters pass over refused records.
  return ReadRecord(buffer, mode);
}

void TVoraDataSet::ComputeCalcFields(std::span<std::uint8_t> buffer) {
  if (layout_.CalcSize() == 0) return;
  std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(layout_.RecordSize()), layout_.CalcSize(), 0);
  if (!OnCalcFields.Assigned()) return;
  const std::span<std::uint8_t> saved = state_buffer_;
  state_buffer_ = buffer;
  TempState temp(state_, TDataSetState::Calculating);
  try {
    OnCalcFields(*this);
  } catch (...) {
    state_buffer_ = saved;
    throw;
  }
  state_buffer_ = saved;
}

void TVoraDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto first = buffers_.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
}

void TVoraDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = eof_ = false;
}

void TVoraDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  auto buffer = Buffer(index);
  switch (layout_.FlagOf(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted: cursor_->GotoBookmark(layout_.BookmarkOf(buffer), true); break;
    case TBookmarkFlag::bfBOF: cursor_->MoveFirst(); break;
    case TBookmarkFlag::bfEOF: cursor_->MoveLast(); break;
  }
  current_record_ = index;
}

void TVoraDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TVoraDataSet::GetNextRecord() {
  if (record_count_ > 0) SetCurrentRecord(record_count_ - 1);
  if (GetRecord(Buffer(record_count_), GetMode::gmNext) != GetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    MoveBuffer(0, record_count_);
    // The window moved down by one: the active record's row follows it.
    if (active_record_ > 0) --active_record_;
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TVoraDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (GetRecord(Buffer(record_count_), GetMode::gmPrior) != GetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(record_count_, 0);
    if (record_count_ < buffer_count_) {
      ++record_count_;
      ++active_record_;
    } else if (active_record_ < record_count_ - 1) {
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

void TVoraDataSet::Resync(bool exact) {
  auto spare = Buffer(record_count_);
  if (exact) {
    CursorPosChanged();
    if (GetRecord(spare, GetMode::gmCurrent) != GetResult::grOK) {
      ClearBuffers();
      DataEvent(TDataEvent::deDataSetChange);
      return;
    }
  } else if (GetRecord(spare, GetMode::gmCurrent) != GetResult::grOK &&
             GetRecord(spare, GetMode::gmNext) != GetResult::grOK &&
             GetRecord(spare, GetMode::gmPrior) != GetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  // The record read stays on the active record's row when it can.
  int before = std::min(active_record_, buffer_count_ - 1);
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange);
}

}  // namespace telvora::dataset
