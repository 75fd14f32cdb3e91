#include "app/window_controls.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/window_font.h"

namespace telvora::app {

void SetRightToLeftAlignment(QLineEdit& edit) {
  // A line edit lays its text out in the direction of the text's first
  // strong letter and aligns its leading edge by that direction too, so a
  // number or a Latin name would sit at the left. Absolute right keeps the
  // text's own direction (numbers stay left to right) and its place.
  edit.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
}

TLabel::TLabel(QWidget* parent, int left, int top, int width, int height)
    : QLabel(parent), design_right_(left + width), design_top_(top), design_height_(height) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeading | Qt::AlignTop);
  setGeometry(left, top, width, height);
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  AdjustBounds();
}

void TLabel::SetDesignRight(int right) {
  design_right_ = right;
  AdjustBounds();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TLabel::AdjustBounds() {
  const QFontMetrics metrics(font());
  // One pixel more than the advance: anti-aliased glyphs may touch it.
  const int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + 1;
  // Room above for the marks and below for the letters under the descent.
  const int room = MarkRoom(font());
  setContentsMargins(0, room, 0, 0);
  const int height = std::max(design_height_, room + metrics.height() + kRowsBelowDescent);
  setGeometry(design_right_ - width, design_top_, width, height);
}

TButton::TButton(QWidget* parent, int left, int top, int width, int height) : QPushButton(parent) {
  setAutoDefault(false);
  setGeometry(left, top, width, height);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
  // Qt's menus take an item on any button's release.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QMenu::mouseReleaseEvent(event);
}

TPanel::TPanel(QWidget* parent, int left, int top, int width, int height) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  setGeometry(left, top, width, height);
}

namespace {

// The title starts this far from the group box's left edge, with this much
// face either side of it.
constexpr int kTitleIndent = 8;
constexpr int kTitleGap = 2;

}  // namespace

TGroupBox::TGroupBox(QWidget* parent, int left, int top, int width, int height, const QString& caption)
    : QGroupBox(caption, parent) {
  setGeometry(left, top, width, height);
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const QPalette colors = palette();
  // The title's line of text, its baseline as low as the marks need.
  const int baseline = ScriptAscent(font());
  const int text_height = baseline + metrics.descent();
  // An etched frame, its top line through the middle of the title: a shadow
  // line with a light one inside it.
  const QRect frame = rect().adjusted(0, text_height / 2, -1, -1);
  painter.setPen(colors.color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(colors.color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  // The dialogs draw no mnemonic underline in titles.
  const QString caption = QString(title()).remove(QLatin1Char('&'));
  const int width = metrics.horizontalAdvance(caption);
  const int left = layoutDirection() == Qt::RightToLeft ? this->width() - kTitleIndent - width : kTitleIndent;
  painter.fillRect(QRect(left - kTitleGap, 0, width + 2 * kTitleGap, text_height + 1), colors.color(QPalette::Window));
  painter.setPen(colors.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(QPoint(left, baseline), caption);
}

}  // namespace telvora::app
