#pragma once
// Small text helpers the contact codecs share: ASCII letter case (property
// names, parameters, column names) and blanks at the ends of values.
// Bytes above 0x7F are left as they are, so UTF-8 and code page 1256 text
// pass through unchanged. Pure functions; any thread.

#include <string>
#include <string_view>

namespace telvora::tools {

std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// Blanks and tabs at either end dropped.
std::string TrimBlanksAndTabs(std::string_view text);

// Blanks at either end dropped, as the table's fields keep values.
std::string TrimBlanks(std::string_view text);

}  // namespace telvora::tools
