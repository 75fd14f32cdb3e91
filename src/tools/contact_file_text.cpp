#include "tools/contact_file_text.h"

#include <cstdint>

#include "tools/utf8_text.h"

namespace telvora::tools {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeByteOrderMark = "\xFE\xFF";

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastLowSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;

bool IsHighSurrogate(char32_t unit) { return unit >= kFirstHighSurrogate && unit < kFirstLowSurrogate; }
bool IsLowSurrogate(char32_t unit) { return unit >= kFirstLowSurrogate && unit <= kLastLowSurrogate; }

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  int line = 1;
  auto unit_at = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<std::uint8_t>(bytes[i]);
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  if (bytes.size() % 2 != 0) {
    // Counted first so that the error names the line the text breaks off on.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) line += unit_at(i) == '\n' ? 1 : 0;
    throw ContactFormatError(line, "UTF-16 text with an odd number of bytes (truncated?)");
  }
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unit_at(i + 2))) {
      unit = kFirstSupplementary + ((unit - kFirstHighSurrogate) << 10) + (unit_at(i + 2) - kFirstLowSurrogate);
      i += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      throw ContactFormatError(line, "UTF-16 text with a surrogate " + CodePointName(unit) + " without its pair");
    }
    if (unit == '\n') ++line;
    AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace

std::string ContactFileTextAsUtf8(std::string_view bytes) {
  if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    return std::string(bytes.substr(kUtf8ByteOrderMark.size()));
  }
  if (bytes.substr(0, kUtf16LeByteOrderMark.size()) == kUtf16LeByteOrderMark) {
    return Utf16ToUtf8(bytes.substr(kUtf16LeByteOrderMark.size()), false);
  }
  if (bytes.substr(0, kUtf16BeByteOrderMark.size()) == kUtf16BeByteOrderMark) {
    return Utf16ToUtf8(bytes.substr(kUtf16BeByteOrderMark.size()), true);
  }
  return std::string(bytes);
}

}  // namespace telvora::tools
