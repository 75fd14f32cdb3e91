// telvora-db delete and update: one record by its slot number, through the
// table component's edit, post and delete, so that every check applies as
// for insert and a refused change leaves the table's files as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dataset/vora_session.h"
#include "dataset/vora_session_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "storage/errors/engine_error.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"
#include "tools/db_record_edit_commands.h"

namespace telvora::tools {
namespace {

using nlohmann::json;
using test::DumpedFields;
using test::RunTool;
using test::WriteFile;

class DbRecordEditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const json schema = {
        {"language", 0x0429},
        {"fields",
         {{{"name", "Id"}, {"type", "autoinc"}},
          {{"name", "Name"}, {"type", "string"}, {"size", 12}, {"required", true}},
          {{"name", "Age"}, {"type", "integer"}, {"max", "150"}},
          {{"name", "Note"}, {"type", "memo"}}}},
        {"indexes", {{{"name", "ByName"}, {"fields", {"Name"}}, {"unique", true}}}}};
    ASSERT_EQ(RunTool({"create", Table(), "--schema", WriteFile(dir_ / "schema.json", schema.dump())}).status, 0);
    const std::string lines =
        "{\"Name\": \"Ava\", \"Age\": 30, \"Note\": \"old note\"}\n"
        "{\"Name\": \"Bob\", \"Age\": 40}\n"
        "{\"Name\": \"Cy\", \"Age\": 50}\n";
    ASSERT_EQ(RunTool({"insert", Table(), WriteFile(dir_ / "r.jsonl", lines)}).status, 0);
  }
  std::string Table() const { return (dir_ / "T").string(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const json& f : DumpedFields(Table())) names.push_back(f["Name"]);
    return names;
  }

  telvora::test::TempDir dir_;
};

TEST_F(DbRecordEditCommandsTest, UpdateChangesOnlyTheGivenFields) {
  test::Outcome r = RunTool({"update", Table(), "--recno", "1", "--set", R"({"name": "آوا", "Note": "نامه نو"})"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunTool({"update", Table(), "--recno", "2", "--set", R"({"Age": null, "Note": "x"})"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool({"update", Table(), "--recno", "2", "--set", R"({"Note": null})"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<json> fields = DumpedFields(Table());
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], (json{{"Id", 1}, {"Name", "آوا"}, {"Age", 30}, {"Note", "نامه نو"}}));
  EXPECT_EQ(fields[1], (json{{"Id", 2}, {"Name", "Bob"}, {"Age", nullptr}, {"Note", nullptr}}));
  // The index entry moved with the name: Farsi collation puts Arabic script
  // before Latin.
  std::vector<std::string> by_name;
  for (const json& f : DumpedFields(Table(), {"--index", "ByName"})) by_name.push_back(f["Name"]);
  EXPECT_EQ(by_name, (std::vector<std::string>{"آوا", "Bob", "Cy"}));
  EXPECT_TABLE_SOUND(dir_ / "T");
}

TEST_F(DbRecordEditCommandsTest, DeleteTakesTheRecordOut) {
  test::Outcome r = RunTool({"delete", Table(), "--recno", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ava", "Cy"}));
  EXPECT_EQ(DumpedFields(Table(), {"--index", "ByName"}).size(), 2u);
  // The memo goes with its record.
  r = RunTool({"delete", Table(), "--recno", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cy"}));
  EXPECT_TABLE_SOUND(dir_ / "T");
}

TEST_F(DbRecordEditCommandsTest, RefusedEditsLeaveTheFilesAsTheyWere) {
  ASSERT_EQ(RunTool({"delete", Table(), "--recno", "3"}).status, 0);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"delete", "--recno", "3"}, "record 3 is not an active record of the table"},  // deleted
      {{"delete", "--recno", "4"}, "record 4 is not an active record of the table"},  // beyond the last
      {{"update", "--recno", "3", "--set", R"({"Age": 1})"}, "record 3 is not an active record of the table"},
      {{"delete", "--recno", "0"}, "--recno must be a record number from 1"},
      {{"delete", "--recno", "2x"}, "--recno must be a record number from 1"},
      {{"delete"}, "option --recno is required"},
      {{"update", "--recno", "1"}, "option --set is required"},
      {{"update", "--recno", "1", "--set", "{"}, "--set is not JSON"},
      {{"update", "--recno", "1", "--set", "[]"}, "--set must be a JSON object"},
      {{"update", "--recno", "1", "--set", R"({"City": "Qom"})"}, "unknown field 'City'"},
      {{"update", "--recno", "1", "--set", R"({"Id": 9})"}, "field 'Id': an auto-increment value"},
      {{"update", "--recno", "1", "--set", R"({"Age": "old"})"}, "field 'Age': expected a number"},
      {{"update", "--recno", "1", "--set", R"({"Name": "Bob"})"}, "Vora Engine Error # 9729 "},
      {{"update", "--recno", "1", "--set", R"({"Name": null})"}, "Vora Engine Error # 9732 "},
      {{"update", "--recno", "1", "--set", R"({"Age": 151, "Note": "lost"})"}, "Vora Engine Error # 9731 "},
  };
  const auto bytes_before = telvora::test::TableFileBytes(dir_.path(), "T");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {c.args[0], Table()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const test::Outcome r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), "T"), bytes_before);
  }
  EXPECT_EQ(DumpedFields(Table())[0]["Note"], "old note");
  EXPECT_TABLE_SOUND(dir_ / "T");
}

TEST_F(DbRecordEditCommandsTest, ARecordLockedByAnotherCursorIsRefused) {
  // Few, short lock attempts: the lock does not come free meanwhile.
  dataset::TVoraSession& session = dataset::Session();
  session.SetLockRetryCount(1);
  session.SetLockWaitTime(1);
  engine::TDataSession other;
  engine::TDataDirectory& directory = other.OpenDirectory("", dir_.path().string());
  {
    engine::TDataCursor holder(directory);
    holder.SetTableName("T");
    holder.SetOpenInNaturalOrder(true);
    holder.OpenCursor();
    std::vector<std::uint8_t> buffer(holder.RecordSize());
    ASSERT_EQ(holder.MoveNext(buffer), 0);
    ASSERT_EQ(holder.GetCurrentRecord(buffer, true), 0);  // an edit in progress on record 1
    for (const std::vector<std::string>& edit :
         {std::vector<std::string>{"update", Table(), "--recno", "1", "--set", R"({"Age": 31})"},
          std::vector<std::string>{"delete", Table(), "--recno", "1"}}) {
      const test::Outcome r = RunTool(edit);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("Vora Engine Error # 10258 "), std::string::npos) << r.err;
    }
    // Record 2 is free.
    EXPECT_EQ(RunTool({"update", Table(), "--recno", "2", "--set", R"({"Age": 41})"}).status, 0);
    holder.CancelEdit();
    EXPECT_EQ(RunTool({"update", Table(), "--recno", "1", "--set", R"({"Age": 31})"}).status, 0);
  }
  other.CloseDirectory(directory);
  session.SetLockRetryCount(dataset::TVoraSession::kDefaultLockRetryCount);
  session.SetLockWaitTime(dataset::TVoraSession::kDefaultLockWaitTime);
  const std::vector<json> fields = DumpedFields(Table());
  EXPECT_EQ(fields[0]["Age"], 31);
  EXPECT_EQ(fields[1]["Age"], 41);
  EXPECT_TABLE_SOUND(dir_ / "T");
}

// A table whose files cannot be written opens read-only: every command that
// would change it gives the table component's refusal, and nothing changes.
TEST_F(DbRecordEditCommandsTest, AReadOnlyTableIsRefusedAlikeByEveryCommandThatWrites) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } commands[] = {
      {{"insert", Table(), WriteFile(dir_ / "more.jsonl", "{\"Name\": \"Dan\"}\n")},
       "telvora-db: line 1: Cannot modify a read-only dataset (nothing inserted)\n"},
      {{"update", Table(), "--recno", "1", "--set", R"({"Age": 31})"},
       "telvora-db: Cannot modify a read-only dataset\n"},
      {{"delete", Table(), "--recno", "1"}, "telvora-db: Cannot modify a read-only dataset\n"},
      {{"merge", Table(), "--keep", "1", "--from", "2"}, "telvora-db: Cannot modify a read-only dataset\n"},
  };
  const auto bytes_before = telvora::test::TableFileBytes(dir_.path(), "T");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    if (entry.path().stem() == "T") files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  const auto writable = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                        std::filesystem::perms::others_write;
  for (const auto& file : files) std::filesystem::permissions(file, writable, std::filesystem::perm_options::remove);
  for (const auto& command : commands) {
    SCOPED_TRACE(command.args[0]);
    const test::Outcome r = RunTool(command.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, command.err);
  }
  for (const auto& file : files) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), "T"), bytes_before);
  EXPECT_TABLE_SOUND(dir_ / "T");
}

}  // namespace
}  // namespace telvora::tools
