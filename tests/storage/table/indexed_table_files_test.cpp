// Tables whose indexes and BLOB values are written through the real page and
// block caches of their files (TIndexFile, TBlobFile): the independent
// checker finds them sound, and the indexes read back after reopening hold
// exactly the records, in key order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "storage/blob/blob_buffer.h"
#include "storage/blob/blob_value_chain.h"
#include "storage/blob_cache/blob_file_cache.h"
#include "storage/index/index_key.h"
#include "storage/index/index_tree.h"
#include "storage/table/data_table.h"
#include "support/storage/open_table_support.h"
#include "support/storage/sample_tables.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage::test {
namespace {

// One record in five is deleted, 120 of 600, leaving 480 active.
constexpr int kRecords = 600;
// The first secondary slot, holding the ByName index.
constexpr int kNameSlot = 1;

// Both lists are static, so the returned reference stays valid. The memo variant adds Notes as
// field 3, which FillTable reaches through layouts[2].
const std::vector<FieldDef>& Fields(bool with_memo) {
  static const std::vector<FieldDef> plain = {{"Id", kTypeInteger, 0, 0, 0}, {"Name", kTypeString, 0, 20, 0}};
  static const std::vector<FieldDef> memo = {
      {"Id", kTypeInteger, 0, 0, 0}, {"Name", kTypeString, 0, 20, 0}, {"Notes", kTypeBlob, kSubtypeMemo, 0, 0}};
  return with_memo ? memo : plain;
}

// The key length comes from DefineIndexKey rather than being written by hand, so it agrees with
// what the opened table derives. Fields(false) suffices because only field 2 is keyed.
TIndexDescriptor NameIndex(std::uint8_t compression) {
  TIndexDescriptor index;
  index.SetName("ByName");
  index.SetUnique(false);
  index.SetKeyFieldCount(1);
  index.SetKeyFieldNumber(0, 2);
  index.SetCompression(static_cast<KeyCompression>(compression));
  const auto definition = DefineIndexKey(index, kNameSlot, MakeDescriptors(Fields(false)), true, false, "T");
  index.SetKeyLength(static_cast<std::int16_t>(definition.key_length));
  return index;
}

// Distinct ids in no particular order; names repeat.
std::int32_t IdOf(int i) { return (i * 7919) % 1000; }
// Names cycle through 37 values, Name0 to Name36, so the non-unique ByName index holds about 16
// equal keys for each name.
std::string NameOf(int i) { return "Name" + std::to_string(i % 37); }
// Records 3, 8, 13 and so on are deleted: exactly 120 of 600.
bool IsDeleted(int i) { return i % 5 == 3; }
// Lengths range from 50 to 3049 characters, all one letter chosen by i % 26, so a mismatch in
// ReadBlobChain shows up as a wrong length or letter.
std::string NotesOf(int i) { return std::string(static_cast<std::size_t>(50 + (i * 131) % 3000), char('a' + i % 26)); }

// Builds the key for slot from the record's current contents and releases the record before
// returning. The key must therefore be computed before the record is changed or deleted.
std::vector<std::uint8_t> KeyOfRecord(TDataTable& table, int slot, std::int32_t n) {
  TRecord* record = table.data_file().GetRecord(n);
  EXPECT_NE(record, nullptr);
  TRecordImage image(record->MutableImage());
  auto key = BuildKey(table.IndexKey(slot), image, {});
  table.data_file().ReleaseRecord(record);
  return key;
}

std::int32_t RecordIdOf(TDataTable& table, std::int32_t n) {
  TRecord* record = table.data_file().GetRecord(n);
  EXPECT_NE(record, nullptr);
  const std::int32_t id = TRecordImage(record->MutableImage()).RecordId();
  table.data_file().ReleaseRecord(record);
  return id;
}

// Inserts the records with their keys in every index, then deletes some the
// way a cursor does: keys out, the record-id key moved to deleted.
void FillTable(TDataTable& table, bool with_memo) {
  const auto layouts = Layouts(table);
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < kRecords; ++i) {
    // InsertRecord returns the record number that every index entry for this record points to.
    const std::int32_t n = InsertRecord(table, [&](TRecordImage& image) {
      image.SetInteger(layouts[0], IdOf(i));
      image.SetString(layouts[1], NameOf(i), {});
    });
    numbers.push_back(n);
    if (with_memo) {
      TBlobBuffer buffer(3, n, 0, 0);
      const std::string notes = NotesOf(i);
      buffer.Write(0, std::span(reinterpret_cast<const std::uint8_t*>(notes.data()), notes.size()));
      // Post writes the value into the BLOB file's blocks. The record then receives the first
      // block and BLOB key. SetModified makes the record change reach the file on flush.
      buffer.Post(*table.blob_file().blocks(), n);
      TRecord* record = table.data_file().GetRecord(n);
      ASSERT_NE(record, nullptr);
      TRecordImage(record->MutableImage()).SetBlobReference(layouts[2], buffer.FirstBlock(), buffer.BlobKey());
      record->SetModified(true);
      table.data_file().ReleaseRecord(record);
    }
    for (const int slot : {kPrimaryIndexSlot, kNameSlot}) {
      table.IndexTree(slot).AddKey(KeyOfRecord(table, slot, n).data(), n);
    }
    // Every record gets a live record-id key at insert. Deletion later swaps it, rather than
    // removing it.
    table.IndexTree(kRecordIdIndexSlot).AddKey(RecordIdIndexKey(false, RecordIdOf(table, n)).data(), n);
  }
  // Deletions run only after all 600 inserts, so keys are removed from fully built trees.
  for (int i = 0; i < kRecords; ++i) {
    if (!IsDeleted(i)) continue;
    const std::int32_t n = numbers[static_cast<std::size_t>(i)];
    for (const int slot : {kPrimaryIndexSlot, kNameSlot}) {
      ASSERT_TRUE(table.IndexTree(slot).DeleteKey(KeyOfRecord(table, slot, n).data()));
    }
    const std::int32_t id = RecordIdOf(table, n);
    TIndexTree ids = table.IndexTree(kRecordIdIndexSlot);
    // The live record-id key must exist. It is replaced by its deleted form pointing to the same
    // record, so this index keeps all 600 entries.
    ASSERT_TRUE(ids.DeleteKey(RecordIdIndexKey(false, id).data()));
    ids.AddKey(RecordIdIndexKey(true, id).data(), n);
    if (with_memo) {
      TRecord* record = table.data_file().GetRecord(n);
      ASSERT_NE(record, nullptr);
      TRecordImage image(record->MutableImage());
      // The chain is freed and the reference cleared before the record itself is deleted.
      FreeBlobChain(*table.blob_file().blocks(), image.GetBlobFirstBlock(layouts[2]), image.GetBlobKey(layouts[2]),
                    false);
      image.SetBlobReference(layouts[2], 0, 0);
      record->SetModified(true);
      table.data_file().ReleaseRecord(record);
    }
    // Runs last, because the key deletions above read the record's contents.
    DeleteRecordAt(table, n);
  }
}

// The leaf entries of an index in order: key and record number.
std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> WalkIndex(TDataTable& table, int slot) {
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> entries;
  TIndexTree tree = table.IndexTree(slot);
  // Each entry copies key_length bytes, taken from the cache format.
  const std::size_t k = tree.cache().format().key_length;
  const std::vector<std::uint8_t> lowest(k, 0);
  // The walk starts where Find places the lowest possible key. No result means an empty index.
  const auto first = tree.Find(lowest.data(), k, true);
  if (!first) return entries;
  std::int32_t leaf = first->leaf;
  int entry = first->entry;
  // Follows right links across leaves until a link of 0. Only the first leaf starts mid-page;
  // later leaves start at entry 0.
  while (leaf != 0) {
    TPage* page = tree.cache().GetPage(leaf);
    EXPECT_NE(page, nullptr);
    if (page == nullptr) break;
    for (int i = entry; i < page->count(); ++i) {
      entries.emplace_back(std::vector<std::uint8_t>(page->Key(i), page->Key(i) + k), page->Pointer(i));
    }
    leaf = page->right();
    entry = 0;
    tree.cache().ReleasePage(page);
  }
  return entries;
}

// What an index must hold: the keys of the active records (every slot for
// the record-id index), sorted.
std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> ExpectedEntries(TDataTable& table, int slot) {
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> entries;
  TDataFile& data = table.data_file();
  // Visits every physical slot, deleted ones included. The record-id index lists all of them with
  // their deleted flag, while other slots list only active records.
  for (std::int32_t n = 1; n <= data.PhysicalRecordCount(); ++n) {
    TRecord* record = data.GetRecord(n);
    EXPECT_NE(record, nullptr);
    const bool deleted = record->Deleted();
    const std::int32_t id = TRecordImage(record->MutableImage()).RecordId();
    data.ReleaseRecord(record);
    if (slot == kRecordIdIndexSlot) {
      const auto key = RecordIdIndexKey(deleted, id);
      entries.emplace_back(std::vector<std::uint8_t>(key.begin(), key.end()), n);
    } else if (!deleted) {
      entries.emplace_back(KeyOfRecord(table, slot, n), n);
    }
  }
  // Pairs sort by key bytes, then by record number. Comparing with WalkIndex therefore requires
  // equal keys in the tree to be ordered by record number.
  std::sort(entries.begin(), entries.end());
  return entries;
}

struct Case {
  const char* name;
  bool encrypted;
  std::uint8_t compression;
  bool with_memo;
};

// Each test gets its own directory through dir_.
class IndexedTableFilesTest : public ::testing::TestWithParam<Case> {
 protected:
  telvora::test::TempDir dir_;
};

TEST_P(IndexedTableFilesTest, WrittenThroughTheCachesIsSoundAndReadsBackInKeyOrder) {
  const Case& c = GetParam();
  TDataFileCreation creation;
  creation.encrypted = c.encrypted;
  // Encrypted cases create the table with a password.
  if (c.encrypted) creation.password = "secret";
  const TIndexDescriptor secondary[] = {NameIndex(c.compression)};
  {
    TDataTable table;
    table.set_directory(dir_.path().string());
    table.set_table_name("T");
    table.CreateFiles(creation, MakeDescriptors(Fields(c.with_memo)), IntegerPrimaryKey(1), secondary);
    FillTable(table, c.with_memo);
    table.Flush();
    table.CloseFiles();
  }
  EXPECT_TABLE_SOUND(dir_.path() / "T");

  auto table = OpenTable(dir_.path(), "T", true);
  // 600 - 120 = 480.
  const int active = kRecords - kRecords / 5;
  EXPECT_EQ(table->index_file().ActiveRecordCount(), active);
  for (const int slot : {kPrimaryIndexSlot, kNameSlot, kRecordIdIndexSlot}) {
    SCOPED_TRACE(slot);
    const auto walked = WalkIndex(*table, slot);
    // The record-id index walks to 600 entries, because deleted records keep a deleted-form key.
    // The other slots walk to 480.
    EXPECT_EQ(walked.size(), slot == kRecordIdIndexSlot ? std::size_t{kRecords} : std::size_t(active));
    EXPECT_EQ(walked, ExpectedEntries(*table, slot));
    // KeyCount must match the leaf entries actually walked.
    EXPECT_EQ(table->IndexTree(slot).KeyCount(), static_cast<std::int64_t>(walked.size()));
  }
  if (c.with_memo) {
    const auto layouts = Layouts(*table);
    for (std::int32_t n = 1; n <= table->data_file().PhysicalRecordCount(); ++n) {
      TRecord* record = table->data_file().GetRecord(n);
      ASSERT_NE(record, nullptr);
      TRecordImage image(record->MutableImage());
      const bool deleted = record->Deleted();
      const std::int32_t first = image.GetBlobFirstBlock(layouts[2]);
      const std::int32_t key = image.GetBlobKey(layouts[2]);
      const std::int32_t id = image.GetInteger(layouts[0]);
      table->data_file().ReleaseRecord(record);
      if (deleted) continue;
      // IdOf gives distinct values for i below 1000 (7919 is prime and does not divide 1000), so
      // this search finds the one i that wrote the record.
      int i = 0;
      while (IdOf(i) != id) ++i;
      const auto value = ReadBlobChain(*table->blob_file().blocks(), first, key);
      EXPECT_EQ(std::string(value.begin(), value.end()), NotesOf(i)) << "record " << n;
    }
  }
}

// The cases cover compression values 0, 1 and 3, and encryption with and without a memo field.
// Each case's name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Tables, IndexedTableFilesTest,
                         ::testing::Values(Case{"Plain", false, 0, false}, Case{"PlainCompressed", false, 3, false},
                                           Case{"Encrypted", true, 3, false}, Case{"Memo", false, 0, true},
                                           Case{"EncryptedMemo", true, 1, true}),
                         [](const ::testing::TestParamInfo<Case>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace telvora::storage::test
