#include "app/window_font.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace telvora::app {

TWindowFontSource InstallWindowFont(const QString& regular_file, const QString& bold_file) {
  const int regular = QFontDatabase::addApplicationFont(regular_file);
  if (regular >= 0 && QFontDatabase::applicationFontFamilies(regular).contains(kWindowFontFamily)) {
    QFontDatabase::addApplicationFont(bold_file);  // bold is optional
    return TWindowFontSource::wfTahoma;
  }
  if (regular >= 0) QFontDatabase::removeApplicationFont(regular);
  QFont::insertSubstitution(kWindowFontFamily, kFallbackFontFamily);
  return TWindowFontSource::wfSubstitute;
}

QFont WindowFont() {
  QFont font(kWindowFontFamily);
  font.setPixelSize(kWindowFontPixelSize);
  // Full hinting keeps the small Persian glyphs crisp at this size.
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

int ScriptAscent(const QFont& font) {
  const QFontMetrics metrics(font);
  // Alef with madda: the highest-reaching letter of the Persian texts.
  const int marks = -metrics.tightBoundingRect(QString(QChar(0x0622))).top();
  return std::max(metrics.ascent(), marks);
}

int MarkRoom(const QFont& font) { return ScriptAscent(font) - QFontMetrics(font).ascent() + 1; }

}  // namespace telvora::app
