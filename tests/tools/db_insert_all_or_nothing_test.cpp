// telvora-db insert is all or nothing: a line that cannot be converted or
// validated stops the insert before anything is written, and a line the
// engine refuses while posting (a duplicate key) rolls back the transaction
// the records before it were appended in. Either way the table's files stay
// byte for byte as they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

using nlohmann::json;
using test::RunTool;
using test::WriteFile;

// Each test starts from a table with records 1 and 3 active and slot 2 deleted. Name is unique and
// required, and Age must lie in 0..150, so a single line can trip each rule.
class DbInsertAllOrNothingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const json schema = {
        {"fields",
         {{{"name", "Id"}, {"type", "autoinc"}},
          {{"name", "Name"}, {"type", "string"}, {"size", 8}, {"required", true}},
          {{"name", "Age"}, {"type", "smallint"}, {"min", "0"}, {"max", "150"}},
          {{"name", "Born"}, {"type", "date"}},
          {{"name", "Note"}, {"type", "memo"}}}},
        {"primaryIndex", {{"fields", {"Id"}}}},
        {"indexes", {{{"name", "ByName"}, {"fields", {"Name"}}, {"unique", true}}, {{"name", "ByAge"}, {"fields", {"Age"}}}}}};
    ASSERT_EQ(RunTool({"create", Table(), "--schema", WriteFile(dir_ / "schema.json", schema.dump())}).status, 0);
    // Three records, the middle one deleted: its slot is the next insert's.
    ASSERT_EQ(Insert("{\"Name\": \"Ava\", \"Age\": 30, \"Note\": \"first\"}\n"
                     "{\"Name\": \"Gone\"}\n"
                     "{\"Name\": \"Bob\", \"Age\": 40}\n")
                  .status,
              0);
    // The delete leaves a free slot, so an insert that reused it and was not fully rolled back
    // would show up as changed bytes.
    ASSERT_EQ(RunTool({"delete", Table(), "--recno", "2"}).status, 0);
  }
  std::string Table() const { return (dir_ / "T").string(); }
  test::Outcome Insert(const std::string& lines) {
    return RunTool({"insert", Table(), WriteFile(dir_ / "records.jsonl", lines)});
  }
  // The records in slot order and in every index's order.
  std::vector<std::string> Dumps() {
    std::vector<std::string> dumps;
    // Three dumps, in slot order, ByName order and ByAge order, so a change in any index's
    // contents or order changes the result.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--index", "ByName"}, {"--index", "ByAge"}}) {
      std::vector<std::string> args = {"dump", Table()};
      args.insert(args.end(), options.begin(), options.end());
      dumps.push_back(RunTool(args).out);
    }
    return dumps;
  }

  telvora::test::TempDir dir_;
};

const std::string kGood = "{\"Name\": \"Cy\", \"Age\": 1, \"Note\": \"a memo\"}\n";

TEST_F(DbInsertAllOrNothingTest, ALineThatCannotBeWrittenLeavesTheFilesAsTheyWere) {
  // The last three cases pass conversion and reach the engine's own checks (no Name, Age -1 below
  // the minimum 0, Age 151 above the maximum 150). Their prefixes therefore end at the engine's
  // error number.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"{\"Name\": \"Dan\",", "line 3: "},  // not JSON
      {"[1, 2]", "line 3: expected a JSON object"},
      {"{\"Nmae\": \"Dan\"}", "line 3: unknown field 'Nmae'"},
      {"{\"Name\": 7}", "line 3: field 'Name': expected a string"},
      {"{\"Name\": \"Dan\", \"Age\": \"old\"}", "line 3: field 'Age': expected a number"},
      {"{\"Name\": \"Dan\", \"Age\": 1.5}", "line 3: field 'Age': expected a whole number"},
      {"{\"Name\": \"Dan\", \"Age\": 70000}", "line 3: field 'Age': 70000 is outside -32768 .. 32767"},
      {"{\"Name\": \"Danielle12\"}", "line 3: field 'Name': text of 10 characters, at most 8 fit"},
      {"{\"Name\": \"日本\"}", "line 3: field 'Name': the text holds a character"},
      {"{\"Name\": \"Dan\", \"Born\": \"31/12/1999\"}", "line 3: field 'Born': not a date"},
      {"{\"Age\": 5}", "line 3: Vora Engine Error # 9732 "},
      {"{\"Name\": \"Dan\", \"Age\": -1}", "line 3: Vora Engine Error # 9730 "},
      {"{\"Name\": \"Dan\", \"Age\": 151}", "line 3: Vora Engine Error # 9731 "},
  };
  // Taken once, and every case must leave the files equal to it, so leftovers from one failed case
  // also fail every case after it.
  const auto bytes_before = telvora::test::TableFileBytes(dir_.path(), "T");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Two good lines and a blank one before the bad line, a good one after.
    const test::Outcome r = Insert(kGood + "\n" + c.line + "\n{\"Name\": \"Eve\"}\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // An rfind starting at 0 checks that err begins with the prefix.
    EXPECT_EQ(r.err.rfind(std::string("telvora-db: ") + c.message, 0), 0u) << r.err;
    EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), "T"), bytes_before);
  }
  EXPECT_TABLE_SOUND(dir_ / "T");
}

TEST_F(DbInsertAllOrNothingTest, ADuplicateKeyRollsBackTheRecordsAppendedBeforeIt) {
  const auto bytes_before = telvora::test::TableFileBytes(dir_.path(), "T");
  // Besides the bytes, the dumps in every index order and the counts from info are compared, so a
  // rollback that left index entries behind is also caught from the tool's side.
  const std::vector<std::string> before = Dumps();
  const json info_before = json::parse(RunTool({"info", Table()}).out);
  // The first case collides with Bob, who is already stored. The second collides with Cy, appended
  // two lines earlier in the same insert and so present only inside its transaction.
  const struct {
    const char* what;
    std::string lines;
  } cases[] = {
      {"duplicate of a stored record", kGood + "{\"Name\": \"Dee\"}\n{\"Name\": \"Bob\"}\n"},
      {"duplicate of an earlier line", kGood + "{\"Name\": \"Dee\"}\n{\"Name\": \"Cy\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Outcome r = Insert(c.lines);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("telvora-db: line 3: Vora Engine Error # 9729 ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(nothing inserted)"), std::string::npos) << r.err;
    EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), "T"), bytes_before);
    EXPECT_EQ(Dumps(), before);
    const json info = json::parse(RunTool({"info", Table()}).out);
    EXPECT_EQ(info["activeRecords"], info_before["activeRecords"]);
    // Index counts are compared position by position, so info must list the indexes in the same
    // order on both runs.
    for (std::size_t i = 0; i < info["indexes"].size(); ++i) {
      EXPECT_EQ(info["indexes"][i]["entries"], info_before["indexes"][i]["entries"]);
    }
    EXPECT_TABLE_SOUND(dir_ / "T");
    EXPECT_EQ(RunTool({"verify", Table()}).status, 0);
  }
  // The table takes the same records afterwards.
  const test::Outcome r = Insert(kGood + "{\"Name\": \"Dee\"}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The output is the count of records inserted. Added to the two records already active, that
  // gives 4 in the dump.
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(test::DumpedFields(Table()).size(), 4u);
  EXPECT_TABLE_SOUND(dir_ / "T");
}

TEST_F(DbInsertAllOrNothingTest, InputErrors) {
  const test::Outcome missing = RunTool({"insert", Table(), (dir_ / "none.jsonl").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  // Giving no input file is a usage error with status 2.
  EXPECT_EQ(RunTool({"insert", Table()}).status, 2);
  // Blank lines are skipped, so input made only of blank lines inserts nothing and still exits 0.
  const test::Outcome empty = Insert("\n\n");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "0\n");
}

}  // namespace
}  // namespace telvora::tools
