// The windows as a Persian reader sees them, checked on the pixels their
// real widgets paint offscreen: where the ink of a text lies, whether any of
// it is cut at a widget's edge, and whether something meant to be hidden
// shows.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>

#include <vector>

#include "app/vora_password_dialog.h"
#include "support/app/painted_ink.h"
#include "support/app/phone_book_fixture.h"

namespace telvora::app::test {
namespace {

std::string Cp1256(const char* utf8) { return ToCp1256(QString::fromUtf8(utf8)).value(); }

// The address's first word alone, and the same word starting an address
// far wider than the column.
constexpr char kShortAddress[] = "تهران،";
constexpr char kLongAddress[] = "تهران، خيابان آزادي، نرسيده به ميدان آزادي، کوچه بهار، پلاک 12";

// A number written with spaces and a sign: a right-to-left paragraph would
// show its groups in reverse order.
constexpr char kSpacedMobile[] = "+98 912 123 4567";

class PaintedWindows : public PhoneBookWindowTest {
 protected:
  std::vector<Contact> InitialContacts() const override {
    return {{Cp1256("علي"), Cp1256("رضايي"), "02188776655", "-", "09121234567", Cp1256(kShortAddress)},
            {Cp1256("سارا"), Cp1256("کريمي"), "", "0", "09351112233", Cp1256(kLongAddress)},
            {"Ali99", "Smith", "0311223344", "", kSpacedMobile, "Esfahan"}};
  }

  void SetUp() override {
    PhoneBookWindowTest::SetUp();
    ShowMainWindow();
  }

  // The ink of a label's caption is all there: nothing touches the label's
  // top or bottom edge, and it is as tall as the caption drawn with room.
  static void ExpectWholeCaption(QLabel* label) {
    SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
    const QImage image = Painted(label);
    const QRect ink = InkBounds(image, image.rect());
    const QRect free = FreeInk(label->text(), label->font());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.top(), 0) << "cut at the top edge";
    EXPECT_LT(ink.bottom(), image.height() - 1) << "cut at the bottom edge";
    EXPECT_EQ(ink.height(), free.height());
  }
};

TEST_F(PaintedWindows, AddressCellsHugTheRightEdgeAndKeepTheirBeginning) {
  // Neither address row is the current (highlighted) one.
  Table().Last();
  TDBGrid* grid = Form1->DBGrid1;
  const QImage image = Painted(grid->viewport());
  const QRect short_cell = grid->CellRect(0, 0);
  const QRect long_cell = grid->CellRect(1, 0);
  const QRect short_ink = InkBounds(image, short_cell);
  ASSERT_FALSE(short_ink.isEmpty());
  // Right-aligned: the ink ends at the cell's padding on the right.
  EXPECT_LE(short_cell.right() - short_ink.right(), 4) << "ink " << short_ink.left() << ".." << short_ink.right()
                                                        << " in cell " << short_cell.left() << ".."
                                                        << short_cell.right();
  EXPECT_GT(short_ink.left(), short_cell.center().x());
  // The long address shows its first word where the short one shows it.
  const int width = short_cell.right() - short_ink.left() + 1;
  const QRect short_start(short_ink.left(), short_cell.top(), width, short_cell.height());
  const QRect long_start(long_cell.right() - width + 1, long_cell.top(), width, long_cell.height());
  EXPECT_GT(Likeness(image, short_start, image, long_start), 0.97);
}

TEST_F(PaintedWindows, NumbersKeepTheirOrderInsideTheirCells) {
  TDBGrid* grid = Form1->DBGrid1;
  ASSERT_EQ(grid->CurrentRow(), 0);
  const QImage image = Painted(grid->viewport());
  const QRect cell = grid->CellRect(2, 1);
  const QRect ink = InkBounds(image, cell);
  ASSERT_FALSE(ink.isEmpty());
  const QString number = QString::fromUtf8(kSpacedMobile);
  const QImage left_to_right = Drawn(number, grid->font(), Qt::LeftToRight);
  const QImage right_to_left = Drawn(number, grid->font(), Qt::RightToLeft);
  const double as_written = InkLikeness(image, ink, left_to_right, InkBounds(left_to_right, left_to_right.rect()));
  const double reversed = InkLikeness(image, ink, right_to_left, InkBounds(right_to_left, right_to_left.rect()));
  EXPECT_GT(as_written, 0.95);
  EXPECT_GT(as_written, reversed);
}

TEST_F(PaintedWindows, EditBoxesShowTheirTextAtTheRight) {
  // Ali99: a Latin name in the right-to-left name box, and the numbers.
  Table().Last();
  for (TDBEdit* edit : {Form1->DBEdit1, Form1->DBEdit2, Form1->DBEdit3}) {
    SCOPED_TRACE(edit->objectName().toStdString() + " " + edit->text().toStdString());
    const QImage image = Painted(edit);
    // Inside the box's frame.
    const QRect inside = image.rect().adjusted(3, 3, -3, -3);
    const QRect ink = InkBounds(image, inside);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(inside.right() - ink.right(), 3);
    EXPECT_GT(ink.left(), inside.left() + 3);
  }
}

TEST_F(PaintedWindows, TheHiddenLabel4ShowsNothingAfterADial) {
  ModalScript script;
  // The dial opens the call-wait dialog modally: clicked from the event
  // loop, so that the script's next step can close it.
  script.Dialog(SelectNumberForm,
                [](QWidget*) { QTimer::singleShot(0, SelectNumberForm->Button1, &QAbstractButton::click); })
      .Dialog(CallWait, [](QWidget*) {
        CallWait->TimerDisp->stop();
        CallWait->Button3->click();
      });
  Form1->Button5->click();
  ASSERT_TRUE(script.Done());
  ASSERT_EQ(SelectNumberForm->Label4->text(), QString("02188776655"));

  SelectNumberForm->show();
  const QImage image = Painted(SelectNumberForm);
  // Label4's defined rows between the Cancel and Dial buttons, where
  // nothing but the panel lies.
  const QRect cancel(SelectNumberForm->Button2->mapTo(SelectNumberForm, QPoint(0, 0)),
                     SelectNumberForm->Button2->size());
  const QRect dial(SelectNumberForm->Button1->mapTo(SelectNumberForm, QPoint(0, 0)),
                   SelectNumberForm->Button1->size());
  const QRect gap(QPoint(cancel.right() + 1, 114), QPoint(dial.left() - 1, 114 + 13 - 1));
  ASSERT_GT(gap.width(), 0);
  const QRgb panel = SelectNumberForm->Panel1->palette().color(QPalette::Window).rgb();
  EXPECT_TRUE(InkBounds(image, gap, panel).isEmpty());
  SelectNumberForm->hide();
}

TEST_F(PaintedWindows, TheMaddaOfAlefIsNotCutAtTheTopOfLabels) {
  // The captions this test looks at stand higher than the same captions
  // without the madda.
  const QString address = Form1->Label6->text();
  ASSERT_TRUE(address.contains(QChar(0x0622)));
  ASSERT_LT(FreeInk(address, Form1->Label6->font()).top(),
            FreeInk(QString(address).replace(QChar(0x0622), QChar(0x0627)), Form1->Label6->font()).top());

  ExpectWholeCaption(Form1->Label6);
  ExpectWholeCaption(CallWait->Label5);

  // The grid's Address title.
  TDBGrid* grid = Form1->DBGrid1;
  const QImage image = Painted(grid->viewport());
  const QRect title = grid->CellRect(-1, 0);
  const QRect ink = InkBounds(image, title);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.top(), title.top());
  EXPECT_EQ(ink.height(), FreeInk(grid->Column(0).Title, grid->font()).height());

  // The delete question's box: its text, and its buttons' captions inside
  // the buttons with a margin and joined as the plain word is.
  ModalScript script;
  script.Then("the delete question", [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
              [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                auto* text = box->findChild<QLabel*>("qt_msgbox_label");
                ASSERT_NE(text, nullptr);
                ExpectWholeCaption(text);
                box->button(QMessageBox::No)->click();
              });
  Form1->Button4->click();
  ASSERT_TRUE(script.Done());
}

TEST_F(PaintedWindows, MessageBoxButtonCaptionsLieInsideTheButtonsAndStayJoined) {
  ModalScript script;
  script.Then("the delete question", [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
              [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_EQ(box->buttons().size(), 3);
                for (QAbstractButton* button : box->buttons()) {
                  SCOPED_TRACE(button->text().toStdString());
                  const QImage image = Painted(button);
                  // Inside the button's bevel.
                  const QRect face = image.rect().adjusted(3, 3, -3, -3);
                  const QRect ink = InkBounds(image, face, kCoreInkThreshold);
                  ASSERT_FALSE(ink.isEmpty());
                  EXPECT_GE(ink.left() - face.left(), 3) << "touches the left edge";
                  EXPECT_GE(face.right() - ink.right(), 3) << "touches the right edge";
                  // The caption drawn as one plain word: no underline under
                  // a letter, no letter cut off from its neighbours.
                  QString plain = button->text();
                  plain.remove('&');
                  const QRect free = FreeInk(plain, button->font(), kCoreInkThreshold);
                  EXPECT_NEAR(ink.width(), free.width(), 1);
                  EXPECT_NEAR(ink.height(), free.height(), 1);
                }
                box->button(QMessageBox::No)->click();
              });
  Form1->Button4->click();
  ASSERT_TRUE(script.Done());
}

TEST(PaintedPasswordDialog, TheFrameLineRunsThroughTheTitleAboveTheEditBox) {
  App();
  TVoraPasswordDialog dialog(nullptr, {});
  dialog.show();
  QGroupBox* group = dialog.GroupBox1;
  const QImage image = Painted(group);
  // The frame's top line, looked for on the right, away from the title.
  const int x = image.width() - 10;
  const QRgb background = BackgroundOf(image, image.rect());
  int line = -1;
  for (int y = 0; y < dialog.Edit->y() && line < 0; ++y) {
    if (Differs(image.pixel(x, y), background)) line = y;
  }
  ASSERT_GE(line, 0) << "no frame line above the edit box";
  // As the dialog's window system draws a group box: the line through the
  // middle of the title, the edit box well below it.
  const int title_height = QFontMetrics(group->font()).height();
  EXPECT_LE(line, title_height / 2 + 1);
  EXPECT_GE(dialog.Edit->y() - line, title_height / 2 + 4);
  // Nothing between the title's line of text and the edit box.
  const QRect above_edit(dialog.Edit->x(), title_height + 2, dialog.Edit->width(), dialog.Edit->y() - title_height - 2);
  ASSERT_GT(above_edit.height(), 0);
  const QRect between = InkBounds(image, above_edit, background);
  EXPECT_TRUE(between.isEmpty()) << "ink at " << between.x() << "," << between.y() << " " << between.width() << "x"
                                 << between.height() << ", line at " << line;
}

}  // namespace
}  // namespace telvora::app::test
