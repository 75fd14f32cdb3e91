// Filters no index answers read the records of their set in a pass over the
// data file by blocks of slots, outside the record cache:
//   - every record of the set is asked about once, in slot order, with the
//     image the record cache gives, whatever the block size (one slot,
//     blocks that cut a set's run, a block larger than the table) and
//     however sparse the set; the records the test refuses leave the set;
//   - changes this process has not written (a transaction's, an exclusive
//     table's) win over the file's bytes, and a rollback takes them back;
//   - another program's change made before the pass is seen, even to a
//     record this process had cached.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/record_set_pass.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

constexpr std::uint16_t kWord = 1;
constexpr int kWordSize = 8;

std::string WordOf(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "w%04d", n);
  return text;
}

TTableDescription WordTable() {
  return test::MakeDescription(0, {{"Word", storage::kTypeString, 0, kWordSize, 0}}, {}, {});
}

void Insert(TDataCursor& cursor, const std::string& word) {
  std::vector<std::uint8_t> record = test::MakeRecord(cursor, {{kWord, word}});
  cursor.InsertRecord(record, false);
}

void InsertWords(TDataCursor& cursor, int count) {
  for (int n = 1; n <= count; ++n) Insert(cursor, WordOf(n));
}

// The record in slot n, read, then changed by `change` (or deleted).
void Change(TDataCursor& cursor, std::int32_t n, const std::optional<std::string>& word) {
  std::vector<std::uint8_t> record(cursor.RecordSize());
  ASSERT_TRUE(cursor.SetRecordNumber(n));
  ASSERT_EQ(cursor.GetCurrentRecord(record), 0);
  if (!word) {
    cursor.DeleteRecord(record, false);
    return;
  }
  std::vector<std::uint8_t> changed = test::MakeRecord(cursor, {{kWord, *word}});
  cursor.ModifyRecord(changed, false, false);
}

std::multiset<std::string> Visible(TDataCursor& cursor, const std::string& filter) {
  TFilter* added = cursor.AddFilter(filter, {});
  cursor.ActivateFilter(added);
  const std::vector<std::string> texts = test::VisibleTexts(cursor, kWord);
  cursor.DropFilter(added);
  return {texts.begin(), texts.end()};
}

TEST(RecordSetPassTest, AsksAboutEveryRecordOfTheSetOnceWhateverTheBlocks) {
  constexpr int kRecords = 25;
  test::FilterTables tables;
  tables.Create("P", WordTable());
  TDataCursor& cursor = tables.Open("P");
  InsertWords(cursor, kRecords);
  Change(cursor, 7, std::nullopt);
  Change(cursor, 13, std::nullopt);
  storage::TDataFile& data = cursor.table().data_file();
  const std::size_t slot = data.RecordSize();

  struct SetCase {
    const char* label;
    std::vector<std::int32_t> records;
  };
  std::vector<std::int32_t> live;
  for (std::int32_t n = 1; n <= kRecords; ++n) {
    if (n != 7 && n != 13) live.push_back(n);
  }
  const SetCase sets[] = {
      {"live", live},
      {"sparse", {1, 9, 24, 25}},
      {"last only", {kRecords}},
      {"a deleted slot", {6, 7, 8}},
      {"gap of a block", {2, 6, 10, 11}},
  };
  const std::size_t block_sizes[] = {1, 4 * slot, 4 * slot + slot / 2, 1 << 20};
  for (const std::size_t block_bytes : block_sizes) {
    for (const SetCase& s : sets) {
      SCOPED_TRACE(::testing::Message() << s.label << ", blocks of " << block_bytes << " bytes");
      TRecordsBitmap set;
      set.SetSize(kRecords);
      set.ClearAll();
      for (const std::int32_t n : s.records) set.Set(n);
      data.DropCache();
      std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> asked;
      TRecordSetPass(data, block_bytes).Narrow(set, [&](std::span<const std::uint8_t> record, std::int32_t n) {
        asked.emplace_back(n, std::vector<std::uint8_t>(record.begin(), record.end()));
        return n % 3 != 0;
      });

      std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> expected;
      std::vector<std::int32_t> kept;
      for (const std::int32_t n : s.records) {
        storage::TRecord* record = data.GetRecord(n);
        ASSERT_NE(record, nullptr);
        expected.emplace_back(n, std::vector<std::uint8_t>(record->Image().begin(), record->Image().end()));
        data.ReleaseRecord(record);
        if (n % 3 != 0) kept.push_back(n);
      }
      EXPECT_EQ(asked, expected);
      std::vector<std::int32_t> left;
      for (std::int32_t n = set.NextSet(0); n != 0; n = set.NextSet(n)) left.push_back(n);
      EXPECT_EQ(left, kept);
    }
  }
  cursor.table().SharedUnlock();
}

// How a table holds changes it has not written.
enum class Unwritten { kTransaction, kExclusiveTable };

void PrintTo(Unwritten u, std::ostream* os) { *os << (u == Unwritten::kTransaction ? "transaction" : "exclusive"); }

class RecordSetPassChangesTest : public ::testing::TestWithParam<Unwritten> {};

TEST_P(RecordSetPassChangesTest, ChangesNotWrittenWinOverTheFile) {
  // More slots than one block of the pass holds, changes in both blocks.
  const int records = static_cast<int>(2 * kRecordPassBlockBytes / (10 + kWordSize));
  const bool exclusive = GetParam() == Unwritten::kExclusiveTable;
  test::FilterTables tables;
  tables.Create("P", WordTable());
  {
    TDataCursor& writer = tables.Open("P", "natural", /*exclusive=*/true);
    InsertWords(writer, records);
    tables.CloseAll();
  }
  TDataCursor& cursor = tables.Open("P", "natural", exclusive);
  if (!exclusive) cursor.directory().StartTransaction();
  Insert(cursor, "x9");  // past the end of the file
  Change(cursor, 5, "x5");
  Change(cursor, records - 5, "x6");
  Change(cursor, 7, "");  // null
  Change(cursor, 8, std::nullopt);  // its bytes stay in the slot

  EXPECT_EQ(Visible(cursor, "Word = 'x*'"), (std::multiset<std::string>{"x5", "x6", "x9"}));
  EXPECT_EQ(Visible(cursor, "Word <> 'w*'"), (std::multiset<std::string>{"x5", "x6", "x9", ""}));
  EXPECT_EQ(Visible(cursor, "Word = '" + WordOf(8) + "'"), std::multiset<std::string>{});

  if (!exclusive) {
    cursor.directory().Rollback();
    EXPECT_EQ(Visible(cursor, "Word = 'x*'"), std::multiset<std::string>{});
    EXPECT_EQ(Visible(cursor, "Word = '" + WordOf(8) + "'"), std::multiset<std::string>{WordOf(8)});
  }
  tables.CloseAll();
  EXPECT_TABLE_SOUND(tables.Table("P"));
}

INSTANTIATE_TEST_SUITE_P(Unwritten, RecordSetPassChangesTest,
                         ::testing::Values(Unwritten::kTransaction, Unwritten::kExclusiveTable),
                         [](const ::testing::TestParamInfo<Unwritten>& p) {
                           return p.param == Unwritten::kTransaction ? "Transaction" : "ExclusiveTable";
                         });

TEST(RecordSetPassTest, AnotherProgramsChangeIsSeenEvenInACachedRecord) {
  test::FilterTables tables;
  tables.Create("P", WordTable());
  TDataCursor& reader = tables.Open("P");
  InsertWords(reader, 40);
  // The reader has every record in its cache.
  EXPECT_EQ(test::VisibleTexts(reader, kWord).size(), 40u);

  // Another session opens the table as another program would.
  TDataSession other_session;
  TDataDirectory& other = other_session.OpenDirectory("Other", tables.Table("P").parent_path().string());
  {
    TDataCursor writer(other);
    writer.SetTableName("P");
    writer.SetOpenInNaturalOrder(true);
    writer.OpenCursor();
    Change(writer, 3, "x3");
    Insert(writer, "x41");
  }
  other_session.CloseDirectory(other);

  EXPECT_EQ(Visible(reader, "Word = 'x*'"), (std::multiset<std::string>{"x3", "x41"}));
  tables.CloseAll();
  EXPECT_TABLE_SOUND(tables.Table("P"));
}

}  // namespace
}  // namespace telvora::engine
