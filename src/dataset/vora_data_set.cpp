// TVoraDataSet: its life cycle (opening and closing the cursor), the
// binding of field objects to the table's fields, state changes and the
// notifications to data sources, and the context engine errors are raised
// with.

#include "dataset/vora_data_set.h"

#include <algorithm>
#include <utility>

#include "storage/errors/engine_error.h"

namespace telvora::dataset {

TVoraDataSet::TVoraDataSet(platform::TComponent* AOwner) : TComponent(AOwner) {}

// state_ is set without SetState, so no state notification goes out from a half-destroyed object,
// and close failures are swallowed.
TVoraDataSet::~TVoraDataSet() {
  // Subclasses close in their own destructors, where their hooks still
  // run; this is the last resort.
  if (Active()) {
    state_ = TDataSetState::Closed;
    try {
      CloseCursor();
    } catch (...) {
    }
  }
  while (!sources_.empty()) sources_.back()->SetDataSet(nullptr);
  // Remaining fields lose their dataset so they make no calls back into it.
  for (TField* field : fields_) field->dataset_ = nullptr;
}

void TVoraDataSet::SetActive(bool value) {
  if (value) {
    Open();
  } else {
    Close();
  }
}

// A closed dataset has no cursor and so cannot be modified.
bool TVoraDataSet::CanModify() const { return cursor_ != nullptr && !cursor_->ReadOnly(); }

void TVoraDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kDataSetOpen);
}

void TVoraDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(kDataSetReadOnly);
}

std::string TVoraDataSet::ContextDatabaseName() const {
  // With no cursor both context names are empty.
  return cursor_ != nullptr ? cursor_->directory().path() : std::string();
}

std::string TVoraDataSet::ContextTableName() const { return cursor_ != nullptr ? cursor_->TableName() : std::string(); }

// --- Opening and closing ---

void TVoraDataSet::Open() {
  if (Active()) return;
  BeforeOpen(*this);
  // Links see Opening before any cursor work, and AfterOpen runs only when every step succeeded.
  SetState(TDataSetState::Opening);
  try {
    OpenCursor();
    // Definitions come before binding, which looks fields up by name in them.
    field_defs_ = FieldDefsFromDescriptors(cursor_->Fields());
    ReadIndexInfo();
    BindFields();
    if (auto_display_labels_) ApplyDisplayLabels();
    AllocateBuffers();
    BuildExpressionFilter();
    if (on_filter_record_) BuildRecordFilter();
    if (filtered_) ActivateFilters(true);
    CursorReady();
    ClearBuffers();
    cursor_->MoveFirst();
    GetNextRecords();
    bof_ = true;
  } catch (...) {
    // Active() is false before CloseCursor frees whatever was built, and the original error is
    // rethrown; BeforeOpen has already run.
    SetState(TDataSetState::Closed);
    CloseCursor();
    throw;
  }
  SetState(TDataSetState::Browsing);
  AfterOpen(*this);
}

void TVoraDataSet::Close() {
  if (!Active()) return;
  // A component being destroyed closes without asking first, but still
  // tells that it closed.
  if (!destroying_ && !Destroying()) BeforeClose(*this);
  // The links are told the dataset closed before the buffers, fields and cursor go.
  SetState(TDataSetState::Closed);
  CloseCursor();
  AfterClose(*this);
}

void TVoraDataSet::OpenCursor() {
  cursor_ = CreateHandle();
  AfterHandleCreated();
}

void TVoraDataSet::CloseCursor() {
  FreeBuffers();
  UnbindFields();
  FreeSearchCursor();
  index_info_ = {};
  // The cursor frees its filters with itself.
  expression_filter_ = nullptr;
  record_filter_ = nullptr;
  filters_active_ = false;
  // cursor_ is already null while the cursor is destroyed, so Handle() reports closed even if that
  // destruction throws; DestroyHandle runs in every case.
  std::unique_ptr<engine::TDataCursor> cursor = std::move(cursor_);
  try {
    cursor.reset();
  } catch (...) {
  }
  DestroyHandle();
}

const std::vector<TFieldDef>& TVoraDataSet::FieldDefs() {
  if (cursor_ != nullptr) return field_defs_;
  // A short-lived cursor, as a closed table's definitions are needed.
  std::unique_ptr<engine::TDataCursor> cursor;
  try {
    cursor = CreateHandle();
    field_defs_ = FieldDefsFromDescriptors(cursor->Fields());
  } catch (...) {
    cursor.reset();
    DestroyHandle();
    throw;
  }
  cursor.reset();
  DestroyHandle();
  return field_defs_;
}

// Only valid while open: cursor_ is dereferenced unchecked.
std::span<const storage::TFieldDescriptor> TVoraDataSet::EngineFields() const { return cursor_->Fields(); }

// --- Field binding ---

void TVoraDataSet::BindFields() {
  const auto descriptors = cursor_->Fields();
  auto descriptor_of = [&](const TFieldDef& def) -> const storage::TFieldDescriptor& {
    // FieldNo counts from 1, the descriptors from 0.
    return descriptors[static_cast<std::size_t>(def.FieldNo - 1)];
  };
  // With persistent fields, each non-calculated one must find a definition by name regardless of
  // case; a missing one raises and Open closes again.
  if (!fields_.empty()) {
    for (TField* field : fields_) {
      if (field->Calculated()) continue;
      auto def = std::find_if(field_defs_.begin(), field_defs_.end(),
                              [&](const TFieldDef& d) { return SameText(d.Name, field->FieldName()); });
      if (def == field_defs_.end()) DatabaseErrorFmt(kFieldNotFound, field->FieldName());
      field->BindData(*def, descriptor_of(*def));
    }
    return;
  }
  // Without them, one default field is made per definition: fields_ lists it and default_fields_
  // owns it.
  for (const TFieldDef& def : field_defs_) {
    auto field = std::make_unique<TField>(nullptr);
    field->field_name_ = def.Name;
    field->dataset_ = this;
    field->BindData(def, descriptor_of(def));
    fields_.push_back(field.get());
    default_fields_.push_back(std::move(field));
  }
}

void TVoraDataSet::ApplyDisplayLabels() {
  for (TField* field : fields_) {
    if (field->Calculated()) continue;
    auto def = std::find_if(field_defs_.begin(), field_defs_.end(),
                            [&](const TFieldDef& d) { return d.FieldNo == field->FieldNo(); });
    if (def != field_defs_.end()) field->SetDisplayLabel(def->Name);
  }
}

void TVoraDataSet::UnbindFields() {
  // Default fields leave fields_ before being destroyed, so fields_ keeps only persistent ones and
  // the next Open makes default fields anew.
  for (const auto& field : default_fields_) std::erase(fields_, field.get());
  default_fields_.clear();
  for (TField* field : fields_) field->Unbind();
}

// --- State and notifications ---

void TVoraDataSet::SetState(TDataSetState value) {
  // Setting the same state keeps modified_ and sends no notification.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

void TVoraDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == TDataEvent::deFieldChange && field != nullptr) {
    // Only data and internal calculated fields mark the record modified.
    if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc) {
      modified_ = true;
    }
    const bool editing = state_ == TDataSetState::Editing || state_ == TDataSetState::Inserting;
    if (layout_.CalcSize() > 0 && auto_calc_fields_ && editing) {
      ComputeCalcFields(ActiveBuffer());
    }
  }
  // The loop runs over a copy, and each source is checked to be still registered, so sources that
  // remove themselves or others during a notification are skipped; sources added meanwhile are not
  // told.
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->DataEvent(event, field, info);
  }
}

void TVoraDataSet::AddDataSource(TDataSource* source) { sources_.push_back(source); }

void TVoraDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(sources_, source);
  // The leaving source may have been the widest link, so the window size is worked out again.
  UpdateBufferCount();
}

// --- Engine errors ---

void TVoraDataSet::RaiseWithContext(const std::exception& error) const {
  storage::RaiseForCursor(storage::EngineErrorCodeOf(error), ContextDatabaseName(), ContextTableName(), error.what());
  throw EDatabaseError(error.what());  // not reached: a caught error's code is never 0
}

void TVoraDataSet::CheckResult(int code) const {
  // The code is narrowed to 16 bits and raised with the table's context and no detail text.
  storage::RaiseForCursor(static_cast<std::uint16_t>(code), ContextDatabaseName(), ContextTableName(), "");
}

}  // namespace telvora::dataset
