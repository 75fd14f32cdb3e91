/*
 * Checks and converts the minimum, maximum and default texts of a field descriptor. Small helpers
 * trim blanks, upper-case ASCII letters and read bounded runs of digits. The date and time parsers
 * turn their parts into day numbers and milliseconds through DayNumberFromDate and
 * MillisecondsFromTime, and the timestamp parser combines the two. IsValidValueText picks the
 * parser by field type code.
 */
#include "storage/fields/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "storage/fields/bcd_value.h"
#include "storage/fields/date_time_values.h"
#include "storage/fields/field_types.h"

namespace telvora::storage {
namespace {

// Only the space character counts as a blank; tabs and other white space are not trimmed.
constexpr char kBlank = ' ';

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == kBlank) text.remove_prefix(1);
  while (!text.empty() && text.back() == kBlank) text.remove_suffix(1);
  return text;
}

// Maps only ASCII a to z, so the comparison does not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to max_digits digits at text[pos]; advances pos.
std::optional<int> ReadNumber(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  const std::size_t start = pos;
  int value = 0;
  // Stops after max_digits digits, so with max 4 the text 12345 gives 1234 and leaves pos on the
  // 5, which the caller then rejects as a missing separator; the limit also keeps value far below
  // int overflow.
  while (pos < text.size() && IsDigit(text[pos]) && pos - start < max_digits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  // With no digit at pos, pos is left unchanged and nothing is returned.
  if (pos == start) return std::nullopt;
  return value;
}

// Finds the first "AM" or "PM" (any case).
std::size_t FindAmPm(std::string_view text) {
  // The bound i + 1 keeps the second letter inside the text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char first = Upper(text[i]);
    if ((first == 'A' || first == 'P') && Upper(text[i + 1]) == 'M') return i;
  }
  return std::string_view::npos;
}

// The whole text must be the number `pattern` describes: [blanks] [sign]
// digits [. digits] [e [sign] digits] [blanks], with `fraction` allowing the
// point and exponent.
bool HasNumberForm(std::string_view text, bool fraction) {
  text = Trim(text);
  std::size_t i = 0;
  // At most one leading sign is allowed.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) ++i, digits = true;
  // Digits may come only after the point, so .5 passes, while a lone point or sign fails at the
  // digits check.
  if (fraction && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, digits = true;
  }
  if (!digits) return false;
  if (fraction && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs at least one digit, so 1e and 1e+ are rejected.
    if (i == text.size() || !IsDigit(text[i])) return false;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  // Any character left over fails the whole text, for example 12a.
  return i == text.size();
}

}  // namespace

bool IsKeywordText(std::string_view text, std::string_view keyword) {
  text = Trim(text);
  // Only the text is trimmed, not the keyword, so the lengths must match once the blanks are gone.
  if (text.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != Upper(keyword[i])) return false;
  }
  return true;
}

std::optional<std::int32_t> ParseDateText(std::string_view text) {
  constexpr std::size_t kYearDigits = 4;
  constexpr std::size_t kMonthDayDigits = 2;
  text = Trim(text);
  std::size_t pos = 0;
  const auto year = ReadNumber(text, pos, kYearDigits);
  // The pos++ consumes the separator only after the check that a character is there; 2024-01-05
  // gives year 2024 and pos on the 0 of the month.
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto month = ReadNumber(text, pos, kMonthDayDigits);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto day = ReadNumber(text, pos, kMonthDayDigits);
  if (!day || pos != text.size()) return std::nullopt;
  // The calendar check is left to IsValidCalendarDate before the day number is computed.
  if (!IsValidCalendarDate(*year, *month, *day)) return std::nullopt;
  return DayNumberFromDate(*year, *month, *day);
}

std::optional<std::int32_t> ParseTimeText(std::string_view text) {
  constexpr std::size_t kFieldDigits = 2;
  constexpr std::size_t kMillisecondDigits = 3;
  constexpr int kHoursPerHalfDay = 12;
  // Copied into a std::string because the AM/PM marker is erased from the middle of the text.
  std::string rest(Trim(text));
  enum { kNone, kAm, kPm } half = kNone;
  const std::size_t marker = FindAmPm(rest);
  if (marker != std::string::npos) {
    half = Upper(rest[marker]) == 'A' ? kAm : kPm;
    // Removes the two letters wherever they stand, so 10:30 PM becomes 10:30 followed by a blank,
    // which the next Trim drops.
    rest.erase(marker, 2);
  }
  const std::string_view body = Trim(rest);
  std::size_t pos = 0;
  auto hour = ReadNumber(body, pos, kFieldDigits);
  if (!hour || pos >= body.size() || body[pos++] != ':') return std::nullopt;
  const auto minute = ReadNumber(body, pos, kFieldDigits);
  if (!minute) return std::nullopt;
  int second = 0;
  int millisecond = 0;
  // Seconds, and after them milliseconds, are optional; any character after the minutes that is
  // not a colon rejects the text.
  if (pos < body.size()) {
    if (body[pos++] != ':') return std::nullopt;
    const auto s = ReadNumber(body, pos, kFieldDigits);
    if (!s) return std::nullopt;
    second = *s;
    if (pos < body.size()) {
      if (body[pos++] != '.') return std::nullopt;
      const std::size_t start = pos;
      const auto fraction = ReadNumber(body, pos, kMillisecondDigits);
      if (!fraction || pos != body.size()) return std::nullopt;
      millisecond = *fraction;
      // Scales the fraction to milliseconds by its digit count: .5 becomes 500 and .05 becomes 50.
      for (std::size_t digits = pos - start; digits < kMillisecondDigits; ++digits) millisecond *= 10;
    }
  }
  if (half != kNone) {
    // With AM or PM, 13 and above are rejected; 12 AM becomes 0, 12 PM becomes 12, and 7 PM
    // becomes 19.
    if (*hour > kHoursPerHalfDay) return std::nullopt;
    if (*hour == kHoursPerHalfDay) *hour = 0;
    if (half == kPm) *hour += kHoursPerHalfDay;
  }
  // Without a marker hours run 0 to 23, so 24:00 fails.
  if (*hour > 23 || *minute > 59 || second > 59) return std::nullopt;
  return MillisecondsFromTime(*hour, *minute, second, millisecond);
}

std::optional<double> ParseTimeStampText(std::string_view text) {
  text = Trim(text);
  // The first blank separates date from time; anything after it, such as a trailing PM, goes to
  // ParseTimeText.
  const std::size_t blank = text.find(kBlank);
  if (blank != std::string_view::npos) {
    const auto day = ParseDateText(text.substr(0, blank));
    const auto ms = ParseTimeText(text.substr(blank + 1));
    if (!day || !ms) return std::nullopt;
    // Day 1 at 10:30 gives 86,400,000 + 37,800,000 = 124,200,000.
    return static_cast<double>(*day) * kMillisecondsPerDay + *ms;
  }
  // A colon and no blank make a time on day 0.
  if (text.find(':') != std::string_view::npos) {
    const auto ms = ParseTimeText(text);
    if (!ms) return std::nullopt;
    return static_cast<double>(*ms);
  }
  const auto day = ParseDateText(text);
  if (!day) return std::nullopt;
  return static_cast<double>(*day) * kMillisecondsPerDay;
}

std::optional<bool> ParseBooleanText(std::string_view text) {
  if (IsKeywordText(text, kTrueKeyword)) return true;
  if (IsKeywordText(text, kFalseKeyword)) return false;
  return std::nullopt;
}

std::optional<std::int64_t> ParseWholeNumberText(std::string_view text, std::int64_t minimum,
                                                 std::int64_t maximum) {
  if (!HasNumberForm(text, false)) return std::nullopt;
  text = Trim(text);
  // HasNumberForm has already ruled out empty text; a leading plus sign is dropped because
  // from_chars accepts a minus sign but not a plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond the int64 range makes from_chars report an error, so it fails here before the
  // bounds check.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // For SmallInt, 40000 exceeds 32767 and is rejected.
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

std::optional<double> ParseFloatText(std::string_view text) {
  if (!HasNumberForm(text, true)) return std::nullopt;
  text = Trim(text);
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Values from_chars cannot hold, such as 1e400, and any non-finite result are rejected.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool IsValidValueText(std::uint8_t type, std::string_view text) {
  // Only an exactly empty text passes here; an all-blank text goes on and trims to empty, which
  // fails every parser.
  if (text.empty()) return true;
  switch (type) {
    case kTypeString:
    case kTypeBytes:
    case kTypeVarBytes:
      return true;
    case kTypeDate:
      return IsKeywordText(text, kCurrentDateKeyword) || ParseDateText(text).has_value();
    case kTypeTime:
      return IsKeywordText(text, kCurrentTimeKeyword) || ParseTimeText(text).has_value();
    case kTypeTimeStamp:
      // A timestamp accepts the date and time keywords as well as its own.
      return IsKeywordText(text, kCurrentTimeStampKeyword) || IsKeywordText(text, kCurrentDateKeyword) ||
             IsKeywordText(text, kCurrentTimeKeyword) || ParseTimeStampText(text).has_value();
    case kTypeBoolean:
      return ParseBooleanText(text).has_value();
    case kTypeSmallInt:
      return ParseWholeNumberText(text, std::numeric_limits<std::int16_t>::min(),
                                  std::numeric_limits<std::int16_t>::max()).has_value();
    case kTypeInteger:
      return ParseWholeNumberText(text, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()).has_value();
    case kTypeWord:
      // Word takes 0 to 65535, so -1 fails.
      return ParseWholeNumberText(text, 0, std::numeric_limits<std::uint16_t>::max()).has_value();
    case kTypeLargeInt:
      return ParseWholeNumberText(text, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()).has_value();
    case kTypeFloat:
      return ParseFloatText(text).has_value();
    case kTypeBcd:
      return ScaledFromText(text).has_value();
    default:
      // Type codes without a value form accept any text.
      return true;
  }
}

}  // namespace telvora::storage
