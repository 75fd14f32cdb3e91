#include "tools/phone_number_key.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <set>

namespace telvora::tools {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// UTF-8 of the Persian digits U+06F0..U+06F9 and the Arabic-Indic digits
// U+0660..U+0669: a lead byte, then the digit's trail byte from zero on.
constexpr unsigned char kPersianDigitLead = 0xDB;
constexpr unsigned char kPersianDigitZero = 0xB0;
constexpr unsigned char kArabicIndicDigitLead = 0xD9;
constexpr unsigned char kArabicIndicDigitZero = 0xA0;

// The text with Persian and Arabic-Indic digits written as ASCII digits,
// everything else kept. Works on the bytes, so text that is not UTF-8
// passes through unchanged.
std::string WithAsciiDigits(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size() && (lead == kPersianDigitLead || lead == kArabicIndicDigitLead)) {
      const auto trail = static_cast<unsigned char>(text[i + 1]);
      const unsigned char zero = lead == kPersianDigitLead ? kPersianDigitZero : kArabicIndicDigitZero;
      if (trail >= zero && trail <= zero + 9) {
        result += static_cast<char>('0' + (trail - zero));
        ++i;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

std::string DigitsOnly(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace

bool IsKnownPhoneRegion(const std::string& region) {
  std::set<std::string> regions;
  PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
  return regions.count(region) > 0;
}

std::string PhoneNumberKey(std::string_view text, const std::string& region) {
  const std::string ascii = WithAsciiDigits(text);
  const std::string digits = DigitsOnly(ascii);
  if (digits.find_first_not_of('0') == std::string::npos) return {};
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  if (util.Parse(ascii, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR) return digits;
  std::string key;
  util.Format(number, PhoneNumberUtil::E164, &key);
  return key;
}

}  // namespace telvora::tools
