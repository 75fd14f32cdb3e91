// The number selection dialog: which numbers it offers, the message and
// immediate close when none is dialable, the numbers shown, the number it
// dials (a checked but disabled choice included) and how it hands the
// number to the call-wait dialog.

#include <memory>
#include <optional>
#include <string>

#include "app/call_wait.h"
#include "app/select_number_form.h"
#include "support/app/app_test_support.h"
#include "support/telephony/tel_phone_fixture.h"

namespace telvora::app::test {
namespace {

using Number = std::optional<std::string>;

// Only a present value that is exactly "-" or exactly "0" is refused. Null, empty, "00", "-1",
// "0-" and " 0" all count as dialable, so the check neither trims the text nor looks at prefixes.
TEST(DialableNumber, OnlyTheExactTextsDashAndZeroAreRefused) {
  struct Row {
    Number value;
    bool dialable;
  };
  const Row rows[] = {
      {std::nullopt, true}, {"-", false}, {"0", false},   {"", true},     {"00", true},
      {"-1", true},         {"0-", true}, {" 0", true},  {"02188776655", true},
  };
  for (const Row& row : rows) {
    // A failing row is labelled with its value in quotes, or with null for nullopt.
    EXPECT_EQ(IsDialableNumber(row.value), row.dialable) << (row.value ? "'" + *row.value + "'" : "null");
  }
}

class NumberSelectionDialog : public telephony::test::TelPhoneFixture {
 protected:
  // App() is called once for the whole suite, before any SetUp builds a widget.
  static void SetUpTestSuite() { App(); }

  void SetUp() override {
    TelPhoneFixture::SetUp();
    // The call-wait dialog is built first, because the select form is constructed with a reference
    // to it, as well as to phone_ and contact_.
    call_wait_ = std::make_unique<TCallWait>(nullptr, *phone_);
    call_wait_->SetCountdownPeriod(20);
    select_ = std::make_unique<TSelectNumberForm>(nullptr, *phone_, contact_, *call_wait_);
  }

  // TimerDisp is stopped before anything is destroyed. select_ is reset before call_wait_ because
  // the form holds a reference to the call-wait dialog.
  void TearDown() override {
    call_wait_->TimerDisp->stop();
    select_.reset();
    call_wait_.reset();
    TelPhoneFixture::TearDown();
  }

  // The form reads this object, so a Set before show() changes what that showing offers.
  ContactNumbers contact_;
  std::unique_ptr<TCallWait> call_wait_;
  std::unique_ptr<TSelectNumberForm> select_;
};

// Each choice is enabled exactly when its number is dialable. Row two ("-", "0", null) leaves only
// RadioButton3 enabled, and row four (all null) enables all three, because null counts as
// dialable.
TEST_F(NumberSelectionDialog, OffersTheDialableNumbersAtEachShowing) {
  struct Row {
    Number tel1, tel2, mobile;
    bool radio1, radio2, radio3;
  };
  const Row rows[] = {
      {"5551234", "5554321", "09121234567", true, true, true},
      {"-", "0", std::nullopt, false, false, true},
      {"0", "5554321", "-", false, true, false},
      {std::nullopt, std::nullopt, std::nullopt, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tel1.value_or("null") + " " + row.tel2.value_or("null") + " " + row.mobile.value_or("null"));
    contact_.Set(row.tel1, row.tel2, row.mobile);
    // The same form is reused across rows, so show() must re-evaluate the numbers on every
    // showing; the hide() at the end of the loop lets the next show run afresh.
    select_->show();
    EXPECT_EQ(select_->RadioButton1->isEnabled(), row.radio1);
    EXPECT_EQ(select_->RadioButton2->isEnabled(), row.radio2);
    EXPECT_EQ(select_->RadioButton3->isEnabled(), row.radio3);
    EXPECT_TRUE(select_->Button1->isEnabled());
    EXPECT_EQ(select_->Label1->text(), FromCp1256(row.tel1.value_or("")));
    EXPECT_EQ(select_->Label2->text(), FromCp1256(row.tel2.value_or("")));
    EXPECT_EQ(select_->Label3->text(), FromCp1256(row.mobile.value_or("")));
    // The check mark is not moved, even onto an enabled choice.
    EXPECT_TRUE(select_->RadioButton1->isChecked());
    select_->hide();
  }
}

// With all three numbers refused, the script answers the message box that show() raises modally.
// Dial ends up disabled, and the dialog rejects itself after the box closes, so its closing is
// awaited rather than checked at once.
TEST_F(NumberSelectionDialog, NoDialableNumberShowsTheMessageAndCloses) {
  contact_.Set("-", "0", "-");
  ModalScript script;
  script.MessageBox();
  select_->show();
  ASSERT_TRUE(script.Done());
  ASSERT_EQ(script.Messages().size(), 1u);
  // Both texts are converted to code page 1256, so they are compared as the stored bytes.
  EXPECT_EQ(ToCp1256(script.Messages()[0]), ToCp1256(QString::fromUtf8("هيچ شماره فعالي براي شماره گيري وجود ندارد")));
  EXPECT_FALSE(select_->Button1->isEnabled());
  // The numbers are shown all the same, and the dialog ends right after.
  EXPECT_EQ(select_->Label1->text(), QString("-"));
  EXPECT_EQ(select_->Label2->text(), QString("0"));
  EXPECT_TRUE(WaitUntil([&] { return !select_->isVisible(); }));
  EXPECT_EQ(select_->result(), QDialog::Rejected);
}

// Focus is put on each choice in turn before Return is pressed, so every choice's own Enter
// handling is checked.
TEST_F(NumberSelectionDialog, EnterOnAChoiceMovesTheFocusToDial) {
  contact_.Set("5551234", "5554321", "09121234567");
  ASSERT_TRUE(ShowActive(select_.get()));
  for (QRadioButton* radio : {select_->RadioButton1, select_->RadioButton2, select_->RadioButton3}) {
    radio->setFocus();
    QTest::keyClick(radio, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), select_->Button1) << radio->objectName().toStdString();
  }
  select_->hide();
}

TEST_F(NumberSelectionDialog, DialHidesItselfAndTheCallWaitDialogShowsTheNumber) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  contact_.Set("5551234", "5554321", "09121234567");
  select_->RadioButton3->setChecked(true);
  select_->show();

  QString shown_number;
  bool select_visible = true;
  ModalScript script;
  // This runs while the call-wait dialog is modal. It records what the dialog displays and whether
  // the select form was still visible, then stops the countdown and closes the dialog with
  // Button3.
  script.Dialog(call_wait_.get(), [&](QWidget*) {
    shown_number = call_wait_->LBTel->text();
    select_visible = select_->isVisible();
    call_wait_->TimerDisp->stop();
    call_wait_->Button3->click();
  });
  select_->Button1->click();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(shown_number, QString("09121234567"));
  EXPECT_FALSE(select_visible);
  EXPECT_FALSE(select_->isVisible());
  EXPECT_EQ(select_->ChosenNumber(), "09121234567");
  // The chosen number and Label4 outlive the dialog.
  EXPECT_EQ(select_->Label4->text(), QString("09121234567"));
  // The fixture's first line logged the dial.
  EXPECT_FALSE(labs_[0]->Log().empty());
}

// The disabled but still checked RadioButton1 holds "-", and that is the number dialed.
TEST_F(NumberSelectionDialog, ACheckedChoiceDialsEvenWhenDisabledAndAFailedDialStillOpensCallWait) {
  // The line is not active, so the dial fails with the component's text.
  contact_.Set("-", "5554321", "");
  select_->show();
  ASSERT_FALSE(select_->RadioButton1->isEnabled());
  ASSERT_TRUE(select_->RadioButton1->isChecked());

  bool select_visible = false;
  ModalScript script;
  // The order is the failure message first, then the call-wait dialog.
  script.MessageBox().Dialog(call_wait_.get(), [&](QWidget*) {
    select_visible = select_->isVisible();
    call_wait_->TimerDisp->stop();
    call_wait_->Button3->click();
  });
  select_->Button1->click();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(select_->ChosenNumber(), "-");
  EXPECT_EQ(select_->Label4->text(), QString("-"));
  ASSERT_EQ(script.Messages().size(), 1u);
  std::string text;
  phone_->GetResultText(phone_->DialNumber("-", 0), text);
  EXPECT_EQ(ToCp1256(script.Messages()[0]), "\xCE\xD8\xC7:" + text);
  // After a failed dial the dialog stays visible under the call-wait one.
  EXPECT_TRUE(select_visible);
  EXPECT_FALSE(select_->isVisible());
}

}  // namespace
}  // namespace telvora::app::test
