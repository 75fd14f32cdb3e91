#include "app/message_box.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include "app/cp1256_text.h"
#include "app/window_font.h"

namespace telvora::app {

namespace {

// Qt's name for the label that shows a message box's text.
constexpr char kMessageLabelName[] = "qt_msgbox_label";

int Run(QWidget* parent, QMessageBox::Icon icon, std::string_view text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton escape) {
  QMessageBox box(icon, kApplicationTitle, ScreenText(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  // Room above the text for the madda of "آيا". A selectable text is drawn
  // by a text document clipped at the label's margins, which would cut the
  // madda off again; the system's boxes do not select text either.
  if (auto* label = box.findChild<QLabel*>(kMessageLabelName)) {
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setContentsMargins(0, MarkRoom(label->font()), 0, kRowsBelowDescent);
  }
  // The translated captions mark a mnemonic inside a Persian word ("&بله");
  // its underline splits the word's joined letters. The boxes of the
  // windows' system have none.
  for (QAbstractButton* button : box.buttons()) button->setText(button->text().remove(QLatin1Char('&')));
  box.setEscapeButton(escape);
  return box.exec();
}

}  // namespace

void ShowMessage(QWidget* parent, std::string_view text) {
  Run(parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

TConfirmAnswer AskYesNoCancel(QWidget* parent, std::string_view text) {
  const int answer = Run(parent, QMessageBox::Question, text,
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) return TConfirmAnswer::caYes;
  if (answer == QMessageBox::No) return TConfirmAnswer::caNo;
  return TConfirmAnswer::caCancel;
}

bool AskOkCancel(QWidget* parent, std::string_view text) {
  return Run(parent, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void ShowErrorMessage(QWidget* parent, std::string_view text) {
  Run(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace telvora::app
