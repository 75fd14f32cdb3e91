/*
 * Builds, reads and updates the fixed-size header image of a data file, where every value sits at
 * a fixed offset and is read or written little-endian. Create checks the creation values and field
 * descriptors, lays out field offsets through AssignRecordLayout and returns an image marked
 * modified. The setters compare before storing, so storing an unchanged value leaves the modified
 * marker as it was. MarkModified and PrepareWrite bump the change counter that a reread compares.
 * Password and description go through the text key only when the table is encrypted.
 */
#include "storage/records/data_file_header.h"

#include <algorithm>

#include "storage/bytes/byte_image.h"
#include "storage/bytes/scrambler.h"
#include "storage/errors/storage_errors.h"
#include "storage/fields/date_time_values.h"
#include "storage/fields/field_types.h"

namespace telvora::storage {
namespace {

// Only the low 16 bits of the stored 32-bit size count: a stored 0x00010000 masks to 0, which
// BlobBlockSize turns into the default.
constexpr std::uint32_t kBlobBlockSizeMask = 0xFFFF;

// A short string whose characters (not its length byte) are scrambled with
// the text key.
std::string ScrambledText(std::string_view text, std::size_t max_length) {
  // Cuts to max_length before scrambling, so the scrambled bytes match what the short-string field
  // stores.
  std::string chars(text.substr(0, std::min(text.size(), max_length)));
  Scramble(std::span(reinterpret_cast<std::uint8_t*>(chars.data()), chars.size()), kTextKey);
  return chars;
}

// This is the same Scramble call with the same key, so it undoes ScrambledText only because
// Scramble is its own inverse.
std::string UnscrambledText(std::string chars) {
  Scramble(std::span(reinterpret_cast<std::uint8_t*>(chars.data()), chars.size()), kTextKey);
  return chars;
}

}  // namespace

// Zero-filling first means a short image leaves the remaining fields 0. Bytes past the header size
// are ignored.
TDataFileHeader::TDataFileHeader(std::span<const std::uint8_t> image) {
  image_.fill(0);
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
}

// Returns the record size. Stored fields follow the record header, each taking its stored length
// plus one byte. For example, lengths 4 and 10 give offsets H and H+5 and a size of H+16.
// Auto-increment fields sit at a fixed offset and computed fields at 0, and neither adds to the
// size.
std::uint32_t AssignRecordLayout(std::span<TFieldDescriptor> descriptors) {
  std::uint32_t running = kRecordHeaderSize;
  for (TFieldDescriptor& field : descriptors) {
    // Recomputed before the offset is set, so the running sum uses the fresh length.
    field.RecomputeStoredLength();
    if (field.IsAutoInc()) {
      field.SetFieldOffset(kAutoIncFieldOffset);
    } else if (field.Computed()) {
      field.SetFieldOffset(0);
    } else {
      // Offsets past 65,535 only occur in a record that Create refuses.
      field.SetFieldOffset(static_cast<std::uint16_t>(running));
      running += field.StoredLength() + 1u;
    }
  }
  return running;
}

// The header is local, so a check that raises part way through discards the partly filled image.
TDataFileHeader TDataFileHeader::Create(const TDataFileCreation& creation,
                                        std::span<TFieldDescriptor> descriptors, const std::string& table) {
  TDataFileHeader header;
  std::span<std::uint8_t> image = header.image_;
  StoreLittle<std::uint16_t>(image, kLanguageIdOffset, creation.language_id);
  StoreLittle<std::uint16_t>(image, kSortIdOffset, creation.sort_id);
  StoreLittle<std::uint16_t>(image, kUserMajorOffset, creation.user_major_version);
  StoreLittle<std::uint16_t>(image, kUserMinorOffset, creation.user_minor_version);
  image[kEncryptedOffset] = creation.encrypted ? 1 : 0;
  if (creation.encrypted) {
    // The password is stored only for an encrypted table, and the description is scrambled only
    // then. Description() unscrambles under the same flag.
    StoreShortString(image, kPasswordOffset, kPasswordWidth,
                     ScrambledText(creation.password, kMaxPasswordLength));
    StoreShortString(image, kDescriptionOffset, kDescriptionWidth,
                     ScrambledText(creation.description, kMaxDescriptionLength));
  } else {
    StoreShortString(image, kDescriptionOffset, kDescriptionWidth, creation.description);
  }

  if (descriptors.size() > kMaxFieldCount) RaiseTableError(kFieldLimit, table);
  StoreLittle<std::uint16_t>(image, kFieldCountOffset, static_cast<std::uint16_t>(descriptors.size()));
  std::int16_t blob_fields = 0;
  for (const TFieldDescriptor& field : descriptors) {
    // A type and declared size with no stored length is refused, and the error names the field.
    if (!StoredLengthOf(field.Type(), field.DeclaredSize())) {
      RaiseTableError(kInvalidFieldDefinition, table, field.Name());
    }
    // Because of &&, only blob fields are counted. The limit error comes as soon as the count
    // passes the maximum.
    if (field.Type() == kTypeBlob && ++blob_fields > kMaxBlobFieldCount) RaiseTableError(kBlobLimit, table);
  }
  StoreLittle<std::int16_t>(image, kBlobFieldCountOffset, blob_fields);

  // A block size below the minimum is reported with the blob-limit code as well.
  if (creation.blob_block_size < kMinBlobBlockSize) RaiseTableError(kBlobLimit, table);
  StoreLittle<std::uint32_t>(image, kBlobBlockSizeOffset, creation.blob_block_size);
  image[kVersionOffset] = kFormatVersion;
  // A new file starts with an empty deleted chain, next record 1 and zero counters.
  StoreLittle<std::int32_t>(image, kDeletedHeadOffset, 0);
  StoreLittle<std::int32_t>(image, kNextRecordOffset, 1);
  StoreLittle<std::int32_t>(image, kLastAutoIncOffset, 0);
  StoreLittle<std::int32_t>(image, kChangeCounterOffset, 0);

  const std::uint32_t record_size = AssignRecordLayout(descriptors);
  // Checked after the layout, since only AssignRecordLayout knows the total.
  if (record_size > kMaxRecordSize) RaiseTableError(kRecordTooBig, table);
  StoreLittle<std::uint16_t>(image, kRecordSizeOffset, static_cast<std::uint16_t>(record_size));
  // Left marked so that the first header write stores it.
  header.SetModifiedMarker();
  return header;
}

std::int32_t TDataFileHeader::ChangeCounter() const {
  return LoadLittle<std::int32_t>(image_, kChangeCounterOffset);
}

std::uint32_t TDataFileHeader::StoredBlobBlockSize() const {
  return LoadLittle<std::uint32_t>(image_, kBlobBlockSizeOffset);
}

std::uint16_t TDataFileHeader::BlobBlockSize() const {
  const auto size = static_cast<std::uint16_t>(StoredBlobBlockSize() & kBlobBlockSizeMask);
  return size == 0 ? kDefaultBlobBlockSize : size;
}

std::int32_t TDataFileHeader::DeletedChainHead() const {
  return LoadLittle<std::int32_t>(image_, kDeletedHeadOffset);
}

void TDataFileHeader::SetDeletedChainHead(std::int32_t record_number) {
  // Returns early when nothing changes, so the modified marker stays clear. The other setters
  // follow the same rule.
  if (record_number == DeletedChainHead()) return;
  StoreLittle<std::int32_t>(image_, kDeletedHeadOffset, record_number);
  SetModifiedMarker();
}

std::int32_t TDataFileHeader::NextRecordNumber() const {
  return LoadLittle<std::int32_t>(image_, kNextRecordOffset);
}

void TDataFileHeader::SetNextRecordNumber(std::int32_t record_number) {
  if (record_number == NextRecordNumber()) return;
  StoreLittle<std::int32_t>(image_, kNextRecordOffset, record_number);
  SetModifiedMarker();
}

std::int32_t TDataFileHeader::LastAutoIncValue() const {
  return LoadLittle<std::int32_t>(image_, kLastAutoIncOffset);
}

void TDataFileHeader::SetLastAutoIncValue(std::int32_t value) {
  if (value == LastAutoIncValue()) return;
  StoreLittle<std::int32_t>(image_, kLastAutoIncOffset, value);
  SetModifiedMarker();
}

// At kMaxCounterValue the counter wraps to 1, never 0. Every call marks the header modified,
// including one that wraps.
std::int32_t TDataFileHeader::NextCounterValue(std::size_t offset) {
  std::int32_t value = LoadLittle<std::int32_t>(image_, offset);
  if (value == kMaxCounterValue) value = 0;
  ++value;
  StoreLittle<std::int32_t>(image_, offset, value);
  SetModifiedMarker();
  return value;
}

std::int32_t TDataFileHeader::NextAutoIncValue() { return NextCounterValue(kLastAutoIncOffset); }

std::uint16_t TDataFileHeader::RecordSize() const {
  return LoadLittle<std::uint16_t>(image_, kRecordSizeOffset);
}

std::uint16_t TDataFileHeader::FieldCount() const {
  return LoadLittle<std::uint16_t>(image_, kFieldCountOffset);
}

std::int16_t TDataFileHeader::BlobFieldCount() const {
  return LoadLittle<std::int16_t>(image_, kBlobFieldCountOffset);
}

double TDataFileHeader::LastUpdateStamp() const { return LoadDouble(image_, kLastUpdateOffset); }

std::string TDataFileHeader::Description() const {
  std::string chars = LoadShortString(image_, kDescriptionOffset, kDescriptionWidth);
  return Encrypted() ? UnscrambledText(std::move(chars)) : chars;
}

std::string TDataFileHeader::Password() const {
  // Returns an empty string when the table is not encrypted, whatever the bytes hold.
  if (!Encrypted()) return {};
  return UnscrambledText(LoadShortString(image_, kPasswordOffset, kPasswordWidth));
}

std::uint16_t TDataFileHeader::LanguageId() const {
  return LoadLittle<std::uint16_t>(image_, kLanguageIdOffset);
}

std::uint16_t TDataFileHeader::SortId() const { return LoadLittle<std::uint16_t>(image_, kSortIdOffset); }

std::uint16_t TDataFileHeader::UserMajorVersion() const {
  return LoadLittle<std::uint16_t>(image_, kUserMajorOffset);
}

std::uint16_t TDataFileHeader::UserMinorVersion() const {
  return LoadLittle<std::uint16_t>(image_, kUserMinorOffset);
}

std::int32_t TDataFileHeader::LastBlobKey() const {
  return LoadLittle<std::int32_t>(image_, kLastBlobKeyOffset);
}

void TDataFileHeader::SetLastBlobKey(std::int32_t value) {
  if (value == LastBlobKey()) return;
  StoreLittle<std::int32_t>(image_, kLastBlobKeyOffset, value);
  SetModifiedMarker();
}

std::int32_t TDataFileHeader::NextBlobKey() { return NextCounterValue(kLastBlobKeyOffset); }

std::int64_t TDataFileHeader::EngineVersion() const {
  return LoadLittle<std::int64_t>(image_, kEngineVersionOffset);
}

void TDataFileHeader::MarkModified() {
  // The counter is compared, never ordered, so it may wrap.
  StoreLittle<std::uint32_t>(image_, kChangeCounterOffset,
                             LoadLittle<std::uint32_t>(image_, kChangeCounterOffset) + 1);
  SetModifiedMarker();
}

// Unlike MarkModified, this sets no modified marker. It bumps the counter and stamps the time and
// engine version in the image about to be written.
void TDataFileHeader::PrepareWrite(double local_date_time) {
  StoreLittle<std::uint32_t>(image_, kChangeCounterOffset,
                             LoadLittle<std::uint32_t>(image_, kChangeCounterOffset) + 1);
  StoreDouble(image_, kLastUpdateOffset, LastUpdateStampFromDateTime(local_date_time));
  StoreLittle<std::int64_t>(image_, kEngineVersionOffset, kEngineVersion);
}

double LastUpdateStampFromDateTime(double local_date_time) {
  // Subtracts the constant's day number, so the stamp counts days from that day rather than from
  // the input's origin.
  return local_date_time - kDayNumberOf18991230;
}

}  // namespace telvora::storage
