/*
 * Converts constant expression tokens between value types and renders them as text. ConvertValue
 * first renders the source with ValueText. It then builds a fresh result, either by parsing that
 * text (for string, bytes and blob sources) or from the source's numeric fields, and copies the
 * result back into the token. Failures throw EExpressionConversionError carrying the message
 * pattern and the text. ConvertStringToDateLike turns that exception into false, and
 * DateLikeTypeOfText picks the date, time or timestamp target from a string's shape.
 */
#include "engine/expressions/expression_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/expressions/expression_messages.h"
#include "engine/expressions/expression_types.h"
#include "storage/fields/date_time_values.h"
#include "storage/fields/bcd_value.h"
#include "storage/fields/value_text.h"

namespace telvora::engine {

namespace m = messages;
using namespace storage;

namespace {

constexpr int kNoonHour = 12;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
// Scaled BCD values carry four fraction digits, the ten-thousandths that BcdText rounds from.
constexpr int kBcdUnitPlaces = 4;

std::string DateText(std::int64_t day_number) {
  // Days outside the calendar (reachable only by arithmetic) have no text.
  if (day_number < 1 || day_number > DayNumberFromDate(kMaxYear, 12, 31)) return std::string();
  // The range check above makes this narrowing cast lossless.
  const CalendarDate date = DateFromDayNumber(static_cast<std::int32_t>(day_number));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string TimeText(std::int64_t milliseconds) {
  // Wraps the value into one day, so negative values count back from midnight: -1000 becomes
  // 86,399,000, shown as 11:59:59 PM.
  milliseconds %= kMillisecondsPerDay;
  if (milliseconds < 0) milliseconds += kMillisecondsPerDay;
  const int ms = static_cast<int>(milliseconds % kMillisecondsPerSecond);
  const int seconds = static_cast<int>(milliseconds / kMillisecondsPerSecond % kSecondsPerMinute);
  const int minutes = static_cast<int>(milliseconds / (kMillisecondsPerSecond * kSecondsPerMinute) % kMinutesPerHour);
  const int hours = static_cast<int>(milliseconds / (kMillisecondsPerSecond * kSecondsPerMinute * kMinutesPerHour));
  const bool pm = hours >= kNoonHour;
  int clock_hour = hours % kNoonHour;
  // On the 12-hour clock, hour 0 shows as 12 AM and hour 12 as 12 PM.
  if (clock_hour == 0) clock_hour = kNoonHour;
  char buffer[32];
  // Trailing zero parts are dropped: 13:05 with no seconds or milliseconds prints as 01:05 PM, and
  // seconds appear when they or the milliseconds are nonzero.
  if (ms != 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", clock_hour, minutes, seconds, ms);
  } else if (seconds != 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", clock_hour, minutes, seconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", clock_hour, minutes);
  }
  return std::string(buffer) + (pm ? " PM" : " AM");
}

std::string FloatText(double value) {
  char buffer[64];
  // With no format argument, to_chars writes the shortest text that reads back to the same double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// ten-thousandths shown with `places` digits after the point (rounded half
// away from zero when fewer than four).
std::string BcdText(std::int64_t scaled, int places) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic gives the magnitude even for the most negative int64, whose
  // positive form does not fit.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(scaled)
                                          : static_cast<unsigned long long>(scaled);
  int shown = places < 0 ? 0 : places;
  if (shown < kBcdUnitPlaces) {
    unsigned long long divisor = 1;
    for (int i = shown; i < kBcdUnitPlaces; ++i) divisor *= 10;
    // For example, scaled 12345 with two places uses divisor 100, giving (12345 + 50) / 100 = 123,
    // later shown as 1.23.
    magnitude = (magnitude + divisor / 2) / divisor;
  }
  std::string digits = std::to_string(magnitude);
  const int fraction_digits = shown < kBcdUnitPlaces ? shown : kBcdUnitPlaces;
  // Pads so one digit stands before the point: scaled 5 with four places becomes "00005", then
  // "0.0005".
  if (static_cast<int>(digits.size()) <= fraction_digits) {
    digits.insert(0, static_cast<std::size_t>(fraction_digits + 1) - digits.size(), '0');
  }
  std::string text = digits;
  if (fraction_digits > 0) text.insert(text.size() - static_cast<std::size_t>(fraction_digits), ".");
  // More than four places only appends zeros: scaled 12345 with six places gives 1.234500.
  for (int i = kBcdUnitPlaces; i < shown; ++i) text.push_back('0');
  // The sign is dropped once rounding reaches zero, so scaled -40 with two places prints 0.00.
  if (negative && magnitude != 0) text.insert(0, "-");
  return text;
}

[[noreturn]] void Fail(std::string_view pattern, const std::string& text) {
  throw EExpressionConversionError(m::ConversionMessage(pattern, text));
}

double NumberAsReal(const TExpToken& value) {
  if (value.type == kTypeFloat) return value.real_value;
  // BCD is divided back from ten-thousandths. Whole-number, date, time and boolean tokens use
  // integer_value as it stands.
  if (value.type == kTypeBcd) return static_cast<double>(value.integer_value) / kBcdUnit;
  return static_cast<double>(value.integer_value);
}

// Gives each whole-number type's bounds, with Word unsigned from 0. Any other type, large integer
// included, gets the full int64 range.
std::int64_t WholeRange(std::uint8_t type, bool maximum) {
  switch (type) {
    case kTypeSmallInt:
      return maximum ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int16_t>::min();
    case kTypeWord:
      return maximum ? std::numeric_limits<std::uint16_t>::max() : 0;
    case kTypeInteger:
      return maximum ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    default:
      return maximum ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
}

}  // namespace

std::string ValueText(const TExpToken& value) {
  if (value.is_null) return std::string();
  switch (value.type) {
    case kTypeDate:
      return DateText(value.integer_value);
    case kTypeTime:
      return TimeText(value.integer_value);
    case kTypeTimeStamp: {
      // Timestamps hold milliseconds in a double, rounded to whole milliseconds before splitting.
      // A day below 1 prints the time alone, as for a timestamp made from a time.
      const auto total = static_cast<std::int64_t>(std::llround(value.real_value));
      const std::int64_t day = total / kMillisecondsPerDay;
      const std::string time = TimeText(total % kMillisecondsPerDay);
      return day < 1 ? time : DateText(day) + " " + time;
    }
    case kTypeBoolean:
      return value.integer_value != 0 ? "TRUE" : "FALSE";
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeWord:
    case kTypeLargeInt:
      return std::to_string(value.integer_value);
    case kTypeFloat:
      return FloatText(value.real_value);
    case kTypeBcd:
      return BcdText(value.integer_value, value.scale);
    default:
      // Strings, bytes, blobs and any other type give string_value unchanged.
      return value.string_value;
  }
}

std::uint8_t DateLikeTypeOfText(const std::string& text) {
  std::string_view trimmed(text);
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  // After trimming outer spaces, any inner blank means a timestamp. That includes "10:30 AM". A
  // colon alone means a time, and neither means a date.
  const bool blank = trimmed.find(' ') != std::string_view::npos;
  const bool colon = trimmed.find(':') != std::string_view::npos;
  if (colon && !blank) return kTypeTime;
  if (!colon && !blank) return kTypeDate;
  return kTypeTimeStamp;
}

bool ConvertStringToDateLike(TExpToken& value, std::uint8_t type) {
  try {
    // Zero subtype, size and scale are passed; the date, time and timestamp branches do not read
    // them. Only conversion errors become false.
    ConvertValue(value, type, 0, 0, 0);
    return true;
  } catch (const EExpressionConversionError&) {
    return false;
  }
}

void ConvertValue(TExpToken& value, std::uint8_t type, std::uint8_t subtype, int size, int scale) {
  const std::uint8_t source = value.type;
  const bool from_text = IsStringType(source, value.subtype) || IsBytesType(source) || source == kTypeBlob;
  // The text is built once up front; it feeds parsing for text sources and appears in every
  // failure message.
  const std::string text = ValueText(value);
  TExpToken result;
  result.type = type;
  result.subtype = subtype;
  result.scale = type == kTypeBcd ? scale : 0;
  result.size = FixedValueSize(type);
  if (value.is_null) {
    // A null keeps the requested size, or the source's own size when none is given, and SetNull
    // below keeps it null.
    if (type == kTypeString || IsBytesType(type)) result.size = size > 0 ? size : value.size;
  } else if (type == kTypeString || IsBytesType(type) || type == kTypeBlob) {
    result.string_value = text;
    // A string's size counts a terminating byte, so size 10 keeps at most 9 characters. Bytes keep
    // size characters, and a size of 0 or less sets no limit.
    const int limit = type == kTypeString ? size - 1 : size;
    if (size > 0 && static_cast<int>(result.string_value.size()) > limit) result.string_value.resize(limit);
    if (type == kTypeString) {
      // A zero byte ends a stored string.
      result.string_value = result.string_value.substr(0, result.string_value.find('\0'));
      result.size = size > 0 ? size : static_cast<int>(result.string_value.size()) + 1;
    } else if (type != kTypeBlob) {
      result.size = size > 0 ? size : static_cast<int>(result.string_value.size());
    }
    // An empty result becomes null, so converting "" to a string yields null.
    if (result.string_value.empty()) result.is_null = true;
  } else if (type == kTypeDate) {
    if (source == kTypeDate) {
      result.integer_value = value.integer_value;
    } else if (source == kTypeTimeStamp) {
      // floor keeps instants before day 0 on the earlier day. The negated test rejects NaN,
      // infinities and days beyond int32 before the cast.
      const double day = std::floor(value.real_value / kMillisecondsPerDay);
      if (!(std::fabs(day) < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        Fail(m::kNotAValidDate, text);
      }
      result.integer_value = static_cast<std::int64_t>(day);
    } else {
      const auto day = ParseDateText(text);
      if (!day) Fail(m::kNotAValidDate, text);
      result.integer_value = *day;
    }
  } else if (type == kTypeTime) {
    if (source == kTypeTime) {
      result.integer_value = value.integer_value;
    } else if (source == kTypeTimeStamp) {
      // fmod keeps the sign, so a negative timestamp gives a negative time; NaN and infinity fail.
      const double ms = std::fmod(value.real_value, kMillisecondsPerDay);
      if (!std::isfinite(ms)) Fail(m::kNotAValidTime, text);
      result.integer_value = static_cast<std::int64_t>(ms);
    } else {
      const auto ms = ParseTimeText(text);
      if (!ms) Fail(m::kNotAValidTime, text);
      result.integer_value = *ms;
    }
  } else if (type == kTypeTimeStamp) {
    if (source == kTypeTimeStamp) {
      result.real_value = value.real_value;
    } else if (source == kTypeDate) {
      // A date becomes midnight of its day. A time becomes a timestamp on day 0.
      result.real_value = static_cast<double>(value.integer_value) * kMillisecondsPerDay;
    } else if (source == kTypeTime) {
      result.real_value = static_cast<double>(value.integer_value);
    } else {
      const auto stamp = ParseTimeStampText(text);
      if (!stamp) Fail(m::kNotAValidDateTime, text);
      result.real_value = *stamp;
    }
  } else if (type == kTypeBoolean) {
    if (from_text) {
      const auto truth = ParseBooleanText(text);
      if (!truth) Fail(m::kNotAValidBoolean, text);
      result.integer_value = *truth ? 1 : 0;
    } else {
      // Numbers convert to true when nonzero, 0.5 included.
      result.integer_value = NumberAsReal(value) != 0.0 ? 1 : 0;
    }
  } else if (IsIntegerType(type)) {
    const std::int64_t low = WholeRange(type, false);
    const std::int64_t high = WholeRange(type, true);
    if (from_text) {
      const auto whole = ParseWholeNumberText(text, low, high);
      if (!whole) Fail(m::kNotAValidInteger, text);
      result.integer_value = *whole;
    } else if (source == kTypeFloat || source == kTypeBcd) {
      // Whole part, toward zero.
      const double whole = std::trunc(NumberAsReal(value));
      if (!(whole >= static_cast<double>(low) && whole <= static_cast<double>(high))) Fail(m::kNotAValidInteger, text);
      result.integer_value = static_cast<std::int64_t>(whole);
    } else {
      // Whole sources must already fit: 70000 to a small integer fails, while any whole value fits
      // a large integer.
      if (value.integer_value < low || value.integer_value > high) Fail(m::kNotAValidInteger, text);
      result.integer_value = value.integer_value;
    }
  } else if (type == kTypeFloat) {
    if (from_text) {
      const auto real = ParseFloatText(text);
      if (!real) Fail(m::kNotAValidFloat, text);
      result.real_value = *real;
    } else {
      result.real_value = NumberAsReal(value);
    }
  } else if (type == kTypeBcd) {
    if (from_text) {
      const auto scaled = ScaledFromText(text);
      // Text that does not read as a decimal reports the float message.
      if (!scaled) Fail(m::kNotAValidFloat, text);
      result.integer_value = *scaled;
    } else if (source == kTypeBcd) {
      result.integer_value = value.integer_value;
    } else if (source == kTypeFloat) {
      // Rounds to the nearest ten-thousandth, so 1.23456 becomes 12346. Magnitudes from 9.2e18 up,
      // infinities and NaN fail before the cast.
      const double scaled = std::round(value.real_value * kBcdUnit);
      if (!(std::fabs(scaled) < 9.2e18)) Fail(m::kNotAValidFloat, text);
      result.integer_value = static_cast<std::int64_t>(scaled);
    } else {
      // Multiplying by kBcdUnit is done only when the product stays within int64.
      if (value.integer_value > std::numeric_limits<std::int64_t>::max() / kBcdUnit ||
          value.integer_value < std::numeric_limits<std::int64_t>::min() / kBcdUnit) {
        Fail(m::kNotAValidFloat, text);
      }
      result.integer_value = value.integer_value * kBcdUnit;
    }
  }
  // A null source ends null whichever branch ran. Only these eight fields of the caller's token
  // are then overwritten.
  if (value.is_null) result.SetNull();
  value.type = result.type;
  value.subtype = result.subtype;
  value.size = result.size;
  value.scale = result.scale;
  value.is_null = result.is_null;
  value.string_value = std::move(result.string_value);
  value.integer_value = result.integer_value;
  value.real_value = result.real_value;
}

}  // namespace telvora::engine
