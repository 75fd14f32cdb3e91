#include "tools/contact_text.h"

#include <algorithm>
#include <cctype>

namespace telvora::tools {
namespace {

std::string Trimmed(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string TrimBlanksAndTabs(std::string_view text) { return Trimmed(text, " \t"); }

std::string TrimBlanks(std::string_view text) { return Trimmed(text, " "); }

}  // namespace telvora::tools
