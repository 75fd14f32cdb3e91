/*
 * Carries out the record side of inserting, modifying and deleting a row. It pins the data file's
 * slot, builds a private copy of the image with its header set, and drives the index writer and
 * the open BLOB values from that copy. Insert and modify run their unique-key checks before
 * BeginChange, so a violation changes nothing; delete has no check phase and begins at once. The
 * stored slot receives only the field bytes after the image header. The caller's buffer is updated
 * with the record id and number the write settled on.
 */
#include "engine/writes/record_writes.h"

#include <limits>
#include <vector>

#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"

namespace telvora::engine {
namespace {

using storage::TDataFile;
using storage::TPinnedRecord;
using storage::TRecordImage;

// Returns the pinned record unchanged when present; an empty pin raises VORA_KEYORRECDELETED
// naming the table.
TPinnedRecord Obtained(TPinnedRecord record, const storage::TDataTable& table) {
  // Under the write lock no other writer can have changed the file; a
  // record that cannot be had means the caller does not hold it.
  if (!record) storage::RaiseEngineError(storage::VORA_KEYORRECDELETED, {.table = table.table_name()});
  return record;
}

// Wraps from the largest int32 back to 1, so ids stay positive: 2147483647 is followed by 1, and
// 41 by 42.
std::int32_t FollowingRecordId(std::int32_t last) {
  return last == std::numeric_limits<std::int32_t>::max() ? 1 : last + 1;
}

// Skips the first kHeaderSize bytes, giving only the field bytes that ReplaceFields stores into
// the slot.
std::span<const std::uint8_t> Fields(const std::vector<std::uint8_t>& image) {
  return std::span<const std::uint8_t>(image).subspan(TRecordImage::kHeaderSize);
}

}  // namespace

std::int32_t InsertRecordImage(const TRecordWriteParts& parts, std::span<std::uint8_t> buffer) {
  TDataFile& data = parts.table.data_file();
  const std::int32_t id = FollowingRecordId(data.Header().LastAutoIncValue());
  std::vector<std::uint8_t> image(buffer.begin(), buffer.end());
  TRecordImage record(image);
  record.SetDeleted(false);
  record.SetRecordId(id);
  // Keys are checked against the local image, whose record id is already set, before BeginChange;
  // a duplicate raises with no file touched.
  parts.indexes.CheckInsert(record);
  parts.table.BeginChange();

  // Read before pinning: a slot numbered below this value is a reused deleted slot, and one equal
  // to it was appended.
  const std::int32_t appended = data.Header().NextRecordNumber();
  TPinnedRecord slot = Obtained(data.PinNewRecordSlot(), parts.table);
  const std::int32_t n = slot->RecordNumber();
  // A reused slot still carries the id of the record deleted from it, which is needed to replace
  // its record-slot entry.
  const std::int32_t old_id = slot->AutoIncWord();
  data.NextAutoIncValue();
  record.SetRecordNumber(n);
  // The caller's buffer gets the new id and slot number too.
  TRecordImage(buffer).SetRecordId(id);
  TRecordImage(buffer).SetRecordNumber(n);

  parts.indexes.InsertKeys(record, n);
  if (n < appended) {
    parts.indexes.ReuseRecordSlot(old_id, id, n);
  } else {
    parts.indexes.AddRecordSlot(id, n);
  }
  // ModifyRecordImage pairs the flag false with the new record and true with the old one; here
  // only the new record exists.
  parts.indexes.AddWords(record, parts.blobs.MemoTexts(buffer, false), n);
  parts.blobs.PostBlobValues(image, n, true);
  slot->ReplaceFields(Fields(image));
  // The slot's auto-increment word holds the record id, which a later reuse of this slot reads
  // back as old_id.
  slot->SetAutoIncWord(id);
  parts.table.index_file().IncrementActiveRecordCount();
  return n;
}

void ModifyRecordImage(const TRecordWriteParts& parts, std::int32_t record_number, std::span<std::uint8_t> buffer) {
  TDataFile& data = parts.table.data_file();
  TPinnedRecord stored = Obtained(data.PinRecord(record_number), parts.table);
  // The stored image is copied before any change, so the old keys and words are computed from what
  // the file held.
  std::vector<std::uint8_t> old_image(stored->Image().begin(), stored->Image().end());
  const TRecordImage old_record(old_image);
  std::vector<std::uint8_t> image(buffer.begin(), buffer.end());
  TRecordImage record(image);
  record.SetDeleted(false);
  record.SetRecordNumber(record_number);
  // The record id is kept from the stored record; both the local image and the caller's buffer
  // take it.
  record.SetRecordId(old_record.RecordId());
  TRecordImage(buffer).SetRecordId(old_record.RecordId());
  parts.indexes.CheckModify(old_record, record, record_number);
  parts.table.BeginChange();

  parts.indexes.ModifyKeys(old_record, record, record_number);
  parts.indexes.ReplaceWords(old_record, parts.blobs.MemoTexts(buffer, true), record,
                             parts.blobs.MemoTexts(buffer, false), record_number);
  parts.blobs.PostBlobValues(image, record_number);
  stored->ReplaceFields(Fields(image));
}

void DeleteRecordImage(const TRecordWriteParts& parts, std::int32_t record_number,
                       std::span<const std::uint8_t> buffer) {
  TDataFile& data = parts.table.data_file();
  TPinnedRecord stored = Obtained(data.PinRecord(record_number), parts.table);
  std::vector<std::uint8_t> old_image(stored->Image().begin(), stored->Image().end());
  const TRecordImage old_record(old_image);
  // No check precedes BeginChange here. A missing key surfaces inside DeleteKeys after the change
  // has begun, and the caller abandons it.
  parts.table.BeginChange();
  parts.indexes.DeleteKeys(old_record);
  parts.indexes.MarkRecordSlotDeleted(old_record.RecordId(), record_number);

  // The BLOB values through the cursor's buffer, so that values it holds
  // open are the ones emptied; the fields only through the stored image.
  std::vector<std::uint8_t> blob_image(buffer.begin(), buffer.end());
  // Truncated or zero-padded to the stored image's size, so the BLOB layouts read within bounds.
  blob_image.resize(old_image.size());
  parts.blobs.EmptyForDelete(blob_image);
  parts.indexes.RemoveWords(old_record, parts.blobs.MemoTexts(blob_image, true));
  parts.blobs.PostBlobValues(blob_image, record_number);
  // The freed chains must not stay referenced from the slot.
  TRecordImage freed(old_image);
  const TRecordImage emptied(blob_image);
  for (const storage::TFieldDescriptor& field : data.Descriptors()) {
    if (field.Type() != storage::kTypeBlob) continue;
    const storage::TFieldLayout layout = storage::TFieldLayout::Of(field);
    freed.SetBlobReference(layout, emptied.GetBlobFirstBlock(layout), emptied.GetBlobKey(layout));
  }
  stored->ReplaceFields(Fields(old_image));
  // Fields are replaced before the slot is deleted, so the deleted slot keeps no reference to the
  // emptied chains.
  data.DeleteRecord(stored.get());
  parts.table.index_file().DecrementActiveRecordCount();
}

}  // namespace telvora::engine
