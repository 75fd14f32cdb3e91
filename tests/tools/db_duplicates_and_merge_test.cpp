// telvora-db duplicates on tables the tests write: groups found across the
// three number fields and across spellings of a name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

using nlohmann::json;
using testing::JsonLines;
using testing::RunTool;
using testing::WriteFile;

class DbDuplicatesAndMergeTest : public ::testing::Test {
 protected:
  // A phone book table holding the JSON lines, in slots 1, 2, ...
  std::string PhoneBook(const std::string& lines) {
    EXPECT_EQ(RunTool({"create-phonebook", dir_.path().string()}).status, 0);
    const std::string table = (dir_ / "PhoneBook").string();
    const testing::Outcome r = RunTool({"insert", table, WriteFile(dir_ / "contacts.jsonl", lines)});
    EXPECT_EQ(r.status, 0) << r.err;
    return table;
  }

  telvora::testing::TempDir dir_;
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
    const testing::Outcome r = RunTool(args);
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
    const testing::Outcome r = RunTool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("telvora-db: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

}  // namespace
}  // namespace telvora::tools
