// The text index of a table under a locale runs in the locale's order: the
// editing code keeps it so through inserts, edits and deletes (verify finds
// nothing), and a text index that an earlier build kept in byte order is
// reported by verify, refused by searches and edits (the index-corrupt
// error, nothing changed) and rebuilt in the locale's order by repair,
// after which TEXTSEARCH finds what the records hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/index_reader.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"
#include "support/engine/cp1256_text.h"
#include "support/engine/filter_test_table.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

using engine::test::Cp1256;
using test::Outcome;
using test::RunTool;

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kNotes = 2;
constexpr std::uint16_t kFarsi = 0x0429;

// Words whose bytes and letters disagree on their order: in code page 1256
// the Persian letters پ چ ژ گ lie below the Arabic alphabet, the locale puts
// them among it; the vowel mark on کِتاب leaves it the same word.
std::vector<std::string> Texts() {
  return {Cp1256("پدر و مادر"), Cp1256("کتاب آبی"), Cp1256("گل سرخ"),   Cp1256("چای سبز"),
          Cp1256("کِتاب قدیمی"), Cp1256("ژاله"),     Cp1256("باغ گل"),   Cp1256("درخت چنار"),
          Cp1256("آب و نان"),   Cp1256("کتابخانه"), Cp1256("مادر بزرگ"), Cp1256("سبزه")};
}

// A search and the Ids of the records it keeps (Id i holds Texts()[i - 1]
// after the edits the test makes).
struct SearchCase {
  std::string search;
  std::vector<int> ids;
};

class TextIndexOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::TTableDescription d = engine::test::MakeDescription(
        kFarsi, {{"Id", storage::kTypeString, 0, 4, 0}, {"Notes", storage::kTypeString, 0, 60, 0}},
        {"", {kId}, true}, {});
    d.text_index_fields = {kNotes};
    tables_.Create("Notes", d);
    engine::TDataCursor& cursor = tables_.Open("Notes", "");
    const std::vector<std::string> texts = Texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto record = engine::test::MakeRecord(cursor, {{kId, std::to_string(i + 1)}, {kNotes, texts[i]}});
      cursor.InsertRecord(record, false);
    }
    // Edits: a record's text changed, one whose word only gains a vowel mark
    // (the index keeps the word as first written, the locale's equal of the
    // new one), and a record written, edited so and deleted again: the
    // delete looks for the marked word's key and must find the unmarked
    // entry.
    Edit(cursor, 3, Cp1256("گل سرخ و سفید"));
    Edit(cursor, 2, Cp1256("کِتاب آبی"));
    auto extra = engine::test::MakeRecord(cursor, {{kId, "99"}, {kNotes, Cp1256("پنجره گلدان")}});
    cursor.InsertRecord(extra, false);
    Edit(cursor, 99, Cp1256("پَنجره چوبی"));
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    ASSERT_TRUE(Find(cursor, 99, buffer));
    cursor.DeleteRecord(buffer, false);
    tables_.CloseAll();
  }

  // Positions the cursor on the record; its image into `record`.
  static bool Find(engine::TDataCursor& cursor, int id, std::span<std::uint8_t> record = {}) {
    const std::vector<std::uint8_t> key = engine::test::MakeRecord(cursor, {{kId, std::to_string(id)}});
    return cursor.FindKey(key, false, 0, 0, false, record);
  }

  static void Edit(engine::TDataCursor& cursor, int id, const std::string& notes) {
    ASSERT_TRUE(Find(cursor, id));
    std::vector<std::uint8_t> record = engine::test::MakeRecord(cursor, {{kId, std::to_string(id)}, {kNotes, notes}});
    cursor.ModifyRecord(record, false, false);
  }

  // The Ids the search keeps, answered from the text index.
  std::vector<int> Search(const std::string& text) {
    engine::TDataCursor& cursor = tables_.Open("Notes", "");
    engine::TFilter* filter = cursor.AddFilter("TEXTSEARCH('" + text + "' IN Notes)", {});
    EXPECT_NE(filter->OptimizationLevel(), engine::olNone);
    cursor.ActivateFilter(filter);
    std::vector<int> ids;
    for (const std::string& id : engine::test::VisibleTexts(cursor, kId)) ids.push_back(std::stoi(id));
    tables_.CloseAll();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Rewrites the text index in byte order, as builds before the locale
  // order kept it: the same entries, taken out and put back with a byte
  // comparison.
  void RewriteTextIndexInByteOrder() {
    engine::TDataSession session;
    engine::TDataDirectory& directory =
        session.OpenDirectory("", tables_.Table("Notes").parent_path().string() + "/");
    storage::TDataTable& table = directory.OpenTableForCursor("Notes", {.exclusive = true});
    std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> entries;
    {
      const storage::KeyComparator locale = table.KeyOrder(table.IndexKey(storage::kTextIndexSlot)).compare;
      engine::TIndexReader reader(table.OpenIndex(storage::kTextIndexSlot), locale, "Notes");
      const std::vector<std::uint8_t> lowest(reader.key_length(), 0);
      reader.ForEachFrom(lowest.data(), 0, [&](const std::uint8_t* key, std::int32_t record) {
        entries.emplace_back(std::vector<std::uint8_t>(key, key + reader.key_length()), record);
        return true;
      });
      storage::TIndexTree tree = table.IndexTree(storage::kTextIndexSlot);
      for (const auto& entry : entries) ASSERT_TRUE(tree.DeleteKey(entry.first.data()));
    }
    const storage::KeyComparator bytes = [](const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
      const int c = std::memcmp(a, b, length);
      return (c > 0) - (c < 0);
    };
    storage::TIndexTree tree(table.OpenIndex(storage::kTextIndexSlot), bytes, "Sys Text");
    for (const auto& [key, record] : entries) tree.AddKey(key.data(), record);
    ASSERT_GT(entries.size(), 20u);
    table.Flush({.trim = true, .force_index_header = true});
    directory.CloseTable(table);
    session.CloseDirectory(directory);
  }

  static int EngineCode(const std::function<void()>& action) {
    try {
      action();
    } catch (const storage::EVoraEngineError& e) {
      return e.EngineCode;
    }
    return 0;
  }

  std::vector<std::string> FileBytes() const {
    std::vector<std::string> files;
    for (const char* extension : {".DAT", ".IDX"}) {
      std::ifstream in(tables_.Table("Notes").string() + extension, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  std::string table_path() const { return tables_.Table("Notes").string(); }

  static std::vector<SearchCase> Searches() {
    return {{Cp1256("کتاب"), {2, 5}},        {Cp1256("کِتاب"), {2, 5}},          {Cp1256("ک*"), {2, 5, 10}},
            {Cp1256("گل"), {3, 7}},           {Cp1256("پ*"), {1}},                {Cp1256("مادر"), {1, 11}},
            {Cp1256("سبز*"), {4, 12}},        {Cp1256("آب"), {9}},                {Cp1256("گل سرخ"), {3}},
            {Cp1256("چ*"), {4, 8}},           {Cp1256("پنجره"), {}},              {Cp1256("کتابخ*"), {10}},
            {Cp1256("سفید"), {3}}};
  }

  engine::test::FilterTables tables_;
};

TEST_F(TextIndexOrderTest, EditsKeepTheLocalesOrderAndSearchesFindTheRecordsWords) {
  const Outcome verify = RunTool({"verify", table_path()});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_TABLE_SOUND(tables_.Table("Notes"));
  for (const SearchCase& c : Searches()) EXPECT_EQ(Search(c.search), c.ids) << c.search;
}

TEST_F(TextIndexOrderTest, ByteOrderTextIndexIsReportedByVerifyAndRebuiltByRepair) {
  RewriteTextIndexInByteOrder();
  const Outcome verify = RunTool({"verify", table_path()});
  EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("(index 'Sys Text')"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("is out of order"), std::string::npos) << verify.out;

  // Until repaired, the engine neither answers from the index nor changes
  // it: the index-corrupt error, and the files as they were.
  const auto before = FileBytes();
  {
    engine::TDataCursor& cursor = tables_.Open("Notes", "");
    EXPECT_EQ(EngineCode([&] { cursor.ActivateFilter(cursor.AddFilter("TEXTSEARCH('" + Cp1256("گل") + "' IN Notes)", {})); }),
              storage::VORA_INDEXCORRUPT);
    cursor.DropFilter();
    auto record = engine::test::MakeRecord(cursor, {{kId, "50"}, {kNotes, Cp1256("گل پدر")}});
    EXPECT_EQ(EngineCode([&] { cursor.InsertRecord(record, false); }), storage::VORA_INDEXCORRUPT);
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    ASSERT_TRUE(Find(cursor, 1, buffer));
    EXPECT_EQ(EngineCode([&] { cursor.DeleteRecord(buffer, false); }), storage::VORA_INDEXCORRUPT);
    tables_.CloseAll();
  }
  EXPECT_EQ(FileBytes(), before);

  const Outcome repair = RunTool({"repair", table_path()});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("index 'Sys Text' rebuilt: "), std::string::npos) << repair.out;
  const Outcome again = RunTool({"verify", table_path()});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TABLE_SOUND(tables_.Table("Notes"));
  for (const SearchCase& c : Searches()) EXPECT_EQ(Search(c.search), c.ids) << c.search;
}

// A text-indexed memo keeps its words in BLOB values: repair reads them
// back from there, and the words it puts in the index are the ones the
// editing code put there (the same count; searches find the same records).
TEST(TextIndexRepairTest, MemoWordsComeBackFromTheirBlobValues) {
  telvora::test::TempDir dir;
  const std::string table = (dir.path() / "Memos").string();
  const std::string schema = test::WriteFile(dir.path() / "schema.json", R"({"language": 1065,
      "fields": [{"name": "Id", "type": "string", "size": 4}, {"name": "Memo", "type": "memo"}],
      "primaryIndex": {"fields": ["Id"]}, "textIndexFields": ["Memo"]})");
  ASSERT_EQ(RunTool({"create", table, "--schema", schema}).status, 0);
  // Distinct words: 3, 2 (کتاب once: the marked one is the same word), 0.
  const std::string rows = test::WriteFile(dir.path() / "rows.jsonl",
                                              "{\"Id\": \"1\", \"Memo\": \"گل سرخ پدر\"}\n"
                                              "{\"Id\": \"2\", \"Memo\": \"کتاب کِتاب گل\"}\n"
                                              "{\"Id\": \"3\", \"Memo\": null}\n");
  ASSERT_EQ(RunTool({"insert", table, rows}).status, 0);
  const auto ids = [&](const std::string& search) {
    std::vector<std::string> found;
    for (const auto& fields : test::DumpedFields(table, {"--filter", "TEXTSEARCH('" + search + "' IN Memo)"})) {
      found.push_back(fields["Id"].get<std::string>());
    }
    return found;
  };
  const Outcome repair = RunTool({"repair", table});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("index 'Sys Text' rebuilt: 5 key(s)"), std::string::npos) << repair.out;
  EXPECT_EQ(ids("گل"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ids("کِتاب"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(ids("پ*"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(RunTool({"verify", table}).status, 0);
  EXPECT_TABLE_SOUND(table);
}

}  // namespace
}  // namespace telvora::tools
