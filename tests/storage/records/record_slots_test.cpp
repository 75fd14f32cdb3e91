// Where records go: deleted slots are reused last-deleted-first; with the
// primary index unavailable appends always take the next number; values are
// stored as written (blanks as null); the 9479 limits on record numbers and
// file size leave the header untouched. Every table written here passes the
// table checker.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/storage/file_handler_support.h"
#include "support/storage/open_table_support.h"
#include "support/storage/storage_error_code.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

using test::ErrorCodeOf;

// Shared by three tests: f[0] is the Integer that the chain test fills with rising codes and uses
// as its one-field primary key, and f[1] is a String of declared size 10.
const std::vector<test::FieldDef> kCodeAndName = {{"Code", kTypeInteger, 0, 0, 0},
                                                     {"Name", kTypeString, 0, 10, 0}};

// Each test gets a fresh temporary directory, so tables with the same name in different tests
// never meet.
class RecordSlotsTest : public ::testing::Test {
 protected:
  telvora::test::TempDir dir_;
};

// Trace: records 1 to 8 are appended. Deleting 3 makes it the chain head with link 0, and deleting
// 7 puts 7 in front with link 3. Inserts then pop the head, taking 7 and then 3. Only when the
// chain is empty does an insert append slot 9, which moves the next record number from 9 to 10.
TEST_F(RecordSlotsTest, DeletedSlotsAreReusedLastDeletedFirst) {
  test::CreateTable(dir_.path(), "Chain", kCodeAndName, {}, test::IntegerPrimaryKey(1));
  auto table = test::OpenTable(dir_.path(), "Chain");
  table->WriteLock();
  const std::vector<TFieldLayout> f = test::Layouts(*table);
  std::int32_t code = 0;
  // Each call writes the next code (1, 2, 3, and so on), so the primary key never repeats even
  // when a slot is reused; it returns the record number the insert landed in.
  const auto insert = [&] {
    return test::InsertRecord(*table, [&](TRecordImage& r) { r.SetInteger(f[0], ++code); });
  };
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(insert(), i);
  table->Flush({.force_data_header = true});

  TDataFile& data = table->data_file();
  test::DeleteRecordAt(*table, 3);
  EXPECT_EQ(data.Header().DeletedChainHead(), 3);
  EXPECT_EQ(data.FindCached(3)->Link(), 0);
  test::DeleteRecordAt(*table, 7);
  EXPECT_EQ(data.Header().DeletedChainHead(), 7);
  EXPECT_EQ(data.FindCached(7)->Link(), 3);
  table->Flush({.force_data_header = true});

  EXPECT_EQ(insert(), 7);
  EXPECT_EQ(data.Header().DeletedChainHead(), 3);
  EXPECT_EQ(insert(), 3);
  EXPECT_EQ(data.Header().DeletedChainHead(), 0);
  EXPECT_EQ(insert(), 9);
  EXPECT_EQ(data.Header().NextRecordNumber(), 10);

  // The indexes are written only after the last insert, from the records as they finally stand,
  // and are forced out with both headers before the checker runs.
  test::WriteIntegerPrimaryIndex(*table, f[0]);
  test::WriteRecordIdIndex(*table);
  table->Flush({.force_data_header = true, .force_index_header = true});
  table->WriteUnlock();
  table->CloseFiles();
  EXPECT_TABLE_SOUND(dir_ / "Chain");
}

// Unlike the chain test, deleted slots 2 and 4 stay unused here, and the inserts after the
// deletions take 6 and 7, continuing from the five appends.
TEST_F(RecordSlotsTest, WithThePrimaryIndexUnavailableAppendsTakeTheNextNumber) {
  // No primary key fields: the flag is set from creation.
  test::CreateTable(dir_.path(), "Heap", kCodeAndName);
  auto table = test::OpenTable(dir_.path(), "Heap");
  ASSERT_TRUE(table->index_file().PrimaryIndexUnavailable());
  table->WriteLock();
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(test::InsertRecord(*table), i);
  test::DeleteRecordAt(*table, 2);
  test::DeleteRecordAt(*table, 4);
  TDataFile& data = table->data_file();
  EXPECT_EQ(data.Header().DeletedChainHead(), 4);
  // The previous chain is not linked from the new head.
  EXPECT_EQ(data.FindCached(4)->Link(), 0);
  EXPECT_EQ(test::InsertRecord(*table), 6);
  EXPECT_EQ(test::InsertRecord(*table), 7);
  test::WriteRecordIdIndex(*table);
  table->Flush({.force_data_header = true, .force_index_header = true});
  table->WriteUnlock();
  table->CloseFiles();
  EXPECT_TABLE_SOUND(dir_ / "Heap");
}

// Slot layout checked below: a 9-byte record header, then the Name as a flag byte plus 11 value
// bytes (10 characters and a terminator), then the Boolean as a flag byte plus 2 value bytes, 24
// bytes in all.
TEST_F(RecordSlotsTest, ValuesAreStoredAsWritten) {
  test::CreateTable(dir_.path(), "Values",
                       {{"Name", kTypeString, 0, 10, 0}, {"Flag", kTypeBoolean, 0, 0, 0}});
  auto table = test::OpenTable(dir_.path(), "Values");
  table->WriteLock();
  const std::vector<TFieldLayout> f = test::Layouts(*table);
  struct Case {
    const char* text;
    std::uint16_t flag;
    std::vector<std::uint8_t> name_bytes;  // flag byte and 11 value bytes
    std::vector<std::uint8_t> flag_bytes;  // flag byte and 2 value bytes
  };
  // All blanks and the empty string both store a zero flag and zero bytes, so they read as null.
  // "ab  " loses its trailing blanks. Ten characters fill every value byte before the terminator.
  // Any nonzero Boolean, 5 or 0xFFFF, is stored as 1.
  const std::vector<Case> cases = {
      {"     ", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0}},
      {"ab  ", 5, {1, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0}},
      {"", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0}},
      {"0123456789", 0xFFFF, {1, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    test::InsertRecord(*table, [&](TRecordImage& r) {
      r.SetString(f[0], c.text, {});
      r.SetBoolean(f[1], c.flag);
    });
  }
  test::WriteRecordIdIndex(*table);
  table->Flush({.force_data_header = true, .force_index_header = true});
  table->WriteUnlock();
  table->CloseFiles();

  const std::string data = test::ReadFileBytes((dir_ / "Values.DAT").string());
  const std::size_t record_size = 9 + 12 + 3;
  // An exact size proves no extra slot was written: 127 + 2 × 768 + 4 × 24 = 1759 bytes.
  ASSERT_EQ(data.size(), 127 + 2 * 768 + cases.size() * record_size);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Slot i starts at 1663 + 24 × i. For the second case that is 1687, so its Name bytes are 1696
    // to 1707 and its Boolean bytes 1708 to 1710.
    const std::size_t slot = 127 + 2 * 768 + i * record_size;
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(slot + 9),
                                        data.begin() + static_cast<std::ptrdiff_t>(slot + 21)),
              cases[i].name_bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(slot + 21),
                                        data.begin() + static_cast<std::ptrdiff_t>(slot + 24)),
              cases[i].flag_bytes);
  }
  EXPECT_TABLE_SOUND(dir_ / "Values");
}

// The last number that may be appended, and the reason it is the last.
struct LimitCase {
  const char* what;
  test::FieldDef field;
  std::int32_t last_number;
};

TEST_F(RecordSlotsTest, AppendsPastTheLimitsFailWithTheHeaderUnchanged) {
  // 12 = 9 + 1 + 2, and 127 + 768 + 200,000,000 × 12 = 2,400,000,895 stays under the byte limit.
  // 261 = 9 + 1 + 251, and 895 + 15,325,667 × 261 = 3,999,999,982, while one more slot would pass
  // 4,000,000,000.
  const LimitCase cases[] = {
      // 12-byte records: the record number limit comes first.
      {"200,000,000 records", {"Small", kTypeSmallInt, 0, 0, 0}, 200000000},
      // 261-byte records: 127 + 768 + n × 261 must stay within 4,000,000,000.
      {"4,000,000,000 bytes", {"Text", kTypeString, 0, 250, 0}, 15325667},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    telvora::test::TempDir dir;
    test::CreateTable(dir.path(), "Full", {c.field});
    auto table = test::OpenTable(dir.path(), "Full", /*exclusive=*/true);
    TDataFile& data = table->data_file();
    // Setting the next record number straight to the last allowed value lets GetRecord reach that
    // slot without writing millions of records first.
    data.MutableHeader().SetNextRecordNumber(c.last_number);
    TRecord* last = data.GetRecord(c.last_number);
    ASSERT_NE(last, nullptr);
    // A slot handed out past the end of the file carries its own number in its link field, as an
    // active slot does.
    EXPECT_EQ(last->Link(), c.last_number);
    data.ReleaseRecord(last);
    const std::vector<std::uint8_t> before(data.Header().Image().begin(), data.Header().Image().end());
    // The comparison with the snapshot shows that the refused request left every header byte,
    // including the next record number, as it was.
    EXPECT_EQ(ErrorCodeOf([&] { data.GetRecord(c.last_number + 1); }), VORA_TABLEFULL);
    EXPECT_EQ(std::vector<std::uint8_t>(data.Header().Image().begin(), data.Header().Image().end()), before);
    // The slots never reach the file.
    table->CloseFiles(/*discard_caches=*/true);
    EXPECT_TABLE_SOUND(dir / "Full");
  }
}

// The table has no records, so its next record number is 1; record 0 never exists, and 2 lies
// beyond the only slot an append could take.
TEST_F(RecordSlotsTest, RecordNumberZeroAndNumbersPastTheEndAreCorrupt) {
  test::CreateTable(dir_.path(), "Small", kCodeAndName);
  auto table = test::OpenTable(dir_.path(), "Small", true);
  TDataFile& data = table->data_file();
  EXPECT_EQ(ErrorCodeOf([&] { data.GetRecord(0); }), VORA_FILECORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { data.GetRecord(2); }), VORA_FILECORRUPT);
  table->CloseFiles(true);
  EXPECT_TABLE_SOUND(dir_ / "Small");
}

}  // namespace
}  // namespace telvora::storage
