// The phone book's sessions ask the user for a missing table password with
// the password dialog: OK with the right password added opens the table;
// Cancel leaves the engine's refusal.

#include <memory>
#include <string>

#include "app/vora_password_dialog.h"
#include "support/app/app_test_support.h"
#include "support/dataset/contacts_table.h"

namespace telvora::app::test {
namespace {

// Each test starts from one contact in a table created with the password "secret", so opening it
// needs the password the dialog supplies.
class SessionPasswordPrompt : public dataset::test::ContactsTest {
 protected:
  // App() is called once before any test of the suite, so what it builds is in place before Open
  // brings up the password dialog.
  static void SetUpTestSuite() { App(); }

  void SetUp() override {
    dataset::test::CreateContacts(dir_.path(), {{"Ali", "Rezaei", "021"}}, "secret");
    App().Keyboard().SetPersian(false);
  }

  void TearDown() override {
    // Passwords live in the shared session; removing them first keeps a password added by one test
    // from opening the table for the next test without the dialog.
    dataset::Session().RemoveAllPasswords();
    ContactsTest::TearDown();
    EXPECT_TABLE_SOUND(TablePath());
  }
};

TEST_F(SessionPasswordPrompt, TheDialogAddsThePasswordAndTheTableOpens) {
  auto table = MakeTable();
  ModalScript script;
  script.Then("password dialog", [](QWidget* w) { return dynamic_cast<TVoraPasswordDialog*>(w) != nullptr; },
              [](QWidget* w) {
                auto* dialog = dynamic_cast<TVoraPasswordDialog*>(w);
                dialog->Edit->setText("secret");
                // Add puts the typed password into the session before OK ends the dialog and lets
                // Open go on.
                dialog->AddButton->click();
                dialog->OKButton->click();
              });
  table->Open();
  EXPECT_TRUE(script.Done());
  ASSERT_TRUE(table->Active());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Ali");
}

TEST_F(SessionPasswordPrompt, CancelLeavesTheEnginesRefusal) {
  auto table = MakeTable();
  ModalScript script;
  script.Then("password dialog", [](QWidget* w) { return dynamic_cast<TVoraPasswordDialog*>(w) != nullptr; },
              [](QWidget* w) { dynamic_cast<TVoraPasswordDialog*>(w)->CancelButton->click(); });
  // With no password added, Open throws and the table stays closed.
  EXPECT_THROW(table->Open(), std::exception);
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(table->Active());
}

}  // namespace
}  // namespace telvora::app::test
