/*
 * Keeps the BLOB values a cursor has open, each under a negative handle that values_.Add returns,
 * with states_ holding each handle's open mode and internal flag. OpenBlob either reuses the value
 * whose handle the buffer's field already holds or loads a new one from the BLOB file, then writes
 * the handle into the field. The read, write, truncate and size calls find their value again
 * through that handle with OpenValue. CloseBlob and PostBlobValues put a block reference and key
 * back in its place, PostBlobValues after writing changed values. EmptyForDelete opens through
 * OpenBlob, while CopyForAppend adds its values directly.
 */
#include "engine/cursor/open_blob_values.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "storage/blob/blob_value_chain.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"

namespace telvora::engine {
namespace {

using storage::TBlobBuffer;
using storage::TFieldLayout;
using storage::TRecordImage;

// The image view needs mutable bytes; reading through it changes nothing.
TRecordImage ReadView(std::span<const std::uint8_t> record) {
  // Only getters are called on views made here, so nothing is ever written through the cast.
  return TRecordImage(std::span<std::uint8_t>(const_cast<std::uint8_t*>(record.data()), record.size()));
}

}  // namespace

TOpenBlobValues::TOpenBlobValues(storage::TDataTable& table) : table_(table), values_(table.table_name()) {}

void TOpenBlobValues::Raise(std::uint16_t code) const {
  storage::RaiseEngineError(code, {.table = table_.table_name()});
}

// An unknown field number and a field of another type both give nullopt, which the six BLOB
// operations turn into VORA_NOTABLOB.
std::optional<TFieldLayout> TOpenBlobValues::BlobField(std::uint16_t field_number) const {
  const std::optional<storage::TFieldDescriptor> field = table_.data_file().DescriptorByNumber(field_number);
  if (!field || field->Type() != storage::kTypeBlob) return std::nullopt;
  return TFieldLayout::Of(*field);
}

// The field's first-block slot holds a block number (0 or more) or, while the value is open, a
// negative handle. Only a negative value is looked up, so a field that names a stored chain but
// was never opened gives null. The slot's value goes out through handle either way.
TBlobBuffer* TOpenBlobValues::OpenValue(const TFieldLayout& layout, std::span<const std::uint8_t> record,
                                        std::int32_t* handle) const {
  const std::int32_t reference = ReadView(record).GetBlobFirstBlock(layout);
  if (handle != nullptr) *handle = reference;
  return reference < 0 ? values_.Find(reference) : nullptr;
}

// The field's reference is replaced by the handle, but its current BLOB key is kept. Its first
// byte, the null flag, is then set from the length: for example, truncating to 0 clears the flag
// while the value stays open.
void TOpenBlobValues::StoreHandle(const TFieldLayout& layout, std::span<std::uint8_t> record, std::int32_t handle,
                                  std::size_t length) {
  TRecordImage image(record);
  image.SetBlobReference(layout, handle, image.GetBlobKey(layout));
  record[layout.offset] = length != 0 ? 1 : 0;
}

std::uint16_t TOpenBlobValues::OpenBlob(std::uint16_t field_number, std::span<std::uint8_t> record, int mode,
                                        bool internal, std::size_t& size) {
  // size is zeroed first, so every error return leaves it 0.
  size = 0;
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  const TRecordImage image(record);
  const std::int32_t reference = image.GetBlobFirstBlock(*layout);
  // A negative reference means the value is already open, so its open count is raised instead of
  // loading it again. Only a write-mode reopen updates the internal flag; the mode stored at the
  // first open is kept.
  if (reference < 0) {
    TBlobBuffer* open = values_.Find(reference);
    // A negative number that names no open value is refused rather than read as a block number.
    if (open == nullptr) return storage::VORA_INVALIDBLOBOFFSET;
    open->AddOpen();
    if (mode == kBlobModeWrite) states_[reference].internal = internal;
    size = open->Length();
    StoreHandle(*layout, record, reference, size);
    return 0;
  }
  // This is checked before anything is allocated or read, so a full list costs no file access.
  if (values_.Count() >= storage::TBlobBufferList::kMaxOpenBlobs) return storage::VORA_OPENBLOBLIMIT;
  auto value = std::make_unique<TBlobBuffer>(field_number, image.RecordNumber(), reference, image.GetBlobKey(*layout));
  // Reference 0 starts an empty value with nothing read. A positive reference is loaded through
  // the BLOB file's block cache, and a missing cache raises VORA_MEMOCORRUPT instead of returning
  // a code.
  if (reference != 0) {
    storage::TBlobFileCache* blocks = table_.blob_file().blocks();
    if (blocks == nullptr) Raise(storage::VORA_MEMOCORRUPT);
    value->Load(*blocks);
  }
  size = value->Length();
  const std::int32_t handle = values_.Add(std::move(value));
  // The state is keyed by the same handle the field receives, so later calls can find both.
  states_[handle] = State{mode, internal};
  StoreHandle(*layout, record, handle, size);
  return 0;
}

std::uint16_t TOpenBlobValues::CloseBlob(std::uint16_t field_number, std::span<std::uint8_t> record) {
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  std::int32_t handle = 0;
  TBlobBuffer* value = OpenValue(*layout, record, &handle);
  if (value == nullptr) return storage::VORA_INVALIDBLOBHANDLE;
  // Only the last close removes the value; a value opened twice needs two CloseBlob calls, and
  // until then the handle stays in the field.
  if (value->ReleaseOpen() > 0) return 0;
  // Reference and key are read before Remove drops the value. They are written back so the field
  // names a chain again and no longer holds a handle.
  const std::int32_t reference = value->FirstBlock();
  const std::int32_t key = value->BlobKey();
  values_.Remove(handle);
  states_.erase(handle);
  TRecordImage(record).SetBlobReference(*layout, reference, key);
  return 0;
}

std::uint16_t TOpenBlobValues::ReadBlob(std::uint16_t field_number, std::span<const std::uint8_t> record,
                                        std::size_t offset, std::size_t count, std::uint8_t* destination,
                                        std::size_t& read) {
  read = 0;
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  const TBlobBuffer* value = OpenValue(*layout, record);
  if (value == nullptr) return storage::VORA_INVALIDBLOBHANDLE;
  read = value->Read(offset, count, std::span<std::uint8_t>(destination, count));
  // offset is tested against Length first, and then count is compared with Length - offset, so
  // offset + count is never formed and cannot wrap. For example, a 10-byte value read at offset 8
  // for 4 bytes gives VORA_ENDOFBLOB, while offset 6 with count 4 gives 0.
  const bool whole = offset <= value->Length() && count <= value->Length() - offset;
  return whole ? 0 : storage::VORA_ENDOFBLOB;
}

std::uint16_t TOpenBlobValues::WriteBlob(std::uint16_t field_number, std::span<std::uint8_t> record,
                                         std::size_t offset, std::size_t count, const std::uint8_t* source) {
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  std::int32_t handle = 0;
  TBlobBuffer* value = OpenValue(*layout, record, &handle);
  if (value == nullptr) return storage::VORA_INVALIDBLOBHANDLE;
  value->Write(offset, std::span<const std::uint8_t>(source, count));
  // The handle is stored again unchanged; only the null flag follows the new length.
  StoreHandle(*layout, record, handle, value->Length());
  return 0;
}

std::uint16_t TOpenBlobValues::TruncateBlob(std::uint16_t field_number, std::span<std::uint8_t> record,
                                            std::size_t length) {
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  std::int32_t handle = 0;
  TBlobBuffer* value = OpenValue(*layout, record, &handle);
  if (value == nullptr) return storage::VORA_INVALIDBLOBHANDLE;
  value->Truncate(length);
  StoreHandle(*layout, record, handle, value->Length());
  return 0;
}

std::uint16_t TOpenBlobValues::GetBlobSize(std::uint16_t field_number, std::span<const std::uint8_t> record,
                                           std::size_t& size) {
  size = 0;
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return storage::VORA_NOTABLOB;
  const TBlobBuffer* value = OpenValue(*layout, record);
  if (value == nullptr) return storage::VORA_INVALIDBLOBHANDLE;
  // This is the length in memory, including writes not yet posted; a field not opened is
  // VORA_INVALIDBLOBHANDLE, not its stored size.
  size = value->Length();
  return 0;
}

void TOpenBlobValues::PostBlobValues(std::span<std::uint8_t> image, std::int32_t record_number, bool new_record) {
  if (table_.data_file().BlobFieldCount() <= 0) return;
  // The handles are copied out because the last loop removes values from the list.
  const std::vector<std::int32_t> handles = values_.Handles();
  // Every check before the first write: a value of another record must not
  // leave half the values written.
  for (const std::int32_t handle : handles) {
    TBlobBuffer* value = values_.Find(handle);
    // On an insert, AdoptRecord runs before the check, so values made for the record not yet
    // stored (record number 0, as CopyForAppend makes them) are tested under the new number.
    if (new_record) value->AdoptRecord(record_number);
    if (value->Modified() && value->RecordNumber() != record_number) Raise(storage::VORA_MEMOCORRUPT);
  }
  storage::TBlobFileCache* blocks = table_.blob_file().blocks();
  TRecordImage record(image);
  // Values of other records are skipped. Each value of this record is posted if it changed, and
  // its first block and key replace the handle in that field of image.
  for (const std::int32_t handle : handles) {
    TBlobBuffer* value = values_.Find(handle);
    if (value->RecordNumber() != record_number) continue;
    if (value->Modified()) {
      if (blocks == nullptr) Raise(storage::VORA_MEMOCORRUPT);
      value->Post(*blocks, record_number);
    }
    const std::optional<TFieldLayout> layout = BlobField(value->FieldNumber());
    // A field number that is no longer a BLOB field leaves the image untouched for that value.
    if (layout) record.SetBlobReference(*layout, value->FirstBlock(), value->BlobKey());
  }
  // Internal values are freed whatever record they belong to; the others stay open until closed.
  for (const std::int32_t handle : handles) {
    if (states_[handle].internal) {
      values_.Remove(handle);
      states_.erase(handle);
    }
  }
}

void TOpenBlobValues::CopyForAppend(std::span<const std::uint8_t> current, std::span<std::uint8_t> copy) {
  std::copy(current.begin(), current.end(), copy.begin());
  TRecordImage target(copy);
  // The copy becomes a new record: its values carry record number 0 until PostBlobValues adopts
  // them on insert.
  target.SetRecordNumber(0);
  target.SetRecordId(0);
  const TRecordImage source = ReadView(current);
  for (const storage::TFieldDescriptor& field : table_.data_file().Descriptors()) {
    if (field.Type() != storage::kTypeBlob) continue;
    const TFieldLayout layout = TFieldLayout::Of(field);
    const std::int32_t first = source.GetBlobFirstBlock(layout);
    // The copy never shares the current record's chain.
    target.SetBlobReference(layout, 0, 0);
    // A null field, an empty reference or a handle (negative) is left at reference 0 and key 0, so
    // only chains stored in the file are read.
    if (source.IsNull(layout) || first <= 0) continue;
    storage::TBlobFileCache* blocks = table_.blob_file().blocks();
    if (blocks == nullptr) Raise(storage::VORA_MEMOCORRUPT);
    const std::vector<std::uint8_t> bytes = storage::ReadBlobChain(*blocks, first, source.GetBlobKey(layout));
    // A fresh value with record, first block and key all 0 holds the bytes, so posting writes a
    // new chain instead of reusing the current one.
    auto value = std::make_unique<TBlobBuffer>(field.FieldNumber(), 0, 0, 0);
    value->Write(0, bytes);
    const std::int32_t handle = values_.Add(std::move(value));
    // It is in write mode and not internal, so posts do not free it.
    states_[handle] = State{kBlobModeWrite, false};
    StoreHandle(layout, copy, handle, bytes.size());
  }
}

void TOpenBlobValues::EmptyForDelete(std::span<std::uint8_t> record) {
  for (const storage::TFieldDescriptor& field : table_.data_file().Descriptors()) {
    if (field.Type() != storage::kTypeBlob) continue;
    std::size_t size = 0;
    // It is opened as internal so that PostBlobValues frees the value after the post; a failing
    // open raises its code.
    if (const std::uint16_t code = OpenBlob(field.FieldNumber(), record, kBlobModeWrite, true, size)) Raise(code);
    TruncateBlob(field.FieldNumber(), record, 0);
  }
}

std::optional<std::string> TOpenBlobValues::MemoText(std::uint16_t field_number, std::span<const std::uint8_t> record,
                                                     bool as_read) const {
  const std::optional<TFieldLayout> layout = BlobField(field_number);
  if (!layout) return std::nullopt;
  const TBlobBuffer* value = OpenValue(*layout, record);
  if (value == nullptr) return std::nullopt;
  const std::span<const std::uint8_t> bytes = as_read ? value->ValueAsRead() : value->Value();
  return std::string(bytes.begin(), bytes.end());
}

MemoTextSource TOpenBlobValues::MemoTexts(std::span<const std::uint8_t> record, bool as_read) const {
  // The lambda keeps this and the record span, not a copy of the bytes, so it must not be called
  // after either is gone.
  return [this, record, as_read](std::uint16_t field_number) { return MemoText(field_number, record, as_read); };
}

void TOpenBlobValues::Clear() {
  // Values are removed through a copied handle list, since Remove changes the list.
  for (const std::int32_t handle : values_.Handles()) values_.Remove(handle);
  states_.clear();
}

}  // namespace telvora::engine
