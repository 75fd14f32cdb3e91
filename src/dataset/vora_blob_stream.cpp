/*
 * Every call after construction hands the cursor field_no_ and record_, so record_ must stay valid
 * while the stream lives: in read mode it views copy_, which the stream owns, and in the writing
 * modes it views the field's bytes in the dataset's record buffer. position_ belongs to the stream
 * alone and is passed to the cursor on each Read, Write and Truncate. opened_ and written_ choose
 * the destructor's single action.
 */
#include "dataset/vora_blob_stream.h"

#include <algorithm>

#include "dataset/dataset_error.h"
#include "dataset/field.h"
#include "dataset/vora_data_set.h"
#include "engine/cursor/open_blob_values.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/records/record_image.h"

namespace telvora::dataset {

// The field must belong to a dataset, since DataSet() is dereferenced for both references; the
// field number is narrowed to 16 bits for the cursor calls.
TVoraBlobStream::TVoraBlobStream(TField& Field, TBlobStreamMode Mode)
    : field_(Field),
      dataset_(*Field.DataSet()),
      record_access_(*Field.DataSet()),
      field_no_(static_cast<std::uint16_t>(Field.FieldNo())),
      mode_(Mode) {
  // The checks throw before Open, so a refused stream opens nothing and, being unconstructed, runs
  // no destructor.
  if (mode_ != TBlobStreamMode::bmRead) {
    if (field_.ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, field_.DisplayName());
    const TDataSetState state = dataset_.State();
    if (state != TDataSetState::Editing && state != TDataSetState::Inserting) DatabaseError(kNotEditing);
  }
  Open();
}

TVoraBlobStream::~TVoraBlobStream() {
  // A stream that wrote leaves the value open in the record image for the post; it neither closes
  // it nor checks opened_.
  if (written_) {
    record_access_.FieldChanged(field_);
    return;
  }
  // The dataset may have closed while the stream lived, in which case there is no cursor left to
  // close on.
  if (opened_ && dataset_.Handle() != nullptr) dataset_.Handle()->CloseBlob(field_no_, record_);
}

void TVoraBlobStream::Check(std::uint16_t code) const {
  storage::RaiseForCursorField(code, record_access_.ContextDatabaseName(), record_access_.ContextTableName(),
                               field_.FieldName());
}

void TVoraBlobStream::Open() {
  engine::TDataCursor* cursor = dataset_.Handle();
  if (cursor == nullptr) DatabaseError(kDataSetClosed);
  std::size_t size = 0;
  if (mode_ == TBlobStreamMode::bmRead) {
    // At most two attempts: on the first, VORA_KEYORRECDELETED is held back from Check; on the
    // second, every failure raises, whether OpenBlob returns it or throws it.
    for (int attempt = 0;; ++attempt) {
      const std::span<std::uint8_t> image = record_access_.FieldImage(field_);
      // The image is copied again on each attempt, so the retry sees the record as Refresh left
      // it, and record_ is re-pointed because assign may move the vector's storage.
      copy_.assign(image.begin(), image.end());
      record_ = copy_;
      std::uint16_t code = 0;
      try {
        code = cursor->OpenBlob(field_no_, record_, engine::kBlobModeRead, false, size);
      } catch (const storage::EVoraEngineError& e) {
        code = storage::EngineErrorCodeOf(e);
        if (code != storage::VORA_KEYORRECDELETED || attempt > 0) Check(code);
      }
      // Another user changed the record since it was read: once more on
      // the record as it is now.
      if (code == storage::VORA_KEYORRECDELETED && attempt == 0) {
        dataset_.Refresh();
        continue;
      }
      Check(code);
      break;
    }
    opened_ = true;
    return;
  }
  record_ = record_access_.FieldImage(field_);
  // Field numbers count from 1, descriptors from 0.
  const storage::TFieldLayout layout = storage::TFieldLayout::Of(cursor->Fields()[field_no_ - 1]);
  // A negative reference is a value this record holds open already (the
  // field was changed before): it is written on, not opened again.
  if (storage::TRecordImage(record_).GetBlobFirstBlock(layout) >= 0) {
    Check(cursor->OpenBlob(field_no_, record_, engine::kBlobModeWrite, false, size));
    opened_ = true;
  }
  // bmWrite sets written_ here, so even a stream that never calls Write ends by reporting the
  // field changed.
  if (mode_ == TBlobStreamMode::bmWrite) {
    Check(cursor->TruncateBlob(field_no_, record_, 0));
    written_ = true;
  }
}

std::size_t TVoraBlobStream::Read(void* buffer, std::size_t count) {
  std::size_t read = 0;
  const std::uint16_t code = dataset_.Handle()->ReadBlob(field_no_, record_, static_cast<std::size_t>(position_),
                                                         count, static_cast<std::uint8_t*>(buffer), read);
  // A position past the end reads nothing without raising; VORA_ENDOFBLOB accepts a short read,
  // e.g. size 10, position 8, count 5 reads 2 and leaves position 10.
  if (code == storage::VORA_INVALIDBLOBOFFSET) return 0;
  if (code != storage::VORA_ENDOFBLOB) Check(code);
  position_ += static_cast<std::int64_t>(read);
  return read;
}

std::size_t TVoraBlobStream::Write(const void* buffer, std::size_t count) {
  if (mode_ == TBlobStreamMode::bmRead) DatabaseErrorFmt(kFieldReadOnly, field_.DisplayName());
  Check(dataset_.Handle()->WriteBlob(field_no_, record_, static_cast<std::size_t>(position_), count,
                                     static_cast<const std::uint8_t*>(buffer)));
  // The position advances by the count asked for, as a successful WriteBlob is taken to have
  // written it all.
  position_ += static_cast<std::int64_t>(count);
  written_ = true;
  return count;
}

std::size_t TVoraBlobStream::Size() {
  std::size_t size = 0;
  Check(dataset_.Handle()->GetBlobSize(field_no_, record_, size));
  return size;
}

std::int64_t TVoraBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = static_cast<std::int64_t>(Size()) + offset; break;
  }
  // Only the lower bound is enforced: position 5 with soCurrent and -8 gives 0, while a position
  // past the end is kept.
  position_ = std::max<std::int64_t>(position_, 0);
  return position_;
}

void TVoraBlobStream::Truncate() {
  if (mode_ == TBlobStreamMode::bmRead) DatabaseErrorFmt(kFieldReadOnly, field_.DisplayName());
  // The position is left where it is, now at the new end of the value.
  Check(dataset_.Handle()->TruncateBlob(field_no_, record_, static_cast<std::size_t>(position_)));
  written_ = true;
}

}  // namespace telvora::dataset
