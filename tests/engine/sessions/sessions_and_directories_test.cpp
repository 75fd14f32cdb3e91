/*
 * Tests data sessions and the directories they hand out. Directories are shared when their paths
 * are the same after normalizing and are freed with their last user. Tables opened through one
 * directory are shared objects with a count of users, and closes, deletes and re-creates must
 * respect exclusive use and open transactions. Failures are read through CodeOf, which turns a
 * thrown engine error into its numeric code so that each case can expect one number. Sessions also
 * keep a list of passwords and a callback that is asked when an encrypted table is opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "storage/errors/engine_error.h"
#include "storage/fields/field_types.h"
#include "storage/files/file_list.h"
#include "support/storage/sample_tables.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::engine {
namespace {

namespace fs = std::filesystem;
using storage::EngineErrorCodeOf;
using storage::TDataTable;

// The phone book's six string fields, without indexes.
TTableDefinition ContactsDefinition() {
  TTableDefinition d;
  d.fields = storage::test::MakeDescriptors({{"Name", storage::kTypeString, 0, 60, 0},
                                                {"Family", storage::kTypeString, 0, 70, 0},
                                                {"Tel1", storage::kTypeString, 0, 12, 0},
                                                {"Tel2", storage::kTypeString, 0, 12, 0},
                                                {"Mobile", storage::kTypeString, 0, 16, 0},
                                                {"Address", storage::kTypeString, 0, 65, 0}});
  return d;
}

// Runs f and returns the engine code of any std::exception that escapes it, or 0 if f returns
// normally; an expected 0 therefore means the call must not fail.
template <typename F>
std::uint32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return EngineErrorCodeOf(e);
  }
  return 0;
}

// Each test gets a new temporary folder with the PhoneBook table created in it (not in memory and
// not overwriting), and the directory is closed again in TearDown.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A pointer to the directory reference that the session hands out, kept because TearDown needs
    // it.
    directory_ = &session_.OpenDirectory("Contacts", dir_.path().string());
    directory_->CreateTable("PhoneBook", ContactsDefinition(), false, false);
  }
  void TearDown() override { session_.CloseDirectory(*directory_); }

  // dir_ is declared before session_, so the session is destroyed first, before the temporary
  // folder goes.
  test::TempDir dir_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

TEST_F(DirectoryTest, CreatedTableIsSoundAndRefusesASecondCreate) {
  EXPECT_TRUE(directory_->TableExists("PhoneBook", false));
  // Lookup removes surrounding spaces and accepts the file extension in lower case.
  EXPECT_TRUE(directory_->TableExists(" PhoneBook.dat ", false));
  EXPECT_TABLE_SOUND(dir_ / "PhoneBook");
  // A second create without overwrite is refused; the same create with overwrite on the next line
  // succeeds.
  EXPECT_EQ(CodeOf([&] { directory_->CreateTable("PhoneBook", ContactsDefinition(), false, false); }), 13060u);
  directory_->CreateTable("PhoneBook", ContactsDefinition(), false, true);  // overwrite
  EXPECT_TABLE_SOUND(dir_ / "PhoneBook");
}

TEST_F(DirectoryTest, CursorsOfOneDirectoryShareOneTableObject) {
  TDataTable& first = directory_->OpenTableForCursor("PhoneBook", {});
  // A different spelling of the name resolves to the same object, whose user count is then 2.
  TDataTable& second = directory_->OpenTableForCursor("PHONEBOOK.dat", {});
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(directory_->UsersOf(first), 2);

  // The first close only removes one user; the table stays open for the other cursor.
  directory_->CloseTable(first);
  EXPECT_TRUE(second.is_open());  // still used by the second cursor
  EXPECT_EQ(directory_->OpenTableCount(), 1);
  directory_->CloseTable(second);
  EXPECT_EQ(directory_->OpenTableCount(), 0);
  // Closing once more than the table was opened throws instead of letting the count drop below
  // zero.
  EXPECT_EQ(CodeOf([&] { directory_->CloseTable(second); }), 11010u);
}

// A setting changed on an active session reaches the tables it already has
// open (they used to keep the values of the moment they were opened).
TEST_F(DirectoryTest, SessionSettingsChangedLaterReachOpenTables) {
  TDataTable& table = directory_->OpenTableForCursor("PhoneBook", {});
  // The flag is set to the opposite of the table's current value, so the check below fails if the
  // table kept its old copy.
  session_.MutableTableSettings().StrictChangeDetection = !table.Settings().StrictChangeDetection;
  session_.MutableTableSettings().LockRetryCount = 2;
  session_.MutableTableSettings().LockWaitTime = 7;
  EXPECT_EQ(table.Settings().StrictChangeDetection, session_.TableSettings().StrictChangeDetection);
  EXPECT_EQ(table.Settings().LockRetryCount, 2u);
  EXPECT_EQ(table.Settings().LockWaitTime, 7u);
  directory_->CloseTable(table);
}

TEST_F(DirectoryTest, ExclusiveConflictsAreRefusedWith11013) {
  const struct {
    bool first_exclusive, second_exclusive;
    std::uint32_t expected;
  } cases[] = {{false, true, 11013}, {true, false, 11013}, {true, true, 11013}, {false, false, 0}};
  for (const auto& c : cases) {
    TDataTable& t = directory_->OpenTable("PhoneBook", {.exclusive = c.first_exclusive});
    // If the second open throws, the close inside the lambda is skipped, so only the first open
    // has to be undone.
    std::uint32_t code = CodeOf([&] {
      TDataTable& again = directory_->OpenTable("PhoneBook", {.exclusive = c.second_exclusive});
      directory_->CloseTable(again);
    });
    EXPECT_EQ(code, c.expected) << c.first_exclusive << c.second_exclusive;
    directory_->CloseTable(t);
  }
  // Deleting or re-creating a table in use is refused the same way.
  TDataTable& t = directory_->OpenTable("PhoneBook", {});
  EXPECT_EQ(CodeOf([&] { directory_->DeleteTable("PhoneBook", false); }), 11013u);
  EXPECT_EQ(CodeOf([&] { directory_->CreateTable("PhoneBook", ContactsDefinition(), false, true); }), 11013u);
  directory_->CloseTable(t);
  // Once the table is no longer in use, deleting it removes both files.
  directory_->DeleteTable("PhoneBook", false);
  EXPECT_FALSE(fs::exists(dir_ / "PhoneBook.DAT"));
  EXPECT_FALSE(fs::exists(dir_ / "PhoneBook.IDX"));
}

// Runs once with commit and once with rollback; either one must release a table that was closed
// during the transaction.
TEST_F(DirectoryTest, ATableClosedInsideATransactionStaysOpenUntilItEnds) {
  for (bool commit : {true, false}) {
    TDataTable& t = directory_->OpenTable("PhoneBook", {});
    directory_->StartTransaction();
    EXPECT_TRUE(t.in_transaction());
    // The close is put off: the table stays open and counted until the transaction ends.
    directory_->CloseTable(t);
    EXPECT_EQ(directory_->OpenTableCount(), 1);
    EXPECT_TRUE(t.is_open());
    if (commit) directory_->Commit(false);
    else directory_->Rollback();
    EXPECT_EQ(directory_->OpenTableCount(), 0) << (commit ? "commit" : "rollback");
  }
  EXPECT_TABLE_SOUND(dir_ / "PhoneBook");
}

TEST_F(DirectoryTest, ALostIndexFileIsRecreatedOnOpen) {
  fs::remove(dir_ / "PhoneBook.IDX");
  TDataTable& t = directory_->OpenTableForCursor("PhoneBook", {});
  // The first cursor has rebuilt what it could (the record-id index) and
  // cleared the flag; the primary index stays unavailable.
  EXPECT_FALSE(t.index_rebuilt());
  EXPECT_TRUE(t.index_file().Header().PrimaryIndexUnavailable());
  directory_->CloseTable(t);
  // The index file exists again after the close.
  EXPECT_TRUE(fs::exists(dir_ / "PhoneBook.IDX"));
  EXPECT_TABLE_SOUND(dir_ / "PhoneBook");
}

TEST_F(DirectoryTest, InMemoryTablesLiveInTheMemoryDatabaseAfterTheirLastClose) {
  // For the "Memory" directory an empty path stays empty, while other directories use the
  // session's default folder.
  TDataDirectory& memory = session_.OpenDirectory("Memory", "");
  EXPECT_EQ(memory.path(), "");
  memory.CreateTable("Scratch", ContactsDefinition(), true, false);
  TDataTable& t = memory.OpenTableForCursor("Scratch", {.in_memory = true});
  memory.CloseTable(t);
  // The second argument of TableExists chooses which store to look in, and the scratch table
  // exists only in memory.
  EXPECT_TRUE(memory.TableExists("Scratch", true));
  EXPECT_FALSE(memory.TableExists("Scratch", false));
  memory.DeleteTable("Scratch", true);
  EXPECT_FALSE(memory.TableExists("Scratch", true));
  session_.CloseDirectory(memory);
}

TEST(SessionTest, DirectoriesAreSharedByPathAndFreedWithTheirLastUser) {
  test::TempDir dir;
  TDataSession session;
  TDataDirectory& a = session.OpenDirectory("A", dir.path().string());
  // Surrounding spaces are removed and a trailing slash is added, so this path names the same
  // directory as a and adds one user to it.
  TDataDirectory& b = session.OpenDirectory("B", "  " + dir.path().string() + "/  ");
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.reference_count(), 2);
  EXPECT_EQ(a.path(), dir.path().string() + "/");

  // Another spelling of the same folder that differs in case names another
  // folder on this file system, so it gets a directory of its own.
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "DATA");
  TDataDirectory& lower = session.OpenDirectory("L", (dir / "data").string());
  TDataDirectory& upper = session.OpenDirectory("U", (dir / "DATA").string());
  EXPECT_NE(&lower, &upper);

  // An empty path is the session's default folder; "Memory" keeps it empty.
  TDataDirectory& def = session.OpenDirectory("X", "");
  EXPECT_EQ(def.path(), session.DefaultDirectory());
  // a and b are one directory, plus the lower-case folder, the upper-case folder and def: four in
  // all.
  EXPECT_EQ(session.DirectoryCount(), 4);

  session.CloseDirectory(a);
  // Closing a only removes a user; the directory is freed when b closes as well.
  EXPECT_EQ(session.DirectoryCount(), 4);
  session.CloseDirectory(b);
  EXPECT_EQ(session.DirectoryCount(), 3);
}

// The empty password is ignored, and the repeated "Secret" is stored once, since a single remove
// clears it.
TEST(SessionTest, PasswordsCompareWithCaseAndIgnoreEmptyAndRepeats) {
  TDataSession session;
  session.AddPassword("");
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("secret"));
  session.RemovePassword("Secret");
  EXPECT_FALSE(session.HasPassword("Secret"));
  session.AddPassword(std::string(300, 'p'));
  // A 300-character password is found by its first 255 characters.
  EXPECT_TRUE(session.HasPassword(std::string(255, 'p')));
}

TEST(SessionTest, EncryptedTablesOpenOnlyWithTheirPassword) {
  test::TempDir dir;
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("Locked", dir.path().string());
  TTableDefinition def = ContactsDefinition();
  def.creation.encrypted = true;
  def.creation.password = "Pass1";
  directory.CreateTable("Locked", def, false, false);
  EXPECT_TABLE_SOUND(dir / "Locked");

  // Without a callback the open fails with 10498 and leaves nothing open.
  EXPECT_EQ(CodeOf([&] { directory.OpenTableForCursor("Locked", {}); }), 10498u);
  EXPECT_EQ(directory.OpenTableCount(), 0);

  // The callback is asked until it gives the right password (with case).
  int asked = 0;
  // The first answer differs from the stored password only in case, so it is refused and the
  // callback is asked a second time.
  session.SetPasswordCallback([&](const std::string& table, std::string& password) {
    EXPECT_EQ(table, "Locked");
    password = ++asked == 1 ? "pass1" : "Pass1";
    return true;
  });
  TDataTable& t = directory.OpenTableForCursor("Locked", {});
  EXPECT_EQ(asked, 2);
  directory.CloseTable(t);

  // Now it is in the session's list: no question asked.
  TDataTable& again = directory.OpenTableForCursor("Locked", {});
  EXPECT_EQ(asked, 2);
  directory.CloseTable(again);
  session.CloseDirectory(directory);
}

TEST(SessionTest, TemporaryTableNamesAreFreeNames) {
  test::TempDir dir;
  TDataSession session;
  session.SetPrivateDir(dir.path().string());
  TDataDirectory& directory = session.OpenDirectory("Temp", dir.path().string());
  // The name ends in ".DAT" and has at most ten characters in all.
  const std::string first = directory.MakeTemporaryTableName();
  EXPECT_EQ(first.substr(first.size() - 4), ".DAT");
  EXPECT_LE(first.size(), 5u + 1u + 4u);
  directory.CreateTable(first, ContactsDefinition(), false, false);
  // Once the first name is taken by a table, the next name must be different.
  const std::string second = directory.MakeTemporaryTableName();
  EXPECT_NE(first, second);
  session.CloseDirectory(directory);
}

}  // namespace
}  // namespace telvora::engine
