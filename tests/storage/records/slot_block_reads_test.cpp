// A block of slots read outside the record cache holds each slot as the
// cache would give it: the file's bytes unscrambled with bytes 1 to 4 set
// to an active slot's number (a deleted slot keeps its chain link); a
// record this process changed and has not written, or appended past the
// end of the file, as cached; the cache itself untouched. Before it reads,
// the block takes the shared lock as a record read does: another writer's
// change drops the caches and the block reports it instead of mixing stale
// cached records with the file. Slots outside the table are refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/errors/engine_error_codes.h"
#include "storage/errors/storage_errors.h"
#include "storage/records/data_file.h"
#include "support/storage/open_table_support.h"
#include "support/storage/storage_error_code.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

const std::vector<test::FieldDef> kOneSmallInt = {{"Small", kTypeSmallInt, 0, 0, 0}};
constexpr int kRecords = 10;
constexpr std::int32_t kDeleted = 4;

// `count` records whose SmallInt holds the record number; slot kDeleted
// deleted.
void MakeTable(const std::filesystem::path& dir, const std::string& name, const TDataFileCreation& creation = {}) {
  test::CreateTable(dir, name, kOneSmallInt, creation);
  auto table = test::OpenTable(dir, name, /*exclusive=*/true);
  const TFieldLayout small = test::Layouts(*table)[0];
  for (int i = 1; i <= kRecords; ++i) {
    test::InsertRecord(*table, [&](TRecordImage& r) { r.SetSmallInt(small, static_cast<std::int16_t>(i)); });
  }
  test::DeleteRecordAt(*table, kDeleted);
  test::WriteRecordIdIndex(*table);
  table->CloseFiles();
  EXPECT_TABLE_SOUND(dir / name);
}

std::vector<std::uint8_t> CachedImage(TDataFile& data, std::int32_t n) {
  TRecord* record = data.GetRecord(n);
  EXPECT_NE(record, nullptr);
  std::vector<std::uint8_t> image(record->Image().begin(), record->Image().end());
  data.ReleaseRecord(record);
  return image;
}

std::vector<std::uint8_t> SlotOf(const std::vector<std::uint8_t>& block, std::size_t record_size, std::int32_t i) {
  return {block.begin() + static_cast<std::ptrdiff_t>(i * record_size),
          block.begin() + static_cast<std::ptrdiff_t>((i + 1) * record_size)};
}

class SlotBlockReadsTest : public ::testing::TestWithParam<bool> {
 protected:
  TDataFileCreation Creation() const {
    TDataFileCreation creation;
    if (GetParam()) {
      creation.encrypted = true;
      creation.password = "pw";
    }
    return creation;
  }
  telvora::test::TempDir dir_;
};

TEST_P(SlotBlockReadsTest, BlocksHoldTheSlotsAsTheCacheGivesThem) {
  MakeTable(dir_.path(), "B", Creation());
  struct Block {
    std::int32_t first, count;
  };
  for (const Block b : {Block{1, kRecords}, Block{1, 1}, Block{3, 4}, Block{kDeleted, 1}, Block{kRecords, 1}}) {
    SCOPED_TRACE(::testing::Message() << b.first << " +" << b.count);
    auto blocks = test::OpenTable(dir_.path(), "B");
    TDataFile& data = blocks->data_file();
    const std::size_t size = data.RecordSize();
    std::vector<std::uint8_t> block(size * static_cast<std::size_t>(b.count));
    ASSERT_EQ(data.ReadSlotBlock(b.first, b.count, block), std::optional<std::int32_t>(b.count));
    EXPECT_EQ(data.CachedRecordCount(), 0u);
    blocks->SharedUnlock();
    auto records = test::OpenTable(dir_.path(), "B");
    for (std::int32_t i = 0; i < b.count; ++i) {
      SCOPED_TRACE(b.first + i);
      EXPECT_EQ(SlotOf(block, size, i), CachedImage(records->data_file(), b.first + i));
    }
    records->SharedUnlock();
  }
}

TEST_P(SlotBlockReadsTest, ChangesNotWrittenWinOverTheFile) {
  MakeTable(dir_.path(), "C", Creation());
  auto table = test::OpenTable(dir_.path(), "C", /*exclusive=*/true);
  TDataFile& data = table->data_file();
  const TFieldLayout small = test::Layouts(*table)[0];
  const std::size_t size = data.RecordSize();
  // Written once, so that the file may be shorter than the table.
  TRecord* record = data.GetRecord(2);
  TRecordImage(record->MutableImage()).SetSmallInt(small, 200);
  record->SetModified(true);
  data.ReleaseRecord(record);
  ASSERT_TRUE(data.WriteModifiedRecords());
  // Changed in the cache only: record 3, and records appended past the end
  // of the file.
  record = data.GetRecord(3);
  TRecordImage(record->MutableImage()).SetSmallInt(small, 300);
  record->SetModified(true);
  data.ReleaseRecord(record);
  for (std::int16_t value : {11, 12, 13}) {
    test::InsertRecord(*table, [&](TRecordImage& r) { r.SetSmallInt(small, value); });
  }
  const auto last = static_cast<std::int32_t>(data.PhysicalRecordCount());
  ASSERT_GT(last, kRecords + 1);

  std::vector<std::uint8_t> block(size * static_cast<std::size_t>(last));
  ASSERT_EQ(data.ReadSlotBlock(1, last, block), std::optional<std::int32_t>(last));
  for (std::int32_t n = 1; n <= last; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SlotOf(block, size, n - 1), CachedImage(data, n));
  }
  EXPECT_EQ(TRecordImage(std::span(block).subspan(2 * size, size)).GetSmallInt(small), 300);

  // Forgotten, the appended records are nowhere: the block holds the
  // slots the file has.
  data.DropCache();
  ASSERT_EQ(data.ReadSlotBlock(1, last, block), std::optional<std::int32_t>(kRecords));
  EXPECT_EQ(TRecordImage(std::span(block).subspan(2 * size, size)).GetSmallInt(small), 3);
  table->CloseFiles();
}

TEST_P(SlotBlockReadsTest, AnotherWritersChangeIsReportedBeforeAnythingIsRead) {
  MakeTable(dir_.path(), "W", Creation());
  test::QuickFixedWait quick;
  auto reader = test::OpenTable(dir_.path(), "W");
  auto writer = test::OpenTable(dir_.path(), "W");
  TDataFile& data = reader->data_file();
  const TFieldLayout small = test::Layouts(*reader)[0];
  const std::size_t size = data.RecordSize();
  // The reader has record 1 in its cache, clean.
  std::vector<std::uint8_t> first = CachedImage(data, 1);
  ASSERT_EQ(TRecordImage(first).GetSmallInt(small), 1);
  reader->SharedUnlock();

  writer->WriteLock();
  TRecord* record = writer->data_file().GetRecord(1);
  TRecordImage(record->MutableImage()).SetSmallInt(small, 100);
  record->SetModified(true);
  writer->data_file().ReleaseRecord(record);
  writer->Flush({.force_data_header = true});
  writer->WriteUnlock();

  std::vector<std::uint8_t> block(size * kRecords);
  EXPECT_EQ(data.ReadSlotBlock(1, kRecords, block), std::nullopt);
  EXPECT_EQ(data.CachedRecordCount(), 0u);
  // Tried again, the block holds the writer's record.
  ASSERT_EQ(data.ReadSlotBlock(1, kRecords, block), std::optional<std::int32_t>(kRecords));
  EXPECT_EQ(TRecordImage(std::span(block).first(size)).GetSmallInt(small), 100);
  reader->SharedUnlock();
  reader->CloseFiles();
  writer->CloseFiles();
  EXPECT_TABLE_SOUND(dir_ / "W");
}

TEST_P(SlotBlockReadsTest, SlotsOutsideTheTableAreRefused) {
  MakeTable(dir_.path(), "R", Creation());
  auto table = test::OpenTable(dir_.path(), "R", /*exclusive=*/true);
  TDataFile& data = table->data_file();
  std::vector<std::uint8_t> block(data.RecordSize() * (kRecords + 1));
  struct Block {
    std::int32_t first, count;
  };
  for (const Block b : {Block{0, 1}, Block{kRecords + 1, 1}, Block{kRecords, 2}, Block{1, kRecords + 1}, Block{1, 0}}) {
    SCOPED_TRACE(::testing::Message() << b.first << " +" << b.count);
    EXPECT_EQ(test::ErrorCodeOf([&] { data.ReadSlotBlock(b.first, b.count, block); }), VORA_FILECORRUPT);
  }
  table->CloseFiles();
}

INSTANTIATE_TEST_SUITE_P(PlainOrEncrypted, SlotBlockReadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Encrypted" : "Plain"; });

}  // namespace
}  // namespace telvora::storage
