#pragma once
// A contact's first and family name reduced to the form that writings of
// one Persian name share. People type the same name with the Arabic or the
// Persian keyboard (ي or ی, ك or ک), with or without hamza, vowel marks and
// tatweel, with a zero-width non-joiner or a blank between its parts, and
// the phone book's code page turns Persian yeh into Arabic yeh on the way
// into the table; none of that makes a different person.
//
// Folding, character by character:
//   ي ى ئ (Arabic yeh, alef maksura, yeh with hamza)  → ی
//   ك (Arabic kaf)                                    → ک
//   أ إ آ ٱ (alef with hamza, madda or wasla)          → ا
//   ؤ (waw with hamza)                                → و
//   ة ۀ ۂ ہ ە (teh marbuta, heh with hamza, heh goal)  → ه
//   ء (lone hamza), vowel marks and other combining Arabic marks, tatweel,
//   zero-width joiner and non-joiner, direction marks, blanks  → left out
//   A-Z                                               → a-z
// The key is the folded first name, one blank, the folded family name
// ("علی احمدی"), so that the split between the two still counts.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace telvora::tools {

// REQUIRES: text is well-formed UTF-8.
std::string FoldPersianName(std::string_view text);

// Empty when both names fold to nothing (a contact without a name).
// REQUIRES: both are well-formed UTF-8.
std::string PersianNameKey(std::string_view name, std::string_view family);

}  // namespace telvora::tools
