#pragma once
// The bridge between the phone book's 8-bit texts and the widgets.
//
// Every text the phone book stores or builds (its own captions and messages,
// the contacts' fields, the engine's and the telephony component's English
// messages) is code page 1256 bytes; a widget shows UTF-16. Decoding never
// fails. Encoding applies ICU's fallbacks (Farsi yeh to Arabic yeh, Persian
// and Arabic-Indic digits to ASCII) and refuses a text holding a character
// with no mapping at all, so no substitute byte is ever produced. The
// program's own texts are held to more (ExactCp1256): no fallback either.
//
// Threads: any (the converter is immutable once built).

#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace telvora::app {

QString FromCp1256(std::string_view bytes);

// What the windows show for stored bytes. Code page 1256 has no Persian
// yeh: Persian text keeps it as the Arabic yeh (0xED), whose final and
// isolated forms carry two dots a Persian reader takes for another letter
// ("علي"). The windows show that byte as the Persian yeh U+06CC; every other
// byte as FromCp1256 decodes it (keheh 0x98 is U+06A9 already). Encoding
// the shown text gives the same bytes back, through the yeh's fallback.
QString ScreenText(std::string_view bytes);

// Nothing when the text holds a character code page 1256 cannot hold even
// through a fallback.
std::optional<std::string> ToCp1256(const QString& text);

// The text as the windows show it once stored: the fallbacks applied
// (U+06F1 becomes '1', ...), then shown as ScreenText shows stored bytes
// (either yeh becomes U+06CC). Nothing as ToCp1256.
std::optional<QString> ThroughCp1256(const QString& text);

// One of the program's own texts, written in UTF-8 so that it can be read,
// as the code page 1256 bytes the windows show, store and compare. Every
// character must be one the code page holds as it is: a fallback would let
// a Persian yeh (U+06CC) or a Persian digit typed into the source pass as
// another character. Throws std::invalid_argument naming the first one that
// is not, or ill-formed UTF-8; never substitutes.
std::string ExactCp1256(std::string_view utf8);

}  // namespace telvora::app
