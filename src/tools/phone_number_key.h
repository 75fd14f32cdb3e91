#pragma once
// A telephone number reduced to the form two writings of one number share,
// so that `0912 123 4567`, `+98 912 123 4567`, `00989121234567` and
// `9121234567` compare equal (Iran's rules).
//
// The key is the number in E.164 form (`+989121234567`) as libphonenumber
// parses it with a region's rules: the region's international prefix
// (`00`), its country code written with or without `+`, and its trunk
// prefix (`0`) all come off. A text libphonenumber cannot read as a number
// keeps its digits only (`12345`), Persian and Arabic-Indic digits read as
// ASCII, so that numbers of unknown shape still match when written alike.
// A text with no digit other than 0 gives no key: the phone book writes "0"
// and "-" for "no number", and such placeholders identify no one.
//
// Pure functions; any thread (libphonenumber's utility is a thread-safe
// singleton).

#include <string>
#include <string_view>

namespace telvora::tools {

// The region whose rules apply when a number carries no country code.
inline constexpr const char* kDefaultPhoneRegion = "IR";

// Whether libphonenumber knows the two-letter region code (upper case, e.g.
// "IR", "DE").
bool IsKnownPhoneRegion(const std::string& region);

// The key of a number written in UTF-8, empty when it holds no number.
// REQUIRES: IsKnownPhoneRegion(region).
std::string PhoneNumberKey(std::string_view text, const std::string& region);

}  // namespace telvora::tools
