/*
 * Reads and writes one field's value in the dataset's record images. Every access goes through the
 * dataset's field interface: Value and AsString fetch the field's bytes with FieldImage and decode
 * them through layout_. All setters funnel into WriteValue, which hands the dataset a lambda, so
 * StoreValue converts the variant into the image only when the dataset runs it. BindData or
 * BindCalculated fills descriptor_ and layout_ and sets bound_; until then reads give null and
 * writes raise kNotEditing. Dates and times are converted between the engine's day numbers and
 * milliseconds and the variant's doubles, which count days since 1899-12-30.
 */
#include "dataset/field.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "dataset/dataset_error.h"
#include "dataset/vora_data_set.h"
#include "engine/writes/value_text_conversion.h"
#include "storage/fields/bcd_value.h"
#include "storage/fields/date_time_values.h"
#include "storage/fields/field_types.h"
#include "storage/fields/value_text.h"

namespace telvora::dataset {
namespace {

using namespace storage;

// Scales time-of-day parts between fractions of a day and milliseconds: 0.5 day is 43,200,000 ms.
constexpr std::int32_t kMillisecondsPerDay = 86'400'000;
// The day number of 30 December 1899, day 0 of date-time values.
constexpr std::int32_t kDateTimeEpochDay = 693'594;
// Ten-thousandths per unit in a BCD value read as a number.
constexpr double kBcdScale = 10'000.0;

// What a field asks of its dataset goes through the dataset's interface
// for fields.
TFieldRecordAccess& RecordAccess(TVoraDataSet& dataset) { return dataset; }

// With no format or precision given, to_chars writes the shortest text that reads back as the same
// double. The 64-char buffer takes any double, and result.ptr marks the end, so no terminator is
// needed.
std::string FloatText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Zero-pads to two digits: 7 gives "07".
std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// Writes the date year-month-day, with the year padded to four digits.
std::string DateText(std::int32_t day_number) {
  const CalendarDate date = DateFromDayNumber(day_number);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// Splits milliseconds since midnight: 3,723,045 gives 45 ms and 3,723 s, which is 01:02:03, so the
// text is "01:02:03.045". The fraction is left off on whole seconds, and hours are not taken
// modulo 24.
std::string TimeText(std::int32_t milliseconds) {
  const int ms = milliseconds % 1000;
  const int seconds = milliseconds / 1000;
  std::string text = TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
  if (ms != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", ms);
    text += fraction;
  }
  return text;
}

// A date-time value (days since 1899-12-30) as day number and milliseconds.
void SplitDateTime(double value, std::int32_t& day_number, std::int32_t& milliseconds) {
  // floor, not truncation, keeps the fraction non-negative before the epoch: -0.25 gives day -1
  // plus the epoch day and 64,800,000 ms.
  const double days = std::floor(value);
  day_number = static_cast<std::int32_t>(days) + kDateTimeEpochDay;
  milliseconds = static_cast<std::int32_t>(std::lround((value - days) * kMillisecondsPerDay));
  // Rounding can reach a whole day: 0.9999999999 rounds to 86,400,000 ms, which is carried into
  // the next day so the time stays below midnight.
  if (milliseconds >= kMillisecondsPerDay) {
    ++day_number;
    milliseconds -= kMillisecondsPerDay;
  }
}

// The engine type code a calculated field of this data type is kept as.
std::uint8_t EngineTypeOf(TFieldType type) {
  // Fixed-char shares the string code, auto-increment the integer code and currency the float
  // code. Every other type, BLOBs among them, gives kTypeNone, for which CalculatedSize reserves
  // only the null-flag byte.
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: return kTypeString;
    case TFieldType::ftDate: return kTypeDate;
    case TFieldType::ftBoolean: return kTypeBoolean;
    case TFieldType::ftSmallint: return kTypeSmallInt;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return kTypeInteger;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: return kTypeFloat;
    case TFieldType::ftBCD: return kTypeBcd;
    case TFieldType::ftTime: return kTypeTime;
    case TFieldType::ftDateTime: return kTypeTimeStamp;
    case TFieldType::ftWord: return kTypeWord;
    case TFieldType::ftLargeint: return kTypeLargeInt;
    default: return kTypeNone;
  }
}

}  // namespace

TField::TField(platform::TComponent* AOwner) : TComponent(AOwner) {}

// A field still in a dataset's list takes itself out of it as it is destroyed.
TField::~TField() {
  if (dataset_ != nullptr) RecordAccess(*dataset_).RemoveField(this);
}

// Both datasets must be inactive, and both checks run before anything changes, so a refusal leaves
// the field where it was. dataset_ is cleared before AddField, so if AddField raises, the field
// names no dataset.
void TField::SetDataSet(TVoraDataSet* value) {
  if (value == dataset_) return;
  if (value != nullptr) RecordAccess(*value).CheckInactive();
  if (dataset_ != nullptr) {
    RecordAccess(*dataset_).CheckInactive();
    RecordAccess(*dataset_).RemoveField(this);
  }
  dataset_ = nullptr;
  if (value != nullptr) {
    RecordAccess(*value).AddField(this);
    dataset_ = value;
  }
}

// Refused while the dataset is open, since the name is what binds the field at opening.
void TField::SetFieldName(const std::string& value) {
  if (dataset_ != nullptr) RecordAccess(*dataset_).CheckInactive();
  field_name_ = value;
}

// Refused while the dataset is open, like a rename.
void TField::SetFieldKind(TFieldKind value) {
  if (dataset_ != nullptr) RecordAccess(*dataset_).CheckInactive();
  kind_ = value;
}

void TField::BindData(const TFieldDef& def, const TFieldDescriptor& descriptor) {
  field_no_ = def.FieldNo;
  data_type_ = def.DataType;
  size_ = def.Size;
  // A persistent field keeps a Required the window definition gave it.
  required_ = required_ || def.Required;
  descriptor_ = descriptor;
  // layout_ caches where and how the value lies in the image; every read and write below goes
  // through it.
  layout_ = TFieldLayout::Of(descriptor);
  bound_ = true;
}

// A calculated field has no table definition, so it builds a descriptor of its own from data_type_
// and size_; field number 0 marks it calculated. The size is applied only where the engine type
// has a declared size. The stored length is then recomputed, and the value is placed at offset in
// the calculated-field area.
void TField::BindCalculated(std::uint16_t offset) {
  field_no_ = 0;
  TFieldDescriptor d;
  d.SetType(EngineTypeOf(data_type_));
  if (HasDeclaredSize(d.Type())) d.SetDeclaredSize(static_cast<std::uint8_t>(size_));
  d.RecomputeStoredLength();
  d.SetFieldOffset(offset);
  descriptor_ = d;
  layout_ = TFieldLayout::Of(d);
  bound_ = true;
}

// Only clears bound_: descriptor_ and layout_ stay, but every accessor tests bound_ first.
void TField::Unbind() { bound_ = false; }

// One null-flag byte plus the engine's stored length; a type with no engine code, or with no known
// length (value_or(0)), gets only the flag byte.
int TField::CalculatedSize() const {
  const std::uint8_t type = EngineTypeOf(data_type_);
  const auto stored = StoredLengthOf(type, static_cast<std::uint8_t>(HasDeclaredSize(type) ? size_ : 0));
  return 1 + (type == kTypeNone ? 0 : stored.value_or(0));
}

// --- Reading ---

TVariant TField::ReadValue(const TRecordImage& image) const {
  // The auto-increment value is read before the null check, so it never reads as null.
  if (layout_.IsAutoInc()) return static_cast<std::int64_t>(image.GetInteger(layout_));
  if (image.IsNull(layout_)) return {};
  switch (layout_.type) {
    case kTypeString: return image.GetString(layout_);
    // A date comes back as a date-time double at midnight of that day.
    case kTypeDate: return DateTimeFromDayAndMilliseconds(image.GetDate(layout_), 0);
    // A time becomes a fraction of a day: 43,200,000 ms reads as 0.5.
    case kTypeTime: return static_cast<double>(image.GetTime(layout_)) / kMillisecondsPerDay;
    case kTypeTimeStamp: {
      const double stamp = image.GetTimeStamp(layout_);
      // A time stamp counts milliseconds; floor splits it into a day and the milliseconds within
      // it: 86,400,000 × d + 3,600,000 gives day d and 3,600,000 ms.
      const double day = std::floor(stamp / kMillisecondsPerDay);
      return DateTimeFromDayAndMilliseconds(static_cast<std::int32_t>(day),
                                            static_cast<std::int32_t>(stamp - day * kMillisecondsPerDay));
    }
    case kTypeBoolean: return image.GetBoolean(layout_);
    case kTypeSmallInt: return static_cast<std::int64_t>(image.GetSmallInt(layout_));
    case kTypeInteger: return static_cast<std::int64_t>(image.GetInteger(layout_));
    case kTypeWord: return static_cast<std::int64_t>(image.GetWord(layout_));
    case kTypeLargeInt: return image.GetLargeInt(layout_);
    case kTypeFloat: return image.GetFloat(layout_);
    case kTypeBcd: {
      const BcdRecord bcd = image.GetBcd(layout_);
      // BCD is read as a scaled integer and divided back: 12,345 reads as 1.2345. A BCD the scaler
      // can't express reads as null.
      const auto scaled = ScaledFromBcd(bcd);
      if (!scaled) return {};
      return static_cast<double>(*scaled) / kBcdScale;
    }
    // A BLOB's value isn't in the field's bytes; the dataset reads it with the whole record image.
    case kTypeBlob: return RecordAccess(*dataset_).ReadBlobValue(*this, image.Bytes());
    default: {
      // Any other type gives its raw value bytes as a string.
      const auto bytes = image.ValueBytes(layout_);
      return std::string(bytes.begin(), bytes.end());
    }
  }
}

// Decodes the full value just to test for null.
bool TField::IsNull() const { return VarIsNull(Value()); }

TVariant TField::Value() const {
  if (dataset_ == nullptr || !bound_) return {};
  const auto bytes = RecordAccess(*dataset_).FieldImage(*this);
  // Empty bytes mean there is no current record, so the value reads as null.
  if (bytes.empty()) return {};
  return ReadValue(TRecordImage(bytes));
}

std::string TField::AsString() const {
  if (dataset_ == nullptr || !bound_) return {};
  const auto bytes = RecordAccess(*dataset_).FieldImage(*this);
  if (bytes.empty()) return {};
  const TRecordImage image(bytes);
  if (!layout_.IsAutoInc() && image.IsNull(layout_)) return {};
  // Dates, times, stamps and BCD are formatted from the raw image rather than through ReadValue's
  // doubles, so they give calendar and exact decimal text. Every other type falls back to the
  // variant.
  switch (layout_.type) {
    case kTypeDate: return DateText(image.GetDate(layout_));
    case kTypeTime: return TimeText(image.GetTime(layout_));
    case kTypeTimeStamp: {
      const double stamp = image.GetTimeStamp(layout_);
      // The same day and millisecond split as in ReadValue.
      const auto day = static_cast<std::int32_t>(std::floor(stamp / kMillisecondsPerDay));
      const auto ms = static_cast<std::int32_t>(stamp - static_cast<double>(day) * kMillisecondsPerDay);
      return DateText(day) + " " + TimeText(ms);
    }
    // A BCD that can't be turned into text gives the empty string.
    case kTypeBcd: return TextFromBcd(image.GetBcd(layout_)).value_or(std::string());
    default: break;
  }
  const TVariant value = ReadValue(image);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
  if (const auto* number = std::get_if<double>(&value)) return FloatText(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
  return {};
}

// Doubles round to the nearest integer, with halves away from zero (2.5 gives 3). Text must parse
// in full ("12a" raises), and null gives 0.
std::int64_t TField::AsInteger() const {
  const TVariant value = Value();
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole;
  if (const auto* number = std::get_if<double>(&value)) return static_cast<std::int64_t>(std::llround(*number));
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::int64_t result = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), result);
    if (ec != std::errc() || end != text->data() + text->size()) {
      throw EDatabaseError("'" + *text + "' is not a valid integer value");
    }
    return result;
  }
  return 0;
}

// Text must parse in full as a double, or an error is raised; null gives 0.
double TField::AsFloat() const {
  const TVariant value = Value();
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1.0 : 0.0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    double result = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), result);
    if (ec != std::errc() || end != text->data() + text->size()) {
      throw EDatabaseError("'" + *text + "' is not a valid floating point value");
    }
    return result;
  }
  return 0;
}

// Text goes through ParseBooleanText and raises when it is no Boolean; null gives false.
bool TField::AsBoolean() const {
  const TVariant value = Value();
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole != 0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    const auto parsed = ParseBooleanText(*text);
    if (!parsed) throw EDatabaseError("'" + *text + "' is not a valid boolean value");
    return *parsed;
  }
  return false;
}

// --- Writing ---

void TField::StoreText(const std::string& text, TRecordImage& image) const {
  // BLOB text goes to the dataset, with the whole image, before the empty check, so empty text
  // reaches it too; that is how StoreValue clears a BLOB.
  if (layout_.type == kTypeBlob) {
    RecordAccess(*dataset_).StoreBlobValue(*this, image.Bytes(), text);
    return;
  }
  // Empty text clears any field that isn't a string; string fields pass it on to the engine
  // conversion.
  if (text.empty() && layout_.type != kTypeString) {
    image.SetNull(layout_);
    return;
  }
  if (layout_.IsAutoInc()) {
    // An auto-increment value lives in the record header's id, not in the
    // field's value bytes (a search key or range on the field sets it).
    std::size_t used = 0;
    long long number = 0;
    // stoll throws on no digits or overflow, which leaves used at 0, and trailing characters leave
    // used short. All of these, and values outside 32 bits, are refused: "42x" fails and "42"
    // stores 42.
    try {
      number = std::stoll(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text.size() || number < INT32_MIN || number > INT32_MAX) {
      throw EDatabaseError("'" + text + "' is not a valid integer value");
    }
    image.SetInteger(layout_, static_cast<std::int32_t>(number));
    return;
  }
  try {
    // The engine converts by the descriptor and the table's locale. When it reports false, the
    // text's bytes are stored raw, and its conversion errors are raised again as EDatabaseError
    // with the same message.
    if (!engine::StoreValueText(descriptor_, text, RecordAccess(*dataset_).TableLocale(), image)) {
      image.SetValueBytes(layout_, std::span<const std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
  } catch (const engine::EValueConversionError& e) {
    throw EDatabaseError(e.what());
  }
}

void TField::StoreValue(const TVariant& value, TRecordImage& image) const {
  // A null BLOB goes through StoreText's empty text so the dataset clears it; other fields only
  // set their null flag.
  if (VarIsNull(value)) {
    if (layout_.type == kTypeBlob) {
      StoreText(std::string(), image);
    } else {
      image.SetNull(layout_);
    }
    return;
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    StoreText(*text, image);
    return;
  }
  if (const auto* flag = std::get_if<bool>(&value)) {
    if (layout_.type == kTypeBoolean) {
      image.SetBoolean(layout_, *flag ? 1 : 0);
    } else {
      // A Boolean for any other type is written as the text "1" or "0" and converted by the
      // field's type.
      StoreText(*flag ? "1" : "0", image);
    }
    return;
  }
  if (const auto* whole = std::get_if<std::int64_t>(&value)) {
    if (layout_.type == kTypeFloat) {
      image.SetFloat(layout_, static_cast<double>(*whole));
    } else if (layout_.type == kTypeBoolean) {
      image.SetBoolean(layout_, *whole != 0 ? 1 : 0);
    } else {
      // Through the text form, which checks the type's range.
      StoreText(std::to_string(*whole), image);
    }
    return;
  }
  // Only a double can remain here, since every other alternative returned above.
  const double number = std::get<double>(value);
  std::int32_t day = 0;
  std::int32_t ms = 0;
  switch (layout_.type) {
    case kTypeFloat: image.SetFloat(layout_, number); return;
    case kTypeDate:
      // A date keeps only the day part: 45,000.75 stores day 45,000 + 693,594 = 738,594. A time,
      // below, keeps only the milliseconds.
      SplitDateTime(number, day, ms);
      image.SetDate(layout_, day);
      return;
    case kTypeTime:
      SplitDateTime(number, day, ms);
      image.SetTime(layout_, ms);
      return;
    case kTypeTimeStamp:
      SplitDateTime(number, day, ms);
      image.SetTimeStamp(layout_, TimeStampFromDayAndMilliseconds(day, ms));
      return;
    // Other types, BCD and integers among them, get the double's shortest text and convert it as
    // they would any text.
    default: StoreText(FloatText(number), image); return;
  }
}

void TField::WriteValue(const TVariant& value) {
  if (dataset_ == nullptr || !bound_) DatabaseError(kNotEditing);
  // The dataset runs the lambda when it is ready to store, so StoreValue never reaches the buffer
  // on its own.
  RecordAccess(*dataset_).WriteFieldValue(*this, [&](TRecordImage& image) { StoreValue(value, image); });
}

// Each setter wraps its argument in a variant; a string takes StoreText's conversion path.
void TField::SetValue(const TVariant& value) { WriteValue(value); }
void TField::SetAsString(const std::string& value) { WriteValue(value); }
void TField::SetAsInteger(std::int64_t value) { WriteValue(value); }
void TField::SetAsFloat(double value) { WriteValue(value); }
void TField::SetAsBoolean(bool value) { WriteValue(value); }
// Stores null, which StoreValue turns into a cleared flag or an emptied BLOB.
void TField::Clear() { WriteValue(TVariant()); }

void TField::CopyValueFrom(std::span<const std::uint8_t> image) {
  if (dataset_ == nullptr || !bound_ || Calculated()) DatabaseError(kNotEditing);
  if (layout_.type == kTypeBlob || layout_.IsAutoInc()) DatabaseErrorFmt(kFieldReadOnly, DisplayName());
  // Covers the null-flag byte and the stored value: offset 10 with stored length 4 copies bytes 10
  // up to 15, exclusive.
  const std::size_t begin = layout_.offset;
  const std::size_t end = begin + 1u + layout_.stored_length;
  // The length is checked before the dataset is asked to write, so a short image changes nothing.
  if (image.size() < end) throw EDatabaseError("The record image is too short for the field '" + DisplayName() + "'");
  RecordAccess(*dataset_).WriteFieldValue(*this, [&](TRecordImage& target) {
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(begin), image.begin() + static_cast<std::ptrdiff_t>(end),
              target.Bytes().begin() + static_cast<std::ptrdiff_t>(begin));
  });
}

TVariant TField::OldValue() const {
  if (dataset_ == nullptr || !bound_) return {};
  // The dataset keeps the value from before editing and answers for the field.
  return RecordAccess(*dataset_).OldValueOf(*this);
}

void TField::FocusControl() {
  // Does nothing without a dataset.
  if (dataset_ != nullptr) RecordAccess(*dataset_).FocusFieldControl(*this);
}

}  // namespace telvora::dataset
