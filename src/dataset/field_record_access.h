#pragma once
// TFieldRecordAccess: the calls a field (TField) and a BLOB stream
// (TVoraBlobStream) make on the dataset that holds their record. The
// dataset implements them out of its public view, so that they are
// reached through this interface alone: which bytes a field reads in each
// state, and the checks, OnValidate and notifications around a write, stay
// the dataset's to decide.
//
// Threads: the dataset's.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "dataset/field.h"
#include "engine/locale/locale.h"
#include "storage/records/record_image.h"

namespace telvora::dataset {

class TFieldRecordAccess {
 public:
  // Taking a field into the field list or out of it; refused on an open
  // dataset ("Cannot perform this operation on an open dataset").
  virtual void CheckInactive() const = 0;
  virtual void AddField(TField* field) = 0;
  virtual void RemoveField(TField* field) = 0;

  // The bytes the field's value is read from in the dataset's state (the
  // active record, the record as editing found it, a key being built, the
  // record a filter tests); empty when there is no record.
  virtual std::span<std::uint8_t> FieldImage(const TField& field) = 0;
  // Stores a value: the state is checked, `store` writes into a copy that
  // OnValidate reads, and the record takes the copy when it is accepted.
  virtual void WriteFieldValue(TField& field, const std::function<void(storage::TRecordImage&)>& store) = 0;
  // The value the record had when editing began.
  virtual TVariant OldValueOf(const TField& field) = 0;
  // A BLOB field's value in an image, and its replacement.
  virtual std::string ReadBlobValue(const TField& field, std::span<const std::uint8_t> image) = 0;
  virtual void StoreBlobValue(const TField& field, std::span<std::uint8_t> image, const std::string& value) = 0;
  virtual engine::Locale TableLocale() const = 0;

  // The field's value was changed without WriteFieldValue (a BLOB stream
  // wrote it): the record counts as modified and the links are told.
  virtual void FieldChanged(TField& field) = 0;
  // The links focus the control that shows the field.
  virtual void FocusFieldControl(TField& field) = 0;
  // Database and table names for the context of engine errors.
  virtual std::string ContextDatabaseName() const = 0;
  virtual std::string ContextTableName() const = 0;

 protected:
  ~TFieldRecordAccess() = default;
};

}  // namespace telvora::dataset
