/*
 * Checks a record image against its field descriptors before a write: a null required field, or a
 * value outside the field's minimum or maximum, raises an engine error naming the table and the
 * field. ValidateRecord walks the fields in order. For each bound text it rebuilds the bound as a
 * field value in a scratch image of the same size, using StoreValueText. CompareField then reads
 * both images at the same layout and orders them by type. HasValidityChecks lets a caller skip the
 * walk when no field has a flag or a bound.
 */
#include "engine/writes/record_validation.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/locale/locale_collation.h"
#include "engine/writes/value_text_conversion.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/bcd_value.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"

namespace telvora::engine {
namespace {

using storage::TFieldLayout;
using storage::TRecordImage;

// Only these types are range-checked; a bound on any other type, such as boolean, is never read.
bool HasRange(std::uint8_t type) {
  switch (type) {
    case storage::kTypeString:
    case storage::kTypeDate:
    case storage::kTypeTime:
    case storage::kTypeTimeStamp:
    case storage::kTypeSmallInt:
    case storage::kTypeInteger:
    case storage::kTypeWord:
    case storage::kTypeLargeInt:
    case storage::kTypeFloat:
    case storage::kTypeBcd:
      return true;
    default:
      return false;
  }
}

// Reduces any ordering to -1, 0 or 1 using only operator<, so the raw result r of CompareStrings
// becomes Order(r, 0).
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::int64_t BcdScaled(const TRecordImage& image, const TFieldLayout& layout) {
  // A null BCD field has all its bytes zero, which is no well-formed record:
  // it counts as zero like every other null value.
  if (image.IsNull(layout)) return 0;
  const storage::BcdRecord bcd = image.GetBcd(layout);
  // A BCD record that ScaledFromBcd cannot read also counts as zero.
  return storage::ScaledFromBcd(bcd).value_or(0);
}

// The order of the field's value in a against its value in b. Null values
// have zero bytes, which read as the zero value of every type but BCD.
int CompareField(const TFieldLayout& layout, const Locale& locale, const TRecordImage& a, const TRecordImage& b) {
  switch (layout.type) {
    case storage::kTypeString: {
      const std::string sa = a.GetString(layout);
      const std::string sb = b.GetString(layout);
      const int r = CompareStrings(locale, sa.c_str(), sb.c_str(), false);
      return Order(r, 0);
    }
    case storage::kTypeDate: return Order(a.GetDate(layout), b.GetDate(layout));
    case storage::kTypeTime: return Order(a.GetTime(layout), b.GetTime(layout));
    case storage::kTypeTimeStamp: return Order(a.GetTimeStamp(layout), b.GetTimeStamp(layout));
    case storage::kTypeSmallInt: return Order(a.GetSmallInt(layout), b.GetSmallInt(layout));
    case storage::kTypeInteger: return Order(a.GetInteger(layout), b.GetInteger(layout));
    case storage::kTypeWord: return Order(a.GetWord(layout), b.GetWord(layout));
    case storage::kTypeLargeInt: return Order(a.GetLargeInt(layout), b.GetLargeInt(layout));
    case storage::kTypeFloat: return Order(a.GetFloat(layout), b.GetFloat(layout));
    case storage::kTypeBcd: return Order(BcdScaled(a, layout), BcdScaled(b, layout));
    // Types without a range compare equal, so they can never fail a bound.
    default: return 0;
  }
}

}  // namespace

bool HasValidityChecks(std::span<const storage::TFieldDescriptor> fields) {
  for (const storage::TFieldDescriptor& field : fields) {
    // Returns at the first field that has a required flag or a non-empty bound text.
    if (field.Required() || !field.MinimumText().empty() || !field.MaximumText().empty()) return true;
  }
  return false;
}

void ValidateRecord(std::span<const storage::TFieldDescriptor> fields, const Locale& locale,
                    std::span<const std::uint8_t> record, const std::string& table_name) {
  // The image view needs mutable bytes; the record is only read through it.
  std::vector<std::uint8_t> copy(record.begin(), record.end());
  const TRecordImage image(copy);
  // Scratch image holding one bound at a time; its size matches the record, so every layout's
  // offset is in range.
  std::vector<std::uint8_t> bound_bytes(record.size());
  TRecordImage bound(bound_bytes);
  for (const storage::TFieldDescriptor& field : fields) {
    const TFieldLayout layout = TFieldLayout::Of(field);
    const std::string name = field.Name();
    // The required check comes before the range checks, so a null required field raises
    // VORA_REQDERR rather than a range error.
    if (field.Required() && !layout.IsAutoInc() && image.IsNull(layout)) {
      storage::RaiseEngineError(storage::VORA_REQDERR, {.table = table_name, .field = name});
    }
    if (!HasRange(layout.type) || layout.IsAutoInc()) continue;
    const std::string minimum = field.MinimumText();
    if (!minimum.empty()) {
      // Clearing first stops the previous bound's bytes from surviving when the text leaves the
      // field null, as an all-blank string does. A bound text that does not convert throws
      // EValueConversionError out of ValidateRecord.
      bound.SetNull(layout);
      StoreValueText(field, minimum, locale, bound);
      // E.g. an integer field with minimum "10" and value 7: CompareField gives -1 and the record
      // is rejected. A null value reads as 0 and is rejected too.
      if (CompareField(layout, locale, image, bound) < 0) {
        storage::RaiseEngineError(storage::VORA_MINVALERR, {.table = table_name, .field = name});
      }
    }
    const std::string maximum = field.MaximumText();
    if (!maximum.empty()) {
      bound.SetNull(layout);
      StoreValueText(field, maximum, locale, bound);
      if (CompareField(layout, locale, image, bound) > 0) {
        storage::RaiseEngineError(storage::VORA_MAXVALERR, {.table = table_name, .field = name});
      }
    }
  }
}

}  // namespace telvora::engine
