#pragma once
// Contact file fixtures as Outlook and Windows tools write them: UTF-16 with
// a byte order mark, little- or big-endian.

#include <string>
#include <string_view>

#include "tools/utf8_text.h"

namespace telvora::tools {

enum class Utf16Order { kLittleEndian, kBigEndian };

inline std::string Utf16WithByteOrderMark(std::string_view utf8, Utf16Order order) {
  std::string out;
  auto unit = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += order == Utf16Order::kBigEndian ? high : low;
    out += order == Utf16Order::kBigEndian ? low : high;
  };
  unit(0xFEFF);
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 0;
    const char32_t cp = Utf8CodePointAt(utf8, i, &length);
    i += length;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace telvora::tools
