// telvora-db duplicates and merge on tables the tests write: groups found
// across the three number fields and across spellings of a name, a merge
// that keeps every value it does not have to leave out and reports the
// rest, and merges that fail leaving the table's files as they were.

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
using test::DumpedFields;
using test::JsonLines;
using test::RunTool;
using test::WriteFile;

class DbDuplicatesAndMergeTest : public ::testing::Test {
 protected:
  // A phone book table holding the JSON lines, in slots 1, 2, ...
  std::string PhoneBook(const std::string& lines) {
    EXPECT_EQ(RunTool({"create-phonebook", dir_.path().string()}).status, 0);
    const std::string table = (dir_ / "PhoneBook").string();
    const test::Outcome r = RunTool({"insert", table, WriteFile(dir_ / "contacts.jsonl", lines)});
    EXPECT_EQ(r.status, 0) << r.err;
    return table;
  }

  telvora::test::TempDir dir_;
};

TEST_F(DbDuplicatesAndMergeTest, DuplicatesGroupsNumbersAcrossFieldsAndNamesAcrossSpellings) {
  // Code page 1256 stores Persian yeh as Arabic yeh, but keeps Arabic kaf
  // and keheh, vowel marks, tatweel and the zero-width non-joiner apart.
  const std::string table = PhoneBook(
      R"({"Name": "علي", "Family": "رضايي", "Mobile": "0912 123 4567"})" "\n"
      R"({"Name": "Sara", "Family": "Karimi", "Mobile": "+98 912 123 4567"})" "\n"
      R"({"Mobile": "00989121234567", "Tel2": "0"})" "\n"
      R"({"Tel1": "09121234567", "Tel2": "0"})" "\n"
      R"({"Name": "عَلـی", "Family": "رضا\u200cیی", "Mobile": "-"})" "\n"
      R"({"Name": "كاظم", "Family": "نوری", "Tel1": "02188887777"})" "\n"
      R"({"Name": "کاظم", "Family": "نوري", "Tel2": "02188887778"})" "\n"
      R"({"Name": "Bob", "Mobile": "-"})" "\n");

  struct Case {
    std::vector<std::string> options;
    std::vector<json> groups;
  };
  const Case cases[] = {
      {{},
       {{{"reason", "number"}, {"key", "+989121234567"}, {"recnos", {1, 2, 3, 4}}},
        {{"reason", "name"}, {"key", "علی رضایی"}, {"recnos", {1, 5}}},
        {{"reason", "name"}, {"key", "کاظم نوری"}, {"recnos", {6, 7}}}}},
      // With Germany's rules the numbers without a country code are German.
      {{"--region", "de"},
       {{{"reason", "number"}, {"key", "+499121234567"}, {"recnos", {1, 4}}},
        {{"reason", "number"}, {"key", "+989121234567"}, {"recnos", {2, 3}}},
        {{"reason", "name"}, {"key", "علی رضایی"}, {"recnos", {1, 5}}},
        {{"reason", "name"}, {"key", "کاظم نوری"}, {"recnos", {6, 7}}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"duplicates", table};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::Outcome r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonLines(r.out), c.groups) << r.out;
  }
}

TEST_F(DbDuplicatesAndMergeTest, DuplicatesRefusesWhatItCannotRead) {
  const std::string table = PhoneBook(R"({"Name": "a"})" "\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"duplicates", table, "--region", "ZZ"}, "--region must be a two-letter region code"},
      {{"duplicates", (dir_ / "NoSuchTable").string()}, "NoSuchTable"},
  };
  for (const Case& c : cases) {
    const test::Outcome r = RunTool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("telvora-db: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST_F(DbDuplicatesAndMergeTest, MergeFillsEmptyFieldsReportsConflictsAndDeletesTheOthers) {
  const std::string table = PhoneBook(
      R"({"Name": "علي", "Family": "احمدي", "Mobile": "09121234567"})" "\n"
      R"({"Name": "علي", "Family": "احمدي", "Tel1": "02188887777", "Mobile": "+98 912 123 4567",)"
      R"( "Address": "تهران"})" "\n"
      R"({"Name": "علي", "Tel1": "02166665555", "Tel2": "02188887778", "Address": "شيراز"})" "\n"
      R"({"Name": "Bob"})" "\n");

  const test::Outcome r = RunTool({"merge", table, "--keep", "1", "--from", "2", "--from", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json kept = {{"Name", "علي"},          {"Family", "احمدي"},      {"Tel1", "02188887777"},
                     {"Tel2", "02188887778"},  {"Mobile", "09121234567"}, {"Address", "تهران"}};
  // Field by field, then in the order the records were given.
  EXPECT_EQ(JsonLines(r.out),
            (std::vector<json>{
                {{"conflict", "Tel1"}, {"recno", 3}, {"value", "02166665555"}, {"kept", "02188887777"}},
                {{"conflict", "Mobile"}, {"recno", 2}, {"value", "+98 912 123 4567"}, {"kept", "09121234567"}},
                {{"conflict", "Address"}, {"recno", 3}, {"value", "شيراز"}, {"kept", "تهران"}},
                {{"recno", 1}, {"fields", kept}}}));
  const json bob = {{"Name", "Bob"},  {"Family", nullptr}, {"Tel1", nullptr},
                    {"Tel2", nullptr}, {"Mobile", nullptr}, {"Address", nullptr}};
  EXPECT_EQ(DumpedFields(table), (std::vector<json>{kept, bob}));
  EXPECT_TABLE_SOUND(dir_ / "PhoneBook");
}

TEST_F(DbDuplicatesAndMergeTest, MergeThatFailsLeavesTheTableAsItWas) {
  // A table of its own: an id the merge leaves alone, and a unique index
  // on the name that the kept record's new family name would break after
  // the other record is already deleted.
  const json schema = {
      {"language", 0x0429},
      {"fields",
       {{{"name", "Id"}, {"type", "autoinc"}},
        {{"name", "Name"}, {"type", "string"}, {"size", 60}},
        {{"name", "Family"}, {"type", "string"}, {"size", 70}},
        {{"name", "Tel1"}, {"type", "string"}, {"size", 12}},
        {{"name", "Tel2"}, {"type", "string"}, {"size", 12}},
        {{"name", "Mobile"}, {"type", "string"}, {"size", 16}},
        {{"name", "Address"}, {"type", "string"}, {"size", 65}}}},
      {"indexes", {{{"name", "ByName"}, {"fields", {"Name", "Family"}}, {"unique", true}}}}};
  const std::string table = (dir_ / "T").string();
  ASSERT_EQ(RunTool({"create", table, "--schema", WriteFile(dir_ / "schema.json", schema.dump())}).status, 0);
  const std::string lines =
      R"({"Name": "Ali", "Mobile": "09121234567"})" "\n"
      R"({"Name": "Ali R", "Family": "Ahmadi", "Mobile": "09121234567"})" "\n"
      R"({"Name": "Ali", "Family": "Ahmadi"})" "\n";
  ASSERT_EQ(RunTool({"insert", table, WriteFile(dir_ / "r.jsonl", lines)}).status, 0);
  const auto bytes_before = telvora::test::TableFileBytes(dir_.path(), "T");

  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"--keep", "9", "--from", "2"}, "record 9 is not an active record"},
      {{"--keep", "1", "--from", "2", "--from", "9"}, "record 9 is not an active record"},
      {{"--keep", "1", "--from", "1"}, "--from 1 is the record kept"},
      {{"--keep", "1", "--from", "2", "--from", "2"}, "--from 2 is given twice"},
      {{"--keep", "1"}, "option --from is required"},
      {{"--keep", "x", "--from", "2"}, "--keep must be a record number"},
      // Record 2 is deleted, then record 1 takes the family Ahmadi: Ali
      // Ahmadi is record 3's key already. The delete must come back.
      {{"--keep", "1", "--from", "2"}, "Duplicate key found in the index"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge", table};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::Outcome r = RunTool(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err.rfind("telvora-db: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), "T"), bytes_before) << c.message;
  }
  EXPECT_TABLE_SOUND(dir_ / "T");

  // The id is the record's own: neither filled nor reported.
  const test::Outcome r = RunTool({"merge", table, "--keep", "3", "--from", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonLines(r.out),
            (std::vector<json>{{{"conflict", "Name"}, {"recno", 2}, {"value", "Ali R"}, {"kept", "Ali"}},
                               {{"recno", 3},
                                {"fields",
                                 {{"Id", 3}, {"Name", "Ali"}, {"Family", "Ahmadi"}, {"Tel1", nullptr},
                                  {"Tel2", nullptr}, {"Mobile", "09121234567"}, {"Address", nullptr}}}}}));
  EXPECT_TABLE_SOUND(dir_ / "T");
}

}  // namespace
}  // namespace telvora::tools
