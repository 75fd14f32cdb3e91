#include "tools/persian_name_key.h"

#include <optional>

#include "tools/utf8_text.h"

namespace telvora::tools {
namespace {

constexpr char32_t kPersianYeh = U'\u06CC';
constexpr char32_t kKeheh = U'\u06A9';
constexpr char32_t kAlef = U'\u0627';
constexpr char32_t kWaw = U'\u0648';
constexpr char32_t kHeh = U'\u0647';

// What a character folds to; nothing when it is left out.
std::optional<char32_t> Fold(char32_t c) {
  switch (c) {
    case U'\u064A':  // Arabic yeh
    case U'\u0649':  // alef maksura
    case U'\u0626':  // yeh with hamza above
      return kPersianYeh;
    case U'\u0643':  // Arabic kaf
      return kKeheh;
    case U'\u0622':  // alef with madda above
    case U'\u0623':  // alef with hamza above
    case U'\u0625':  // alef with hamza below
    case U'\u0671':  // alef wasla
      return kAlef;
    case U'\u0624':  // waw with hamza above
      return kWaw;
    case U'\u0629':  // teh marbuta
    case U'\u06C0':  // heh with yeh above (ezafe hamza)
    case U'\u06C1':  // heh goal (code page 1256 has it)
    case U'\u06C2':  // heh goal with hamza above
    case U'\u06D5':  // ae
      return kHeh;
    case U'\u0621':  // lone hamza
    case U'\u0640':  // tatweel
    case U'\u0670':  // superscript alef
    case U'\u200C':  // zero-width non-joiner
    case U'\u200D':  // zero-width joiner
    case U'\u200E':  // left-to-right mark
    case U'\u200F':  // right-to-left mark
    case U'\u061C':  // Arabic letter mark
    case U'\u00A0':  // no-break space
    case U' ':
    case U'\t':
      return std::nullopt;
    default:
      break;
  }
  // Vowel marks (fatha, damma, kasra, their tanween, shadda, sukun), hamza
  // above and below as marks, and the small Quranic marks.
  if ((c >= U'\u064B' && c <= U'\u065F') || (c >= U'\u0610' && c <= U'\u061A') || (c >= U'\u06D6' && c <= U'\u06ED')) {
    return std::nullopt;
  }
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  return c;
}

}  // namespace

std::string FoldPersianName(std::string_view text) {
  std::string folded;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const char32_t c = Utf8CodePointAt(text, i, &length);
    i += length;
    if (const std::optional<char32_t> kept = Fold(c)) AppendUtf8(folded, *kept);
  }
  return folded;
}

std::string PersianNameKey(std::string_view name, std::string_view family) {
  const std::string folded_name = FoldPersianName(name);
  const std::string folded_family = FoldPersianName(family);
  if (folded_name.empty() && folded_family.empty()) return {};
  return folded_name + " " + folded_family;
}

}  // namespace telvora::tools
