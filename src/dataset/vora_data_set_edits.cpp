// TVoraDataSet: the editing states: inserting and appending a record,
// editing the current one, posting, cancelling and deleting, each cursor
// operation run in the retry loop of its error event; and refreshing.

#include "dataset/vora_data_set.h"

#include <algorithm>

#include "storage/errors/engine_error.h"

namespace telvora::dataset {

// Leaves any edit state before a browse operation. Pending control edits are pulled in first, so
// that modified_ is up to date. A modified record is then posted and an unmodified one cancelled.
// Key editing is posted, which only returns to browsing.
void TVoraDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (state_) {
    case TDataSetState::Editing:
    case TDataSetState::Inserting:
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case TDataSetState::KeyEditing: Post(); break;
    default: break;
  }
}

// Controls write their pending text into the record here. Outside edit modes there is nothing to
// collect, so no event is sent.
void TVoraDataSet::UpdateRecord() {
  if (IsEditMode(state_)) DataEvent(TDataEvent::deUpdateRecord);
}

// --- Inserting ---

void TVoraDataSet::InitRecord(std::span<std::uint8_t> buffer) {
  // The whole buffer is zeroed, not just the image, so calculated values and bookmark bytes from
  // an earlier record cannot leak into the new one.
  std::fill(buffer.begin(), buffer.end(), 0);
  try {
    cursor_->InitRecord(layout_.ImageOf(buffer));
  } catch (const storage::EVoraEngineError& e) {
    RaiseWithContext(e);
  }
  // RecNo -1 and bfInserted mark the buffer as a new record that is not yet in the table.
  layout_.SetRecNoOf(buffer, -1);
  layout_.SetFlagOf(buffer, TBookmarkFlag::bfInserted);
}

// The previous edit is settled before the modify check and the Before events, so a pending post
// fails before any insert event fires.
void TVoraDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  BeforeInsert(*this);
  BeforeScroll(*this);
}

// If NewRecordStep or OnNewRecord throws, the state goes back to Browsing. Resync then rereads the
// window from the cursor, replacing the buffers that Insert or Append already moved or cleared.
// The error is rethrown.
void TVoraDataSet::EndInsertAppend() {
  SetState(TDataSetState::Inserting);
  try {
    NewRecordStep();
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::Browsing);
    Resync(false);
    throw;
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  AfterInsert(*this);
  AfterScroll(*this);
}

void TVoraDataSet::NewRecordStep() {
  auto image = layout_.ImageOf(ActiveBuffer());
  bool copied = false;
  if (copy_on_append_) {
    // The record the cursor stands on is the one the window was read
    // around; CopyCurrentForAppend answers VORA_NOCURRREC when there is none.
    std::vector<std::uint8_t> copy(layout_.RecordSize(), 0);
    if (cursor_->CopyCurrentForAppend(copy) == 0) {
      std::copy(copy.begin(), copy.end(), image.begin());
      layout_.SetRecNoOf(ActiveBuffer(), -1);
      copied = true;
    }
  }
  // Without a copied record, old_values_ is cleared, so the OldValues state shows an empty record
  // rather than a stale one.
  if (!copied) std::fill(old_values_.begin(), old_values_.end(), 0);
  OnNewRecord(*this);
}

// The new record takes buffer 0 and is flagged EOF, and GetPriorRecords fills the window with the
// records before it. With copy_on_append_, the current bookmark is taken before the buffers are
// cleared. The cursor is put back on that record after the read moved it, so NewRecordStep copies
// that record.
void TVoraDataSet::Append() {
  std::vector<std::uint8_t> copy_source;
  BeginInsertAppend();
  if (copy_on_append_) UpdateCursorPos();
  const std::vector<std::uint8_t> current = copy_on_append_ ? GetBookmark() : std::vector<std::uint8_t>();
  ClearBuffers();
  auto buffer = Buffer(0);
  InitRecord(buffer);
  layout_.SetFlagOf(buffer, TBookmarkFlag::bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  if (!current.empty()) {
    cursor_->GotoBookmark(current, true);
    CursorPosChanged();
  }
  EndInsertAppend();
}

// The buffers from active_record_ on are shifted to open a slot. The new record carries the
// bookmark of the record it displaced. record_count_ grows only while the window has room.
void TVoraDataSet::Insert() {
  BeginInsertAppend();
  if (record_count_ > 0) UpdateCursorPos();
  const std::vector<std::uint8_t> old_current = GetBookmark();
  MoveBuffer(record_count_, active_record_);
  auto buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    layout_.SetFlagOf(buffer, TBookmarkFlag::bfBOF);
  } else if (!old_current.empty()) {
    std::copy(old_current.begin(), old_current.end(), layout_.BookmarkOf(buffer).begin());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  EndInsertAppend();
}

// --- Editing, posting, cancelling, deleting ---

void TVoraDataSet::Edit() {
  // Calling Edit again while editing or inserting does nothing. On an empty dataset, Edit starts
  // an insert instead.
  if (state_ == TDataSetState::Editing || state_ == TDataSetState::Inserting) return;
  CheckActive();
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  BeforeEdit(*this);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  ComputeCalcFields(ActiveBuffer());
  SetState(TDataSetState::Editing);
  DataEvent(TDataEvent::deRecordChange);
  AfterEdit(*this);
}

void TVoraDataSet::InternalEdit() {
  auto image = layout_.ImageOf(ActiveBuffer());
  // The engine compares the record as this dataset last read it with the
  // stored one; the lock and the fresh record come back in the same call.
  std::vector<std::uint8_t> as_read(image.begin(), image.end());
  int code = 0;
  try {
    code = cursor_->GetCurrentRecord(as_read, true);
  } catch (const storage::EVoraEngineError& e) {
    RaiseWithContext(e);
  }
  CheckResult(code);
  std::copy(as_read.begin(), as_read.end(), image.begin());
  // old_values_ keeps the record as read under the lock. The OldValues state and InternalDelete
  // read it.
  old_values_.assign(image.begin(), image.end());
  // InternalPost passes this flag to ModifyRecord, and post, cancel and delete clear it.
  edit_locked_ = cursor_->LockedRecord() != 0;
}

// The cursor is repositioned before every attempt, since a failed op may have moved it. The action
// starts as daFail. daFail rethrows the original error and daAbort raises EAbort. Any other action
// runs op again.
void TVoraDataSet::CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      UpdateCursorPos();
      op();
      return;
    } catch (const EDatabaseError& e) {
      TDataAction action = TDataAction::daFail;
      error_event(*this, e, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) throw EAbort();
    }
  }
}

// Only required, writable data fields are checked. The first null one takes the focus and raises,
// so later fields go unchecked.
void TVoraDataSet::CheckRequiredFields() {
  for (TField* field : fields_) {
    if (field->FieldKind() != TFieldKind::fkData || !field->Required() || field->ReadOnly()) continue;
    if (field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(kFieldRequired, field->DisplayName());
    }
  }
}

void TVoraDataSet::Post() {
  UpdateRecord();
  if (state_ == TDataSetState::KeyEditing) {
    // The controls showed the key: they show the record again.
    SetState(TDataSetState::Browsing);
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  if (state_ != TDataSetState::Editing && state_ != TDataSetState::Inserting) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  BeforePost(*this);
  CheckRequiredFields();
  // The state changes only after a successful post. On an error the record stays in edit or insert
  // state, with its values, for correction.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(TDataSetState::Browsing);
  Resync(false);
  AfterPost(*this);
}

void TVoraDataSet::InternalPost() {
  auto image = layout_.ImageOf(ActiveBuffer());
  if (state_ == TDataSetState::Editing) {
    cursor_->ModifyRecord(image, edit_locked_, true);
  } else {
    cursor_->InsertRecord(image, true);
  }
  edit_locked_ = false;
  CursorPosChanged();
  // Handles still open in the image are closed once the cursor has written the record.
  CloseOpenBlobs(image);
}

void TVoraDataSet::Cancel() {
  if (state_ == TDataSetState::KeyEditing) {
    key_buffers_[key_index_] = key_buffers_[kiSave];
    SetState(TDataSetState::Browsing);
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  if (state_ != TDataSetState::Editing && state_ != TDataSetState::Inserting) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  BeforeCancel(*this);
  // Captured before the state changes. Only a cancelled insert fires the scroll events, since its
  // row leaves the window.
  const bool inserting = state_ == TDataSetState::Inserting;
  if (inserting) BeforeScroll(*this);
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::Browsing);
  Resync(false);
  AfterCancel(*this);
  if (inserting) AfterScroll(*this);
}

void TVoraDataSet::InternalCancel() {
  // Only an edit holds engine-side state to undo. An inserted record never reached the cursor.
  if (state_ == TDataSetState::Editing) cursor_->CancelEdit();
  edit_locked_ = false;
  CloseOpenBlobs(layout_.ImageOf(ActiveBuffer()));
}

void TVoraDataSet::Delete() {
  CheckActive();
  // An unposted insert or a key edit is not in the table, so Delete cancels it instead.
  if (state_ == TDataSetState::Inserting || state_ == TDataSetState::KeyEditing) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(kDataSetEmpty);
  // Refused as every other change is, before the engine would refuse it
  // with a code of its own.
  CheckCanModify();
  DataEvent(TDataEvent::deCheckBrowseMode);
  BeforeDelete(*this);
  BeforeScroll(*this);
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(TDataSetState::Browsing);
  Resync(false);
  AfterDelete(*this);
  AfterScroll(*this);
}

void TVoraDataSet::InternalDelete() {
  auto image = layout_.ImageOf(ActiveBuffer());
  if (state_ == TDataSetState::Editing) {
    // The record as it was read, not as the user changed it.
    cursor_->DeleteRecord(old_values_, true);
    // The edited record is gone, so the BLOB values it held open are closed.
    CloseOpenBlobs(image);
  } else {
    cursor_->DeleteRecord(image, true);
  }
  edit_locked_ = false;
  CursorPosChanged();
}

void TVoraDataSet::Refresh() {
  CheckActive();
  BeforeRefresh(*this);
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    cursor_->RefreshCursor();
    if (search_cursor_ != nullptr) search_cursor_->RefreshCursor();
  } catch (...) {
    CursorPosChanged();
    Resync(false);
    throw;
  }
  CursorPosChanged();
  Resync(false);
  AfterRefresh(*this);
}

}  // namespace telvora::dataset
