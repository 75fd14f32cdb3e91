// TVoraDataSet: BLOB values in record buffers. A BLOB field's value is kept
// in the cursor, not in the record image: an image holds either the value's
// first block (a stored value) or, negative, the handle of a value open in
// the cursor, which the post writes and a cancel drops.

#include "dataset/vora_data_set.h"

#include "engine/cursor/open_blob_values.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"

namespace telvora::dataset {
namespace {

// The cursor keeps at most this many BLOB values open, so no value needs
// more closes than this.
constexpr int kMaxBlobCloses = 128;

}  // namespace

bool TVoraDataSet::IsBlobField(const TField& field) const {
  return cursor_ != nullptr && field.FieldNo() > 0 &&
         cursor_->Fields()[static_cast<std::size_t>(field.FieldNo() - 1)].Type() == storage::kTypeBlob;
}

bool TVoraDataSet::HoldsOpenBlob(const TField& field, std::span<std::uint8_t> image) const {
  const auto& descriptor = cursor_->Fields()[static_cast<std::size_t>(field.FieldNo() - 1)];
  // A negative reference is the handle of a value open in the cursor.
  return storage::TRecordImage(image).GetBlobFirstBlock(storage::TFieldLayout::Of(descriptor)) < 0;
}

std::string TVoraDataSet::ReadBlobValue(const TField& field, std::span<const std::uint8_t> image) {
  if (cursor_ == nullptr) return {};
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  const auto number = static_cast<std::uint16_t>(field.FieldNo());
  std::size_t size = 0;
  CheckResult(cursor_->OpenBlob(number, copy, engine::kBlobModeRead, false, size));
  std::string value(size, '\0');
  std::size_t read = 0;
  const std::uint16_t code =
      cursor_->ReadBlob(number, copy, 0, size, reinterpret_cast<std::uint8_t*>(value.data()), read);
  cursor_->CloseBlob(number, copy);
  if (code != storage::VORA_ENDOFBLOB) CheckResult(code);
  value.resize(read);
  return value;
}

void TVoraDataSet::StoreBlobValue(const TField& field, std::span<std::uint8_t> image, const std::string& value) {
  const auto number = static_cast<std::uint16_t>(field.FieldNo());
  const storage::TFieldLayout layout = storage::TFieldLayout::Of(cursor_->Fields()[number - 1]);
  std::size_t size = 0;
  // A value already open for this record is written again in place.
  if (storage::TRecordImage(image).GetBlobFirstBlock(layout) >= 0) {
    CheckResult(cursor_->OpenBlob(number, image, engine::kBlobModeWrite, false, size));
  }
  CheckResult(cursor_->TruncateBlob(number, image, 0));
  if (!value.empty()) {
    CheckResult(cursor_->WriteBlob(number, image, 0, value.size(), reinterpret_cast<const std::uint8_t*>(value.data())));
  }
}

void TVoraDataSet::TakeBackBlobValue(const TField& field, std::span<std::uint8_t> target, std::span<std::uint8_t> copy,
                                     const std::optional<std::string>& pending) noexcept {
  try {
    if (pending) {
      // The refused value was written over the record's pending one.
      StoreBlobValue(field, target, *pending);
      return;
    }
    // The write opened the value for itself: closed, its changes dropped.
    const auto number = static_cast<std::uint16_t>(field.FieldNo());
    for (int guard = 0; guard < kMaxBlobCloses && HoldsOpenBlob(field, copy); ++guard) {
      if (cursor_->CloseBlob(number, copy) != 0) break;
    }
  } catch (...) {
    // The refusal is the error the caller reports.
  }
}

void TVoraDataSet::CloseOpenBlobs(std::span<std::uint8_t> image) {
  for (const auto& descriptor : cursor_->Fields()) {
    if (descriptor.Type() != storage::kTypeBlob) continue;
    const storage::TFieldLayout layout = storage::TFieldLayout::Of(descriptor);
    // A negative reference is the handle of a value open in the cursor;
    // each close lowers its open count, the last one frees it.
    for (int guard = 0; guard < kMaxBlobCloses && storage::TRecordImage(image).GetBlobFirstBlock(layout) < 0; ++guard) {
      if (cursor_->CloseBlob(descriptor.FieldNumber(), image) != 0) break;
    }
  }
}

}  // namespace telvora::dataset
