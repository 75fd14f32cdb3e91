/*
 * Validates the headers of a table's data, index and BLOB files, raising through RaiseTableError
 * with kOldVersion, kCannotLoadLanguageDriver or kHeaderCorrupt. CheckDataFile walks the field
 * descriptors in order, carrying an expected record offset and a set of case-folded names through
 * CheckField, then checks the record size, the BLOB field count and the file length against the
 * header. CheckIndexFile checks each index descriptor's key fields against the descriptors
 * CheckDataFile has already passed and refreshed, so it must run after it. The name and
 * page-reference helpers are shared by all three files' checks.
 */
#include "storage/table/header_checks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "storage/errors/storage_errors.h"
#include "storage/fields/field_types.h"
#include "storage/fields/value_text.h"
#include "storage/table/table_format.h"

namespace telvora::storage {
namespace {

constexpr std::size_t kMaxNameLength = 30;
// Descriptors begin right after the data file header; record slots begin after the last
// descriptor.
constexpr std::uint64_t kDescriptorsStart = kDataFileHeaderSize;

// Only space characters are trimmed; tabs and other bytes stay, and an all-blank name becomes
// empty.
std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// Names compare without regard to the case of ASCII letters; other bytes
// compare as they are.
std::string NameKey(std::string_view name) {
  // Example: " cust_id " and "CUST_ID" both give "CUST_ID", so they collide in a names set.
  std::string key = TrimBlanks(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// running_offset holds the offset this field must have; position is 1-based.
void CheckField(TFieldDescriptor& field, int position, std::uint32_t& running_offset,
                std::set<std::string>& names, const std::string& table) {
  const auto corrupt = [&table] { RaiseTableError(kHeaderCorrupt, table); };
  // Refreshes the stored length, which is derived rather than trusted and is read below when
  // advancing the offset.
  if (!field.RecomputeStoredLength()) corrupt();

  // The raw length byte is checked before Name() reads the name it bounds.
  if (field.Image()[TFieldDescriptor::kNameOffset] > kMaxNameLength) corrupt();
  const std::string name = field.Name();
  if (name.empty() || !IsValidNameStart(static_cast<unsigned char>(name.front()))) corrupt();
  // A name already seen in any letter case makes insert return false.
  if (!names.insert(NameKey(name)).second) corrupt();

  const std::uint8_t type = field.Type();
  if (type == kTypeNone) corrupt();
  // Sized types must stay within kMaxDeclaredSize; every other type must declare 0.
  if (HasDeclaredSize(type) ? field.DeclaredSize() > kMaxDeclaredSize : field.DeclaredSize() != 0) corrupt();
  for (const std::string& text : {field.DefaultText(), field.MinimumText(), field.MaximumText()}) {
    if (!IsValidValueText(type, text)) corrupt();
  }
  if (type != kTypeBcd && field.Decimals() != 0) corrupt();
  // Auto-increment fields sit at a fixed offset and do not advance the running offset.
  if (field.IsAutoInc()) {
    if (field.FieldOffset() != kAutoIncFieldOffset) corrupt();
  } else {
    if (field.FieldOffset() != running_offset) corrupt();
    // Each field adds one byte beyond its stored length: a field of stored length 4 at offset R
    // puts the next one at R + 5.
    running_offset += field.StoredLength() + 1u;
  }
  // The field number must equal the 1-based position in the list.
  if (field.FieldNumber() != position) corrupt();
}

const TFieldDescriptor* FieldByNumber(std::span<const TFieldDescriptor> descriptors, std::uint16_t number) {
  // Field numbers are 1-based; 0 or a number past the list gives nullptr.
  if (number == 0 || number > descriptors.size()) return nullptr;
  return &descriptors[number - 1];
}

// The key field list: entries up to the first zero, none after it. Returns
// the numbers in order, or nullopt for a gap.
std::optional<std::vector<std::uint16_t>> KeyFieldList(const TIndexDescriptor& index) {
  // Example: entries 3, 5, 0, 0 give {3, 5}; entries 3, 0, 5 give nullopt. All kMaxKeyFields
  // entries are scanned.
  std::vector<std::uint16_t> numbers;
  bool ended = false;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    const std::uint16_t number = index.KeyFieldNumber(i);
    if (number == 0) {
      ended = true;
    } else if (ended) {
      return std::nullopt;
    } else {
      numbers.push_back(number);
    }
  }
  return numbers;
}

// Entry sizes on a page follow from the compression byte; a value beyond
// the four kinds would have pages packed and read with sizes that differ.
bool HasKnownCompression(const TIndexDescriptor& index) {
  return index.Image()[TIndexDescriptor::kCompressionOffset] <= static_cast<std::uint8_t>(KeyCompression::Both);
}

bool HasValidPageReferences(const TIndexDescriptor& index, std::int32_t next_page) {
  return IsValidPageReference(index.RootPage(), next_page) &&
         IsValidPageReference(index.FreeChainHead(), next_page) &&
         IsValidPageReference(index.DataPage(), next_page);
}

void CheckIndexDescriptor(const TIndexDescriptor& index, int slot, bool primary_unavailable,
                          std::int32_t next_page, std::span<const TFieldDescriptor> descriptors,
                          std::set<std::string>& secondary_names, const std::string& table) {
  const auto corrupt = [&table] { RaiseTableError(kHeaderCorrupt, table); };
  const bool primary = slot == kPrimaryIndexSlot;
  // Only an unavailable primary may have no usable key.
  const bool may_be_empty = primary && primary_unavailable;

  if (index.Image()[TIndexDescriptor::kNameOffset] > kMaxNameLength) corrupt();
  if (primary) {
    // The primary is unnamed, and unique unless marked unavailable.
    if (!index.Name().empty()) corrupt();
    if (!index.Unique() && !primary_unavailable) corrupt();
  } else {
    // Secondary names are trimmed and case-folded like field names but kept in their own set, so a
    // secondary index may share a field's name.
    const std::string key = NameKey(index.Name());
    if (key.empty() || !IsValidNameStart(static_cast<unsigned char>(key.front()))) corrupt();
    if (!secondary_names.insert(key).second) corrupt();
  }

  // The count byte is bounded before the list is compared with it.
  if (index.KeyFieldCount() > kMaxKeyFields) corrupt();
  const auto numbers = KeyFieldList(index);
  if (!numbers) corrupt();
  int key_size = 0;
  std::size_t walked = 0;
  bool stopped = false;
  for (const std::uint16_t number : *numbers) {
    const TFieldDescriptor* field = FieldByNumber(descriptors, number);
    if (field == nullptr) {
      // For an unavailable primary an unknown field ends the walk; the key size so far still meets
      // the limit check.
      if (may_be_empty) {
        stopped = true;
        break;
      }
      corrupt();
    }
    if (field->Type() == kTypeBlob) corrupt();
    const auto key_length = KeyLengthOf(field->Type(), field->DeclaredSize());
    if (!key_length) corrupt();
    // Key fields of key lengths 4 and 10 give a key size of 16.
    key_size += *key_length + 1;
    ++walked;
  }
  if (key_size > kMaxKeySize) corrupt();
  if (!may_be_empty) {
    if (key_size == 0) corrupt();
    // The count byte and the stored key length are what key building and
    // page reading go by; a descriptor whose list disagrees with them would
    // make keys of one length and pages of another.
    if (!stopped && walked != index.KeyFieldCount()) corrupt();
    // Continuing the example, a unique index must store 16; a non-unique one 16 plus
    // kRecordIdSuffixLength.
    const int expected_length = key_size + (index.Unique() ? 0 : static_cast<int>(kRecordIdSuffixLength));
    if (index.KeyLength() != expected_length) corrupt();
  }

  if (!HasKnownCompression(index)) corrupt();
  if (!HasValidPageReferences(index, next_page)) corrupt();
}

// The text slot may list no fields at all; any it lists must exist and be strings or memo BLOBs.
void CheckTextIndexSlot(const TIndexDescriptor& text, std::int32_t next_page,
                        std::span<const TFieldDescriptor> descriptors, const std::string& table) {
  const auto corrupt = [&table] { RaiseTableError(kHeaderCorrupt, table); };
  if (text.KeyFieldCount() > kMaxKeyFields) corrupt();
  const auto numbers = KeyFieldList(text);
  if (!numbers) corrupt();
  for (const std::uint16_t number : *numbers) {
    const TFieldDescriptor* field = FieldByNumber(descriptors, number);
    if (field == nullptr) corrupt();
    const bool is_memo = field->Type() == kTypeBlob && field->Subtype() == kSubtypeMemo;
    if (field->Type() != kTypeString && !is_memo) corrupt();
  }
  if (!HasValidPageReferences(text, next_page)) corrupt();
}

}  // namespace

bool IsValidNameStart(unsigned char c) {
  // 255 is the only high byte refused.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsValidPageReference(std::int32_t page, std::int32_t next_page) {
  // page < next_page rather than page <= next_page - 1: a corrupt next
  // number may be the smallest integer.
  return page == 0 || (page >= 1 && page < next_page);
}

void CheckFieldCountOnOpen(const TDataFileHeader& header, const std::string& table) {
  if (header.FieldCount() > kMaxFieldCount) RaiseTableError(kHeaderCorrupt, table);
}

void CheckSecondaryCountOnOpen(const TIndexFileHeader& header, const std::string& table) {
  if (header.SecondaryIndexCount() > kMaxSecondaryCountOnOpen) RaiseTableError(kHeaderCorrupt, table);
}

void CheckDataFile(const TDataFileHeader& header, std::span<TFieldDescriptor> descriptors,
                   std::uint64_t file_length, const LocaleInstalledTest& locale_installed,
                   const std::string& table) {
  const auto corrupt = [&table] { RaiseTableError(kHeaderCorrupt, table); };
  // The version comes first, so an older file reports kOldVersion rather than corruption of fields
  // it lays out differently.
  if (header.Version() != kFormatVersion) RaiseTableError(kOldVersion, table);
  // A language id of 0 needs no installed locale.
  if (header.LanguageId() != 0 && !locale_installed(header.LanguageId(), header.SortId())) {
    RaiseTableError(kCannotLoadLanguageDriver, table);
  }
  const std::uint16_t field_count = header.FieldCount();
  // The descriptors handed in must number exactly what the header says.
  if (field_count > kMaxFieldCount || descriptors.size() != field_count) corrupt();

  // The first field starts after the record header.
  std::uint32_t running_offset = kRecordHeaderSize;
  std::set<std::string> names;
  int blob_fields = 0;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    CheckField(descriptors[i], static_cast<int>(i + 1), running_offset, names, table);
    if (descriptors[i].Type() == kTypeBlob) ++blob_fields;
  }
  // After the walk running_offset is the record size the descriptors imply.
  if (header.RecordSize() != running_offset) corrupt();
  // The BLOB file is opened by this count; a count that disagrees with the
  // descriptors would leave BLOB fields without their file.
  if (header.BlobFieldCount() != blob_fields) corrupt();

  // Signed 64-bit arithmetic: a file shorter than its descriptors gives a
  // negative slot count, which no next record number matches.
  const auto length = static_cast<std::int64_t>(file_length);
  const std::int64_t descriptors_end =
      static_cast<std::int64_t>(kDescriptorsStart + kFieldDescriptorSize * field_count);
  const std::int64_t record_size = header.RecordSize();
  const std::int64_t slot_bytes = length - descriptors_end;
  // Example: record size 20 and 60 slot bytes give 3 slots, so the next record number must be 4
  // and the deleted chain head 0 to 3; a file ending at its descriptors needs next number 1.
  if (slot_bytes > 0 && slot_bytes % record_size != 0) corrupt();
  const std::int64_t slots = slot_bytes / record_size;
  if (slots + 1 != header.NextRecordNumber()) corrupt();
  if (header.DeletedChainHead() < 0 || header.DeletedChainHead() > slots) corrupt();
}

void CheckIndexFile(const TIndexFileHeader& header, std::span<const TFieldDescriptor> descriptors,
                    const std::string& table) {
  if (header.Version() != kFormatVersion) RaiseTableError(kOldVersion, table);
  // Slots 31 and 32 are the reserved indexes; a count reaching them would
  // treat those as secondary indexes.
  const int secondary_count = header.SecondaryIndexCount();
  if (secondary_count > kMaxSecondaryIndexes) RaiseTableError(kHeaderCorrupt, table);
  const bool primary_unavailable = header.PrimaryIndexUnavailable();
  const std::int32_t next_page = header.NextPageNumber();
  std::set<std::string> secondary_names;
  // Checks the primary slot and every secondary slot up to the count; one set of names spans all
  // secondaries.
  for (int slot = kPrimaryIndexSlot; slot <= secondary_count; ++slot) {
    CheckIndexDescriptor(header.Descriptor(slot), slot, primary_unavailable, next_page, descriptors,
                         secondary_names, table);
  }
  CheckTextIndexSlot(header.Descriptor(kTextIndexSlot), next_page, descriptors, table);
  // The record-id slot gets only this compression check; the text slot was checked above.
  for (const int slot : {kRecordIdIndexSlot, kTextIndexSlot}) {
    if (!HasKnownCompression(header.Descriptor(slot))) RaiseTableError(kHeaderCorrupt, table);
  }
}

void CheckBlobFile(const TBlobFileHeader& header, const std::string& table) {
  if (header.Version() != kFormatVersion) RaiseTableError(kOldVersion, table);
  // The free chain head must be 0 or a block already allocated.
  if (!IsValidPageReference(header.FreeChainHead(), header.NextBlockNumber())) {
    RaiseTableError(kHeaderCorrupt, table);
  }
}

}  // namespace telvora::storage
