#include "app/cp1256_text.h"

#include <stdexcept>

#include "platform/code_page.h"

namespace telvora::app {

QString FromCp1256(std::string_view bytes) {
  const std::u16string text = platform::Cp1256ToUtf16(bytes);
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString ScreenText(std::string_view bytes) {
  constexpr char16_t kArabicYeh = u'\u064A';
  constexpr char16_t kPersianYeh = u'\u06CC';
  return FromCp1256(bytes).replace(QChar(kArabicYeh), QChar(kPersianYeh));
}

std::optional<std::string> ToCp1256(const QString& text) {
  return platform::Utf16ToCp1256(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

std::optional<QString> ThroughCp1256(const QString& text) {
  const std::optional<std::string> bytes = ToCp1256(text);
  if (!bytes) return std::nullopt;
  return ScreenText(*bytes);
}

std::string ExactCp1256(std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const platform::CodePage& page = platform::CodePage::Arabic();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    // Ill-formed UTF-8 decodes to U+FFFD and a character beyond U+FFFF to
    // two surrogates: neither has a byte.
    const std::optional<std::uint8_t> byte = page.ExactByte(c.unicode());
    if (!byte) {
      const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
      throw std::invalid_argument("\"" + std::string(utf8) + "\" holds U+" + code.toStdString() +
                                  ", which code page 1256 has no byte of its own for");
    }
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

}  // namespace telvora::app
