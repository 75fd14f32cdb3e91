#pragma once
// Where a real widget's paint put ink: tests grab the widget offscreen as
// the user would see it and look for the pixels that differ from the
// background inside a rectangle. Checks on positions alone miss what the
// style and the font do (a title drawn above a frame, a madda above the
// label's height, text anchored to the wrong side); the painted pixels
// show it.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace telvora::app::test {

// A channel difference below this is anti-aliasing noise of the background,
// not ink.
inline constexpr int kInkThreshold = 24;
// On a face with a gradient (a button's), only the dark core of the
// letters stands out this far.
inline constexpr int kCoreInkThreshold = 96;

inline bool Differs(QRgb a, QRgb b, int threshold = kInkThreshold) {
  return std::abs(qRed(a) - qRed(b)) > threshold || std::abs(qGreen(a) - qGreen(b)) > threshold ||
         std::abs(qBlue(a) - qBlue(b)) > threshold;
}

// The widget as painted, children included, one image pixel per widget
// pixel.
inline QImage Painted(QWidget* widget) {
  QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1);
  return image;
}

// The colour most pixels of `area` have.
inline QRgb BackgroundOf(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  if (counts.empty()) return 0;
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// The bounding box of the pixels of `area` that differ from `background`;
// empty when there are none.
inline QRect InkBounds(const QImage& image, const QRect& area, QRgb background, int threshold = kInkThreshold) {
  QRect ink;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (Differs(image.pixel(x, y), background, threshold)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

inline QRect InkBounds(const QImage& image, const QRect& area, int threshold = kInkThreshold) {
  return InkBounds(image, area, BackgroundOf(image, area), threshold);
}

// The ink of `text` drawn alone in `font` with room all round: what an
// unclipped drawing of it measures (the box is relative to the baseline's
// left end).
inline QRect FreeInk(const QString& text, const QFont& font, int threshold = kInkThreshold) {
  const QFontMetrics metrics(font);
  const int margin = metrics.height();
  QImage image(metrics.horizontalAdvance(text) + 2 * margin, 3 * metrics.height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(margin, margin + metrics.ascent()), text);
  }
  return InkBounds(image, image.rect(), qRgb(255, 255, 255), threshold).translated(-margin, -margin - metrics.ascent());
}

// `text` drawn alone in `font`, black on white, as one paragraph of the
// given direction.
inline QImage Drawn(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 2 * metrics.height(), 3 * metrics.height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.setLayoutDirection(direction);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

// The share of the pixels of two equally sized areas that look alike.
inline double Likeness(const QImage& a, const QRect& in_a, const QImage& b, const QRect& in_b);

// How alike the ink of two images is: their ink boxes laid over each other
// from the left, as far as both reach.
inline double InkLikeness(const QImage& a, const QRect& ink_a, const QImage& b, const QRect& ink_b) {
  const QSize common = ink_a.size().boundedTo(ink_b.size());
  return Likeness(a, QRect(ink_a.topLeft(), common), b, QRect(ink_b.topLeft(), common));
}

inline double Likeness(const QImage& a, const QRect& in_a, const QImage& b, const QRect& in_b) {
  if (in_a.size() != in_b.size() || in_a.isEmpty()) return 0;
  int alike = 0;
  for (int y = 0; y < in_a.height(); ++y) {
    for (int x = 0; x < in_a.width(); ++x) {
      if (!Differs(a.pixel(in_a.topLeft() + QPoint(x, y)), b.pixel(in_b.topLeft() + QPoint(x, y)))) ++alike;
    }
  }
  return static_cast<double>(alike) / (in_a.width() * in_a.height());
}

}  // namespace telvora::app::test
