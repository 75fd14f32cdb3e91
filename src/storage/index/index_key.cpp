/*
 * Turns records into index keys that sort correctly under plain byte comparison. DefineIndexKey
 * reads an index descriptor against the table's fields once, checking each key field and computing
 * the key length K. BuildKey then uses that definition for each record: per field a flag byte and
 * the bytes EncodeValue writes for the field's type, optionally inverted for a descending field,
 * then the record id for a non-unique index. The Encode*Key functions are the shared number
 * encodings, and the two reserved slots build their fixed-layout keys directly.
 */
#include "storage/index/index_key.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "storage/bytes/byte_image.h"
#include "storage/errors/storage_errors.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"

namespace telvora::storage {
namespace {

// The flag byte puts a null field (0) before every field with a value (1), since nulls also key
// their value bytes as zero.
constexpr std::uint8_t kKeyHasValue = 1;
constexpr std::uint8_t kKeyNull = 0;
constexpr std::uint64_t kDoubleSignBit = std::uint64_t{1} << 63;
constexpr std::size_t kBcdSignOffset = 1;
constexpr std::uint8_t kBcdNegativeBit = 0x80;

// The ten-thousandths of a BCD field. A value outside the 64-bit range (or a
// damaged record) keys as the extreme of its sign, so that it still sorts
// beyond every value that fits.
std::int64_t BcdKeyValue(const TRecordImage& record, const TFieldLayout& layout) {
  const BcdRecord bcd = record.GetBcd(layout);
  // ScaledFromBcd gives no value when the BCD does not fit; only then does the sign bit choose min
  // or max.
  if (auto scaled = ScaledFromBcd(bcd)) return *scaled;
  return (bcd[kBcdSignOffset] & kBcdNegativeBit) != 0 ? std::numeric_limits<std::int64_t>::min()
                                                      : std::numeric_limits<std::int64_t>::max();
}

void EncodeString(const TIndexKeyDefinition& definition, const TRecordImage& record,
                  const TKeyField& field, const KeyUpperCase& upper_case, std::span<std::uint8_t> out) {
  // Zero-filled first, so a null string keys as all zeros and a short string is padded out to the
  // key length.
  std::fill(out.begin(), out.end(), 0);
  if (record.IsNull(field.layout)) return;
  // The characters end at the terminator; what follows it in the record
  // carries no meaning and must not reach the key.
  const std::span<const std::uint8_t> value = record.ValueBytes(field.layout);
  const auto end = std::find(value.begin(), value.end(), 0);
  // Capped at the key bytes: "AB\0xyz" into 10 bytes copies 2 and leaves 8 zeros, while a string
  // with no terminator copies out.size() bytes.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - value.begin()), out.size());
  std::copy_n(value.begin(), length, out.begin());
  // An empty upper_case function or an empty string skips the call, leaving the bytes as stored.
  if (definition.case_insensitive && upper_case && length > 0) {
    upper_case(reinterpret_cast<char*>(out.data()), length);
  }
}

void EncodeValue(const TIndexKeyDefinition& definition, const TRecordImage& record, const TKeyField& field,
                 const KeyUpperCase& upper_case, std::span<std::uint8_t> out) {
  const TFieldLayout& layout = field.layout;
  // Numeric types key a null as the value 0; the flag byte written by BuildKey is what sets it
  // apart.
  const bool null = record.IsNull(layout);
  switch (layout.type) {
    case kTypeString:
      EncodeString(definition, record, field, upper_case, out);
      return;
    case kTypeSmallInt:
      EncodeSignedKey(null ? 0 : record.GetSmallInt(layout), out);
      return;
    case kTypeInteger:
      EncodeSignedKey(null ? 0 : record.GetInteger(layout), out);
      return;
    case kTypeDate:
      EncodeSignedKey(null ? 0 : record.GetDate(layout), out);
      return;
    case kTypeTime:
      EncodeSignedKey(null ? 0 : record.GetTime(layout), out);
      return;
    case kTypeLargeInt:
      EncodeSignedKey(null ? 0 : record.GetLargeInt(layout), out);
      return;
    case kTypeWord:
      EncodeUnsignedKey(null ? 0 : record.GetWord(layout), out);
      return;
    case kTypeBoolean:
      // The stored word, not its truth: a damaged 5 keys as 5, as stored.
      EncodeUnsignedKey(null ? 0 : LoadLittle<std::uint16_t>(record.ValueBytes(layout), 0), out);
      return;
    case kTypeFloat:
    case kTypeTimeStamp:
      // Only the first 8 bytes are written, so the key field must be at least 8 bytes.
      EncodeDoubleKey(null ? 0.0 : LoadDouble(record.ValueBytes(layout), 0), out.first<8>());
      return;
    case kTypeBcd:
      EncodeSignedKey(null ? 0 : BcdKeyValue(record, layout), out);
      return;
    default: {
      // Untouched types copy their stored bytes, truncated or zero-padded to the key length.
      const std::span<const std::uint8_t> value = record.ValueBytes(layout);
      std::fill(out.begin(), out.end(), 0);
      std::copy_n(value.begin(), std::min(value.size(), out.size()), out.begin());
      return;
    }
  }
}

}  // namespace

void EncodeSignedKey(std::int64_t value, std::span<std::uint8_t> out) {
  const std::size_t width = out.size();
  // Flipping the top bit of the chosen width orders signed values as unsigned bytes: with width 2,
  // -1 → 7F FF, 0 → 80 00, 1 → 80 01.
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  const std::uint64_t bits = static_cast<std::uint64_t>(value) ^ sign;
  for (std::size_t i = 0; i < width; ++i) {
    // Big-endian, keeping only the low width bytes of the value.
    out[i] = static_cast<std::uint8_t>(bits >> (8 * (width - 1 - i)));
  }
}

void EncodeUnsignedKey(std::uint64_t value, std::span<std::uint8_t> out) {
  const std::size_t width = out.size();
  for (std::size_t i = 0; i < width; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

void EncodeDoubleKey(double value, std::span<std::uint8_t, 8> out) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // -0.0 counts as >= 0 and so keys exactly as 0.0.
  bits = value >= 0.0 ? (bits | kDoubleSignBit) : ~bits;
  if (value == 0.0) bits = kDoubleSignBit;
  EncodeUnsignedKey(bits, out);
}

TIndexKeyDefinition DefineIndexKey(const TIndexDescriptor& index, int slot,
                                   std::span<const TFieldDescriptor> fields, bool byte_order,
                                   bool primary_unavailable, const std::string& table_name) {
  TIndexKeyDefinition definition;
  definition.slot = slot;
  definition.unique = index.Unique();
  definition.descending = index.Descending();
  definition.case_insensitive = index.CaseInsensitive();
  definition.byte_order = byte_order;
  const std::string index_name = index.Name();
  // Field numbers are read in descriptor order up to kMaxKeyFields; a zero number ends the list
  // early.
  const int count = std::min<int>(index.KeyFieldCount(), kMaxKeyFields);
  std::size_t length = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint16_t number = index.KeyFieldNumber(i);
    if (number == 0) break;
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const TFieldDescriptor& f) { return f.FieldNumber() == number; });
    if (found == fields.end()) {
      // A primary whose order is unavailable may name fields that are gone; the list simply ends
      // there.
      if (slot == kPrimaryIndexSlot && primary_unavailable) break;
      RaiseTableError(kHeaderCorrupt, table_name, {}, index_name);
    }
    if (found->Type() == kTypeBlob) RaiseTableError(VORA_SEARCHCOLREQD, table_name, found->Name(), index_name);
    const auto key_bytes = KeyLengthOf(found->Type(), found->DeclaredSize());
    if (!key_bytes) RaiseTableError(kHeaderCorrupt, table_name, found->Name(), index_name);
    TKeyField field;
    field.layout = TFieldLayout::Of(*found);
    field.field_number = number;
    field.key_length = *key_bytes;
    field.descending = index.KeyFieldDescending(i);
    definition.fields.push_back(field);
    // Each field adds its flag byte: fields of 4 and 10 key bytes give 5 + 11 = 16.
    length += kKeyFlagLength + field.key_length;
  }
  const bool may_be_empty = slot == kPrimaryIndexSlot && primary_unavailable;
  // The limit covers the fields only; the record id suffix is added after and is not counted.
  if (length > kMaxKeyFieldsLength || (length == 0 && !may_be_empty)) {
    RaiseTableError(VORA_INVALIDKEY, table_name, {}, index_name);
  }
  // A non-unique index appends 4 bytes, so the 16 above becomes K = 20.
  definition.key_length = length + (definition.HasRecordIdSuffix() ? kRecordIdSuffixLength : 0);
  return definition;
}

void BuildKey(const TIndexKeyDefinition& definition, const TRecordImage& record,
              const KeyUpperCase& upper_case, std::span<std::uint8_t> out) {
  std::size_t position = 0;
  for (const TKeyField& field : definition.fields) {
    // Each part is the flag byte plus that field's key bytes, laid out one after another in key
    // order.
    const std::span<std::uint8_t> part = out.subspan(position, kKeyFlagLength + field.key_length);
    part[0] = record.IsNull(field.layout) ? kKeyNull : kKeyHasValue;
    EncodeValue(definition, record, field, upper_case, part.subspan(kKeyFlagLength));
    // Only byte-order tables invert here; an index descending as a whole, or a locale comparison,
    // orders the field another way.
    if (definition.byte_order && !definition.descending && field.descending) {
      // A string's last byte is the room of its terminator: it stays zero so
      // that the field still ends there.
      const std::size_t inverted = field.layout.type == kTypeString ? part.size() - 1 : part.size();
      for (std::size_t i = 0; i < inverted; ++i) part[i] = static_cast<std::uint8_t>(~part[i]);
    }
    position += part.size();
  }
  if (definition.HasRecordIdSuffix()) {
    // The record id is written as a 4-byte signed key, so equal field values sort by ascending
    // record id.
    EncodeSignedKey(record.RecordId(), out.subspan(position, kRecordIdSuffixLength));
  }
}

std::vector<std::uint8_t> BuildKey(const TIndexKeyDefinition& definition, const TRecordImage& record,
                                   const KeyUpperCase& upper_case) {
  // Sized to K from the definition, which BuildKey's span form requires.
  std::vector<std::uint8_t> key(definition.key_length);
  BuildKey(definition, record, upper_case, key);
  return key;
}

std::array<std::uint8_t, 5> RecordIdIndexKey(bool deleted, std::int32_t record_id) {
  std::array<std::uint8_t, 5> key{};
  // Byte 0 puts every live record (0) before every deleted one (1), each group ordered by record
  // id.
  key[0] = deleted ? 1 : 0;
  EncodeSignedKey(record_id, std::span<std::uint8_t>(key).subspan(1));
  return key;
}

std::array<std::uint8_t, 68> TextIndexKey(std::uint16_t field_number, std::string_view word,
                                          std::int32_t record_id) {
  // Zero-initialised, so a word shorter than 61 bytes is padded with zeros; the layout totals 1 +
  // 2 + 61 + 4 = 68.
  std::array<std::uint8_t, 68> key{};
  const std::span<std::uint8_t> view(key);
  key[kTextKeyFlagOffset] = kTextKeyFlag;
  // Field number in two big-endian bytes, so text keys group by field, then by word, then by
  // record id.
  EncodeUnsignedKey(field_number, view.subspan(kTextKeyFieldNumberOffset, 2));
  std::copy_n(word.begin(), std::min(word.size(), kTextKeyWordLength), key.begin() + kTextKeyWordOffset);
  EncodeSignedKey(record_id, view.subspan(kTextKeyRecordIdOffset, kRecordIdSuffixLength));
  return key;
}

}  // namespace telvora::storage
