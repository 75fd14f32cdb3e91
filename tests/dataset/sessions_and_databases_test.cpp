// Sessions and databases: their refusals and messages, the default session
// and temporary databases that table components open by folder, use counts,
// settings handed to the engine, automatic session names and table
// passwords.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dataset/vora_database.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "support/dataset/contacts_table.h"

namespace telvora::dataset::test {
namespace {

// One case: a label that becomes the test name suffix, an operation given the temporary folder,
// and the exact EDatabaseError text it must raise.
struct MessageCase {
  const char* label;
  std::function<void(const std::string& folder)> op;
  const char* expected_message;
};

class SessionMessages : public ContactsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SessionMessages, FailWithTheirMessage) {
  const MessageCase& c = GetParam();
  // Stays empty if op raises nothing, and no case expects an empty message, so a missing error
  // fails the check.
  std::string message;
  try {
    // Only EDatabaseError is caught; any other exception escapes and fails the test.
    c.op(dir_.path().string());
  } catch (const EDatabaseError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, c.expected_message);
}

// A placed database on the folder, connected.
std::unique_ptr<TVoraDatabase> PlacedDatabase(const std::string& folder, const std::string& name = "Contacts") {
  auto db = std::make_unique<TVoraDatabase>(nullptr);
  // The name is registered in the session. A second database with the same name, in any case, is
  // refused, as DuplicateDatabaseName shows.
  db->SetDatabaseName(name);
  db->SetDirectory(folder);
  // The database is connected from here on, so settings that need a closed database are refused on
  // it.
  db->Open();
  return db;
}

// The label of each case is used as the generated test name.
INSTANTIATE_TEST_SUITE_P(
    Messages, SessionMessages,
    ::testing::Values(
        MessageCase{"RemotePropertyOnActiveSession",
                    [](const std::string&) {
                      // The default session is made active first, so the remote setting that
                      // follows is refused.
                      Session().SetActive(true);
                      Session().SetRemoteHost("server");
                    },
                    "Cannot perform this operation on an active session."},
        MessageCase{"RenamingAnAutoSession",
                    [](const std::string&) {
                      platform::TComponent owner(nullptr);
                      auto* s = new TVoraSession(&owner);
                      s->SetName("Mine");
                      // The session now carries a generated name, which may no longer be set by
                      // hand.
                      s->SetAutoSessionName(true);
                      s->SetSessionName("Other");
                    },
                    "Cannot perform this operation on the active auto-session."},
        MessageCase{"DuplicateSessionNameInAnotherCase",
                    [](const std::string&) {
                      TVoraSession s(nullptr);
                      // Session names match ignoring case, so "default" clashes with an existing
                      // session.
                      s.SetSessionName("default");
                    },
                    "Session name default already exists."},
        MessageCase{"UnknownSessionName", [](const std::string&) { Sessions().GetSession("Nope"); },
                    "Session name Nope is not valid."},
        MessageCase{"TableOfAnUnknownSession",
                    [](const std::string& folder) {
                      TVoraTable table(nullptr);
                      table.SetDatabaseName(folder);
                      table.SetTableName(kContacts);
                      table.SetSessionName("Nope");
                      // The unknown session name is only checked when the table opens.
                      table.Open();
                    },
                    "Session name Nope is not valid."},
        MessageCase{"ActivatingWithoutName",
                    [](const std::string&) {
                      TVoraSession s(nullptr);
                      // A session with no name cannot be activated.
                      s.SetActive(true);
                    },
                    "Session name is missing."},
        MessageCase{"AutoNamingBesideAnotherSession",
                    [](const std::string&) {
                      platform::TComponent owner(nullptr);
                      new TVoraSession(&owner);
                      auto* second = new TVoraSession(&owner);
                      // The owner already holds another session, so this one cannot become the
                      // auto-session.
                      second->SetAutoSessionName(true);
                    },
                    "The active auto-session can be the only active session."},
        MessageCase{"SecondAutoSessionOnAnOwner",
                    [](const std::string&) {
                      platform::TComponent owner(nullptr);
                      auto* first = new TVoraSession(&owner);
                      first->SetAutoSessionName(true);
                      // Once an owner has an auto-session, creating another session on it is
                      // refused at construction.
                      new TVoraSession(&owner);
                    },
                    "This auto-session already exists."},
        MessageCase{"PlacedDatabaseWithoutName",
                    [](const std::string&) {
                      TVoraDatabase db(nullptr);
                      // A placed database needs a name before it can open.
                      db.Open();
                    },
                    "Database name is missing."},
        MessageCase{"PathNameForAPlacedDatabase",
                    [](const std::string&) {
                      TVoraDatabase db(nullptr);
                      // A path is not accepted as a placed database's name; the message shows it
                      // with forward slashes.
                      db.SetDatabaseName("C:\\Data");
                    },
                    "Database name C:/Data is not valid."},
        MessageCase{"DuplicateDatabaseName",
                    [](const std::string& folder) {
                      auto first = PlacedDatabase(folder);
                      TVoraDatabase second(nullptr);
                      // Database names also match ignoring case, so "contacts" clashes with the
                      // open "Contacts".
                      second.SetDatabaseName("contacts");
                    },
                    "Database name contacts already exists."},
        MessageCase{"ChangingAConnectedDatabase",
                    [](const std::string& folder) { PlacedDatabase(folder)->SetDirectory("/tmp"); },
                    "Cannot perform this operation on an open database."},
        MessageCase{"TransactionOnAClosedDatabase",
                    [](const std::string&) {
                      TVoraDatabase db(nullptr);
                      db.SetDatabaseName("Contacts");
                      // A transaction needs a connected database.
                      db.StartTransaction();
                    },
                    "Cannot perform this operation on a closed database."},
        MessageCase{"CommitWithoutTransaction", [](const std::string& folder) { PlacedDatabase(folder)->Commit(); },
                    "Database Contacts has no active transaction."},
        MessageCase{"RollbackWithoutTransaction",
                    [](const std::string& folder) { PlacedDatabase(folder)->Rollback(); },
                    "Database Contacts has no active transaction."},
        MessageCase{"SecondTransaction",
                    [](const std::string& folder) {
                      auto db = PlacedDatabase(folder);
                      db->StartTransaction();
                      // Only one transaction at a time: the second start is refused while the
                      // first is active.
                      db->StartTransaction();
                    },
                    "Database Contacts already has an active transaction."}),
    [](const ::testing::TestParamInfo<MessageCase>& p) { return std::string(p.param.label); });

class Databases : public ContactsTest {
 protected:
  // Each Databases test starts with a one-row contacts table in the folder.
  void SetUp() override { CreateContacts(dir_.path(), {{"Ali", "Karimi", "111"}}); }
};

TEST_F(Databases, TablesOfOneFolderShareOneTemporaryDatabase) {
  auto first = MakeTable();
  auto second = MakeTable();
  first->Open();
  second->Open();
  // Both tables name the folder and not a placed database, so Open found or created a database for
  // it.
  TVoraDatabase* db = first->Database();
  ASSERT_NE(db, nullptr);
  // The second table reused the first one's database rather than creating another.
  EXPECT_EQ(second->Database(), db);
  EXPECT_TRUE(db->Temporary());
  EXPECT_EQ(db->Session(), &Session());
  EXPECT_EQ(db->Directory(), dir_.path().string());
  // Each open table adds one use and one dataset.
  EXPECT_EQ(db->UseCount(), 2);
  EXPECT_EQ(db->DataSetCount(), 2);
  first->Close();
  // Closing a table drops both counts by one.
  EXPECT_EQ(db->UseCount(), 1);
  second->Close();
  // KeepConnections: the database stays connected without users.
  EXPECT_EQ(db->UseCount(), 0);
  EXPECT_TRUE(db->Connected());
  // The database is still listed in the session after its last table closed.
  EXPECT_EQ(Session().DatabaseCount(), 1);
}

TEST_F(Databases, WithoutKeepConnectionsTheLastUserFreesTheTemporaryDatabase) {
  // Session() is shared between tests, so the setting is put back at the end.
  Session().SetKeepConnections(false);
  auto table = MakeTable();
  table->Open();
  EXPECT_EQ(Session().DatabaseCount(), 1);
  table->Close();
  // The last Close freed the temporary database.
  EXPECT_EQ(Session().DatabaseCount(), 0);
  Session().SetKeepConnections(true);
}

TEST_F(Databases, ClosingADatabaseClosesItsTables) {
  auto db = PlacedDatabase(dir_.path().string());
  TVoraTable table(nullptr);
  table.SetDatabaseName("Contacts");
  table.SetTableName(kContacts);
  table.Open();
  // The name "Contacts" resolves to the placed database, so no temporary one is made.
  EXPECT_EQ(table.Database(), db.get());
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Ali");
  // Closing the database closes its tables and detaches them.
  db->Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
  EXPECT_EQ(db->DataSetCount(), 0);
}

TEST_F(Databases, DeactivatingTheSessionFreesTemporaryDatabasesAndClosesTables) {
  auto table = MakeTable();
  table->Open();
  // Deactivating frees the temporary databases, closes their tables and leaves no current engine
  // session.
  Session().SetActive(false);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(Session().DatabaseCount(), 0);
  EXPECT_EQ(Sessions().CurrentEngineSession(), nullptr);
  // Opening a table brings the default session back on demand.
  table->Open();
  EXPECT_TRUE(Session().Active());
}

// A second session's table stays open when the default session is
// deactivated, but the stopped engine serves it no more: every use fails
// with 10758 and only closing works. The default session starts the engine
// again when it is next used.
TEST_F(Databases, DeactivatingTheDefaultSessionStopsTheEngine) {
  TVoraSession other(nullptr);
  other.SetSessionName("Other");
  // The table goes through the second session, so the default one can be stopped while it stays
  // open.
  auto table = MakeTable();
  table->SetSessionName("Other");
  table->Open();
  // Opening a table of the other session also started the default one.
  ASSERT_TRUE(Session().Active());
  Session().SetActive(false);
  ASSERT_TRUE(table->Active());
  ASSERT_TRUE(other.Active());
  struct Case {
    const char* what;
    std::function<void()> op;
  };
  // The cases reach the engine by different routes: the open table's cursor, a new table on the
  // already connected database, and a new database.
  const Case cases[] = {
      {"refresh", [&] { table->Refresh(); }},
      {"record count", [&] { table->RecordCount(); }},
      {"edit", [&] { table->Edit(); }},
      {"locate", [&] { table->Locate("Tel1", TVariant{"111"}, {}); }},
      {"another table of the connected database",
       [&] {
         auto second = MakeTable();
         second->SetSessionName("Other");
         second->Open();
       }},
      {"another folder", [&] { other.OpenDatabase((dir_ / "sub").string(), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int code = 0;
    try {
      c.op();
    } catch (const std::exception& e) {
      // With no exception, code stays 0 and the check fails.
      code = storage::EngineErrorCodeOf(e);
    }
    EXPECT_EQ(code, storage::VORA_NOTINITIALIZED);
  }
  // The failures leave the table browsing, and closing still works.
  EXPECT_EQ(table->State(), TDataSetState::Browsing);
  EXPECT_NO_THROW(table->Close());

  auto again = MakeTable();
  again->Open();
  EXPECT_TRUE(Session().Active());
  // The restarted default session serves the folder's data again.
  EXPECT_EQ(again->FieldByName("Name").AsString(), "Ali");
  // The other session serves again once it has started anew.
  other.SetActive(false);
  table->Open();
  // Deactivating Other lets this Open start it anew against the restarted engine.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Ali");
}

TEST_F(Databases, MemoryDatabaseHasNoDirectory) {
  // The name "memory" gives a temporary database with no folder.
  TVoraDatabase& db = Session().OpenDatabase("memory", nullptr);
  EXPECT_TRUE(db.Temporary());
  EXPECT_EQ(db.Directory(), "");
  EXPECT_EQ(db.Handle()->path(), "");
  // The database obtained from OpenDatabase is closed again through the session.
  Session().CloseDatabase(db);
}

TEST_F(Databases, FieldDefinitionsOfAClosedTableReleaseTheirDatabase) {
  Session().SetKeepConnections(false);
  auto table = MakeTable();
  // Reading the field definitions of a closed table connects only for the read. With
  // KeepConnections off the database is freed again at once.
  const auto& defs = table->FieldDefs();
  ASSERT_EQ(defs.size(), 4u);
  // The fourth column of the contacts table is Tel1.
  EXPECT_EQ(defs[3].Name, "Tel1");
  EXPECT_EQ(Session().DatabaseCount(), 0);
  // The closed table keeps no database once its definitions are read.
  EXPECT_EQ(table->Database(), nullptr);
  Session().SetKeepConnections(true);
}

TEST(SessionSettings, ReachTheEngineSessionAndIgnoreTooManyProgressSteps) {
  TVoraSession s(nullptr);
  s.SetSessionName("Settings");
  s.SetLockRetryCount(3);
  s.SetLockProtocol(TLockProtocol::lpOptimistic);
  // 101 steps is more than allowed, so the call is ignored and ProgressSteps stays at 20.
  s.SetProgressSteps(101);
  EXPECT_EQ(s.ProgressSteps(), 20);
  // Settings made before activation are handed to the engine session when it is created.
  s.SetActive(true);
  ASSERT_NE(s.EngineSession(), nullptr);
  // Each session gets its own engine session.
  EXPECT_NE(s.EngineSession(), Session().EngineSession());
  EXPECT_EQ(s.EngineSession()->TableSettings().LockRetryCount, 3u);
  EXPECT_EQ(s.EngineSession()->LockProtocol(), TLockProtocol::lpOptimistic);
  // The data buffer size is not set here and comes from the class constant.
  EXPECT_EQ(s.EngineSession()->TableSettings().DataBufferBytes, TVoraSession::kDataBufferBytes);
  s.SetLockWaitTime(7);
  s.SetProgressSteps(50);
  // Settings changed while active reach the engine session at once.
  EXPECT_EQ(s.EngineSession()->TableSettings().LockWaitTime, 7u);
  EXPECT_EQ(s.EngineSession()->ProgressSteps(), 50);
  // Activating another session started the default one first.
  EXPECT_TRUE(Session().Active());
  s.SetActive(false);
  // Once Settings stops, the current engine session falls back to the default session's.
  EXPECT_EQ(Sessions().CurrentEngineSession(), Session().EngineSession());
  // The default session is stopped at the end, since this test has no fixture to do it.
  Session().SetActive(false);
}

TEST(SessionNames, AutomaticNamesReachTheOwnersComponents) {
  platform::TComponent owner(nullptr);
  // The table exists on the owner before the session does.
  auto* table = new TVoraTable(&owner);
  auto* session = new TVoraSession(&owner);
  session->SetName("Sess");
  session->SetAutoSessionName(true);
  // The generated name is the component name plus a number, here "Sess" plus _1.
  EXPECT_EQ(session->SessionName(), "Sess_1");
  // Tables already on the owner take the auto-session's name, and so do tables created later.
  EXPECT_EQ(table->SessionName(), "Sess_1");
  auto* later = new TVoraTable(&owner);
  EXPECT_EQ(later->SessionName(), "Sess_1");
  // FindSession matches the name ignoring case.
  EXPECT_EQ(Sessions().FindSession("sess_1"), session);

  platform::TComponent other_owner(nullptr);
  auto* other = new TVoraSession(&other_owner);
  other->SetName("Sess");
  other->SetAutoSessionName(true);
  // Sess_1 is taken by the first owner's session, so this one gets the next number, _2.
  EXPECT_EQ(other->SessionName(), "Sess_2");
  session->SetAutoSessionName(false);
  platform::TComponent third_owner(nullptr);
  auto* third = new TVoraSession(&third_owner);
  third->SetName("Third");
  third->SetAutoSessionName(true);
  // Numbering is kept per base name, so "Third" starts again at _1.
  EXPECT_EQ(third->SessionName(), "Third_1");
}

// An encrypted table: the password comes from the list, the OnPassword
// event or the password dialog; without one the open fails with 10498.
struct PasswordCase {
  const char* label;
  std::function<void(TVoraSession&)> arrange;
  const char* expected_outcome;
};

class TablePasswords : public ContactsTest, public ::testing::WithParamInterface<PasswordCase> {
 protected:
  // The contacts table is created with the password "Secret".
  void SetUp() override { CreateContacts(dir_.path(), {{"Ali", "Karimi", "111"}}, "Secret"); }
  void TearDown() override {
    // The event, the dialog and the password list belong to the shared default session and the
    // global session list, so every case clears all three.
    Session().OnPassword = nullptr;
    Sessions().SetPasswordDialog(nullptr);
    Session().RemoveAllPasswords();
    ContactsTest::TearDown();
  }
};

TEST_P(TablePasswords, DecideWhetherTheTableOpens) {
  // The default session is the one the table opens through, so the arrangement applies to it.
  GetParam().arrange(Session());
  auto table = MakeTable();
  std::string outcome = "opened";
  try {
    // Open is where the password is asked for.
    table->Open();
  } catch (const storage::EVoraEngineError& e) {
    // Only engine errors become an outcome; any other exception fails the test.
    outcome = "error " + std::to_string(e.EngineCode);
  }
  EXPECT_EQ(outcome, GetParam().expected_outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TablePasswords,
    ::testing::Values(
        PasswordCase{"NoneGiven", [](TVoraSession&) {}, "error 10498"},
        PasswordCase{"InTheList", [](TVoraSession& s) { s.AddPassword("Secret"); }, "opened"},
        PasswordCase{"ListComparesCase", [](TVoraSession& s) { s.AddPassword("secret"); }, "error 10498"},
        PasswordCase{"EventAddsIt",
                     [](TVoraSession& s) {
                       // The event adds the missing password and sets go_on, and the open then
                       // succeeds.
                       s.OnPassword = [](TVoraSession& session, bool& go_on) {
                         session.AddPassword("Secret");
                         go_on = true;
                       };
                     },
                     "opened"},
        PasswordCase{"EventGivesUp", [](TVoraSession& s) { s.OnPassword = [](TVoraSession&, bool&) {}; },
                     "error 10498"},
        PasswordCase{"DialogOk",
                     [](TVoraSession&) {
                       // The dialog adds the password and returns true. A dialog that returns
                       // false makes the open fail, as DialogCancel shows.
                       Sessions().SetPasswordDialog([](TVoraSession& session) {
                         session.AddPassword("Secret");
                         return true;
                       });
                     },
                     "opened"},
        PasswordCase{"DialogCancel",
                     [](TVoraSession&) { Sessions().SetPasswordDialog([](TVoraSession&) { return false; }); },
                     "error 10498"}),
    [](const ::testing::TestParamInfo<PasswordCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace telvora::dataset::test
