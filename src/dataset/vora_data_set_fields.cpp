// TVoraDataSet: field access: the field objects by name, and for fields
// and BLOB streams (TFieldRecordAccess) the bytes each state shows a field
// and the checked write of a value.

#include "dataset/vora_data_set.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dataset/temp_state.h"

namespace telvora::dataset {

TField* TVoraDataSet::FindField(const std::string& name) const {
  for (TField* field : fields_) {
    if (SameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField& TVoraDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(kFieldNotFound, name);
  return *field;
}

TVariant TVoraDataSet::FieldValues(const std::string& name) const { return FieldByName(name).Value(); }

std::vector<TVariant> TVoraDataSet::FieldValuesList(const std::string& names) const {
  std::vector<TVariant> values;
  for (const std::string& name : SplitFieldNames(names)) values.push_back(FieldByName(name).Value());
  return values;
}

void TVoraDataSet::SetFieldValues(const std::string& name, const TVariant& value) { FieldByName(name).SetValue(value); }

// --- Access for fields and BLOB streams ---

void TVoraDataSet::AddField(TField* field) {
  CheckInactive();
  fields_.push_back(field);
  DataEvent(TDataEvent::deLayoutChange);
}

void TVoraDataSet::RemoveField(TField* field) {
  std::erase(fields_, field);
  if (!Destroying()) DataEvent(TDataEvent::deLayoutChange);
}

engine::Locale TVoraDataSet::TableLocale() const {
  if (cursor_ == nullptr) return {};
  const auto& header = cursor_->table().data_file().Header();
  return engine::Locale{header.LanguageId(), header.SortId()};
}

std::span<std::uint8_t> TVoraDataSet::FieldImage(const TField& field) {
  if (validate_field_ == &field) return validate_image_;
  std::span<std::uint8_t> image;
  std::span<std::uint8_t> calc;
  switch (state_) {
    case TDataSetState::Closed:
    case TDataSetState::Opening: return {};
    case TDataSetState::Calculating:
    case TDataSetState::InternalCalculating:
      image = layout_.ImageOf(state_buffer_);
      calc = layout_.CalcOf(state_buffer_);
      break;
    case TDataSetState::Filtering:
      image = state_buffer_;
      break;
    case TDataSetState::KeyEditing:
      image = key_buffers_[key_index_].image;
      break;
    default:
      if (record_count_ == 0) return {};
      image = layout_.ImageOf(ActiveBuffer());
      calc = layout_.CalcOf(ActiveBuffer());
      if (state_ == TDataSetState::OldValues) image = old_values_;
      break;
  }
  return field.Calculated() ? calc : image;
}

void TVoraDataSet::WriteFieldValue(TField& field, const std::function<void(storage::TRecordImage&)>& store) {
  if (state_ == TDataSetState::OldValues) DatabaseErrorFmt(kFieldReadOnly, field.DisplayName());
  if (!IsWriteMode(state_)) DatabaseError(kNotEditing);
  if (state_ == TDataSetState::KeyEditing && !IsIndexField(field)) {
    DatabaseErrorFmt(kNotIndexField, field.DisplayName());
  }
  const bool computing = state_ == TDataSetState::Calculating || state_ == TDataSetState::InternalCalculating ||
                         state_ == TDataSetState::Filtering;
  if (field.ReadOnly() && !computing) DatabaseErrorFmt(kFieldReadOnly, field.DisplayName());
  const std::span<std::uint8_t> target = FieldImage(field);
  if (target.empty()) DatabaseError(kNotEditing);
  // The new value goes into a copy first, so that OnValidate reads it and
  // a refusal leaves the record untouched.
  std::vector<std::uint8_t> copy(target.begin(), target.end());
  storage::TRecordImage image(copy);
  // A BLOB value is kept in the cursor, not in the image: what the record
  // holds pending there is saved, so that a refused value can be taken back.
  const bool blob = IsBlobField(field);
  std::optional<std::string> pending_blob;
  if (blob && HoldsOpenBlob(field, target)) pending_blob = ReadBlobValue(field, target);
  try {
    store(image);
    if (field.OnValidate.Assigned()) {
      validate_field_ = &field;
      validate_image_ = copy;
      try {
        field.OnValidate(field);
      } catch (...) {
        validate_field_ = nullptr;
        validate_image_ = {};
        throw;
      }
      validate_field_ = nullptr;
      validate_image_ = {};
    }
  } catch (...) {
    if (blob) TakeBackBlobValue(field, target, copy, pending_blob);
    throw;
  }
  std::copy(copy.begin(), copy.end(), target.begin());
  if (state_ == TDataSetState::KeyEditing) {
    // The key counts the fields up to the last one written.
    TKeyBuffer& key = key_buffers_[key_index_];
    key.modified = true;
    for (int i = 0; i < index_info_.key_field_count; ++i) {
      if (index_info_.field_numbers[static_cast<std::size_t>(i)] == field.FieldNo()) {
        key.field_count = std::max(key.field_count, i + 1);
      }
    }
  }
  if (!computing && state_ != TDataSetState::NewValues) DataEvent(TDataEvent::deFieldChange, &field);
  field.OnChange(field);
}

TVariant TVoraDataSet::OldValueOf(const TField& field) {
  if (state_ != TDataSetState::Editing || field.Calculated()) return field.Value();
  TempState temp(state_, TDataSetState::OldValues);
  return field.Value();
}

void TVoraDataSet::FieldChanged(TField& field) { DataEvent(TDataEvent::deFieldChange, &field); }

void TVoraDataSet::FocusFieldControl(TField& field) { DataEvent(TDataEvent::deFocusControl, &field); }

}  // namespace telvora::dataset
