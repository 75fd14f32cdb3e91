// telvora-db dump --filter: the records the table component's Filter keeps,
// with its two options, the same whether an index answers the filter (the
// phone book's own table, Farsi, indexed on Name) or every record is read
// (a byte-order table without indexes), in any order; and the errors a
// filter can raise.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

using nlohmann::json;
using test::JsonLines;
using test::RunTool;
using test::WriteFile;
using Names = std::vector<std::string>;

// null is a contact without a name.
const json kNames = {"abcdef", "abc", "ab", "ABC", "ABCdef", "abc*", nullptr, "xabc", "رضا", "رضوان", "حسن", "it's"};

// Name without the phone book's indexes.
const json& PlainSchema() {
  // Language 0 and a null primaryIndex give a table with no indexes, so every filter is answered
  // by reading each record. Name and Family have the phone book's sizes.
  static const json schema = {{"language", 0},
                              {"fields",
                               {{{"name", "Name"}, {"type", "string"}, {"size", 60}},
                                {{"name", "Family"}, {"type", "string"}, {"size", 70}}}},
                              {"primaryIndex", nullptr}};
  return schema;
}

// The two table layouts each test runs against.
enum class Layout { kPhoneBook, kPlain };

class DbDumpFilterTest : public ::testing::TestWithParam<Layout> {
 protected:
  // Both layouts end with a table at dir_/PhoneBook holding one record for each entry in kNames
  // (12 in all), each with Family "F"; a null entry stores no name.
  void SetUp() override {
    if (GetParam() == Layout::kPhoneBook) {
      const test::Outcome r = RunTool({"create-phonebook", dir_.path().string()});
      ASSERT_EQ(r.status, 0) << r.err;
    } else {
      const test::Outcome r =
          RunTool({"create", Table(), "--schema", WriteFile(dir_.path() / "schema.json", PlainSchema().dump())});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string lines;
    for (const json& name : kNames) lines += json{{"Name", name}, {"Family", "F"}}.dump() + "\n";
    const test::Outcome r = RunTool({"insert", Table(), WriteFile(dir_.path() / "contacts.jsonl", lines)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Runs after every test, including the error tests, so a failed filter must not leave the table
  // damaged.
  void TearDown() override { EXPECT_TABLE_SOUND(dir_.path() / "PhoneBook"); }

  std::string Table() const { return (dir_.path() / "PhoneBook").string(); }

  // The names dumped with the options, sorted ("<null>" for a null name).
  Names Dumped(const std::vector<std::string>& options) {
    // Any options follow the table argument.
    std::vector<std::string> args = {"dump", Table()};
    args.insert(args.end(), options.begin(), options.end());
    const test::Outcome r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Names names;
    // Each output line is a JSON object whose "fields" holds the record. Sorting the names makes
    // the comparison independent of the order in which an index or a full read returns the
    // records.
    for (const json& line : JsonLines(r.out)) {
      const json& name = line.at("fields").at("Name");
      names.push_back(name.is_null() ? "<null>" : name.get<std::string>());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  telvora::test::TempDir dir_;
};

TEST_P(DbDumpFilterTest, KeepsTheRecordsTheFilterAsksFor) {
  struct Case {
    std::vector<std::string> options;
    Names names;
  };
  // Partial matching treats a trailing * as "starts with": 'abc*' keeps abc, abc* and abcdef, but
  // not ab (too short), ABC (case) or xabc. With --no-partial the * is literal, so only "abc*" is
  // kept. A doubled quote stands for one quote. The <> case keeps the null name. No Family starts
  // with G.
  const Case cases[] = {
      {{"--filter", "Name = 'abc*'"}, {"abc", "abc*", "abcdef"}},
      {{"--filter", "name='abc*'", "--case-insensitive"}, {"ABC", "ABCdef", "abc", "abc*", "abcdef"}},
      {{"--filter", "Name = 'abc*'", "--no-partial"}, {"abc*"}},
      {{"--filter", "Name = 'abc*'", "--case-insensitive", "--no-partial"}, {"abc*"}},
      {{"--filter", "Name = 'رض*'"}, {"رضا", "رضوان"}},
      {{"--filter", "Name = 'it''s*'"}, {"it's"}},
      {{"--filter", "Name <> 'abc' AND Name <> 'ab*'"}, {"<null>", "ABC", "ABCdef", "it's", "xabc", "رضا", "رضوان", "حسن"}},
      {{"--filter", "Name IS NULL OR Name = 'ABC'"}, {"<null>", "ABC"}},
      {{"--filter", "Family = 'G*'"}, {}},
  };
  for (const Case& c : cases) {
    // Each case runs twice. On the phone book's table the second run goes through the ByName
    // index; on the plain table both runs read every record and must agree.
    for (const bool by_name : {false, true}) {
      std::vector<std::string> options = c.options;
      if (by_name && GetParam() == Layout::kPhoneBook) {
        options.insert(options.end(), {"--index", "ByName"});
      }
      std::string trace;
      for (const std::string& o : options) trace += o + " ";
      SCOPED_TRACE(trace);
      Names expected = c.names;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Dumped(options), expected);
    }
  }
  // An empty filter text sets no filter.
  EXPECT_EQ(Dumped({"--filter", ""}).size(), kNames.size());
}

TEST_P(DbDumpFilterTest, AFilterThatCannotBeSetIsAnErrorAndPrintsNothing) {
  struct Case {
    std::vector<std::string> options;
    std::string message;  // the start of the one error line
  };
  // Engine errors come after the table's path.
  const std::string engine = "telvora-db: " + Table() + ": ";
  // For the unclosed quote and for --filter without a value, only the start of the message is
  // fixed. A character outside the table's code page is refused by the tool before the engine sees
  // the filter.
  const Case cases[] = {
      {{"--filter", "Nobody = 1"},
       engine + "Vora Engine Error # 10051 Filter error for the table 'PhoneBook' - Invalid column name 'Nobody'"},
      {{"--filter", "Name"},
       engine + "Vora Engine Error # 10051 Filter error for the table 'PhoneBook' - filter expression must be a "
       "boolean expression"},
      {{"--filter", "Name = 'ab"}, engine + "Vora Engine Error # 10051 Filter error for the table 'PhoneBook' - "},
      {{"--filter", "Name = '中*'"}, "telvora-db: --filter holds a character the table's code page cannot store"},
      {{"--case-insensitive"}, "telvora-db: --case-insensitive and --no-partial are options of --filter"},
      {{"--filter"}, "telvora-db: "},
  };
  for (const Case& c : cases) {
    // The last option is enough to tell the cases apart in the trace.
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"dump", Table()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::Outcome r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Compares only the start of the message, so the engine's text after it may vary.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

// The name generator gives the instantiated tests readable suffixes, PhoneBook and Plain, in place
// of parameter numbers.
INSTANTIATE_TEST_SUITE_P(Layouts, DbDumpFilterTest, ::testing::Values(Layout::kPhoneBook, Layout::kPlain),
                         [](const auto& param_info) { return param_info.param == Layout::kPhoneBook ? "PhoneBook" : "Plain"; });

}  // namespace
}  // namespace telvora::tools
