// Persian letters on screen: code page 1256 has no Persian yeh, so the
// table and the fixed texts hold the Arabic yeh (0xED); the windows show it
// as the Persian yeh, and give the same bytes back to the table, its
// filters and the fixed texts' comparisons.

#include <QMenu>

#include "support/app/phone_book_fixture.h"

namespace telvora::app::test {
namespace {

constexpr char16_t kArabicYeh = u'\u064A';
constexpr char16_t kPersianYeh = u'\u06CC';

std::string Cp1256(const char* utf8) { return ToCp1256(QString::fromUtf8(utf8)).value(); }

class PersianLetters : public PhoneBookWindowTest {
 protected:
  std::vector<Contact> InitialContacts() const override {
    return {{Cp1256("علي"), Cp1256("رضايي"), "0211", "", "", Cp1256("کوچه ياس")},
            {Cp1256("عليرضا"), Cp1256("کريمي"), "0212", "", "", ""},
            {Cp1256("سارا"), Cp1256("يزدي"), "0213", "", "", ""}};
  }

  void SetUp() override {
    PhoneBookWindowTest::SetUp();
    ShowMainWindow();
    App().Keyboard().SetPersian(false);
  }

  std::vector<QString> ShownNames() const {
    std::vector<QString> names;
    for (int row = 0; row < Form1->DBGrid1->DataRowCount(); ++row) names.push_back(Form1->DBGrid1->CellText(row, 5));
    return names;
  }
};

TEST_F(PersianLetters, TheTableIsShownWithThePersianYehAndStoredWithTheArabicOne) {
  // The stored bytes hold 0xED, and keheh as stored.
  ASSERT_EQ(StoredContacts(dir_.path())[0].name, "\xDA\xE1\xED");
  EXPECT_EQ(Form1->DBGrid1->CellText(0, 5), Shown("علي"));
  EXPECT_EQ(Form1->DBGrid1->CellText(0, 4), Shown("رضايي"));
  EXPECT_EQ(Form1->DBGrid1->CellText(0, 0), Shown("کوچه ياس"));
  EXPECT_EQ(Form1->DBEdit1->text(), Shown("علي"));
  EXPECT_FALSE(Form1->DBEdit2->text().contains(QChar(kArabicYeh)));

  // The address menu shows the address the same way.
  Form1->POPHint->popup(QPoint(0, 0));
  EXPECT_EQ(Form1->N2->text(), Shown("کوچه ياس"));
  Form1->POPHint->close();

  // An edit typed with the Persian yeh is stored with the Arabic one.
  Form1->DBEdit1->setFocus();
  Form1->DBEdit1->selectAll();
  Type(Form1->DBEdit1, QString::fromUtf8("علی"));
  Form1->Button2->click();
  EXPECT_EQ(StoredContacts(dir_.path())[0].name, "\xDA\xE1\xED");
}

TEST_F(PersianLetters, FixedTextsAreShownThroughTheSameMappingAndKeepTheirBytes) {
  struct Case {
    QWidget* control;
    QString shown;
    const char* fixed;  // the text as the window defines it
  };
  const Case cases[] = {
      {Form1->Label2, Form1->Label2->text(), "نام خانوادگي :"},
      {Form1->Button4, Form1->Button4->text(), "حذف"},
      {Form1->Button5, Form1->Button5->text(), "شماره گيري"},
      {SelectNumberForm->RadioButton3, SelectNumberForm->RadioButton3->text(), "شماره موبايل :"},
      {CallWait->Label1, CallWait->Label1->text(), "لطفا گوشي تلفن را برداريد.ارتباط تا"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    EXPECT_EQ(c.shown, Shown(c.fixed));
    EXPECT_EQ(ToCp1256(c.shown), ToCp1256(QString::fromUtf8(c.fixed)));
  }
  EXPECT_EQ(Form1->DBGrid1->Column(4).Title, Shown("نام خانوادگي"));
}

TEST_F(PersianLetters, SearchTextsWithEitherYehFindTheSameContacts) {
  Form1->CheckBox1->click();
  ASSERT_TRUE(Form1->Panel2->isEnabled());
  Form1->ComboBox1->setCurrentIndex(0);
  const std::vector<QString> alis = {Shown("علي"), Shown("عليرضا")};
  for (const char16_t yeh : {kArabicYeh, kPersianYeh}) {
    SCOPED_TRACE(static_cast<int>(yeh));
    Form1->Edit1->clear();
    Form1->Edit1->setFocus();
    Type(Form1->Edit1, QString::fromUtf8("عل") + QChar(yeh));
    EXPECT_EQ(Table().Filter(), "name='" + Cp1256("علي") + "*'");
    EXPECT_EQ(ShownNames(), alis);
    // The search box shows what it searches for.
    EXPECT_EQ(Form1->Edit1->text(), Shown("علي"));
  }
}

}  // namespace
}  // namespace telvora::app::test
