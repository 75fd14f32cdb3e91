// Every index of a real table kept in step with inserts, changes and
// deletes: primary, secondary (unique and not, case-blind), the record-slot
// index and the text index; a duplicate key changes no file at all.

#include "engine/writes/record_index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/index_keys/text_index_words.h"
#include "storage/errors/engine_error.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"
#include "support/engine/record_write_fixture.h"
#include "support/storage/sample_tables.h"

namespace telvora::engine {
namespace {

using storage::TRecordImage;

// Field numbers start at 1 and follow the order of the descriptors in People: Id, Code, Name,
// City, Notes.
constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kCode = 2;
constexpr std::uint16_t kName = 3;
constexpr std::uint16_t kCity = 4;
constexpr std::uint16_t kNotes = 5;

// Builds an index descriptor whose key fields appear in the order given. People passes an empty
// name for the primary index.
storage::TIndexDescriptor Index(const char* name, std::vector<std::uint16_t> fields, bool unique,
                                bool case_insensitive = false) {
  storage::TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(unique);
  index.SetCaseInsensitive(case_insensitive);
  index.SetKeyFieldCount(static_cast<std::uint8_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) index.SetKeyFieldNumber(static_cast<int>(i), fields[i]);
  return index;
}

// Index slot 0 is the unique primary index on Code. When with_primary is false it is an empty
// descriptor instead. ByName is non-unique and case-insensitive, ByCity is unique, and Name and
// Notes feed the text index.
TTableDescription People(bool with_primary = true) {
  TTableDescription description;
  description.fields = storage::test::MakeDescriptors({{"Id", storage::kTypeInteger, storage::kSubtypeAutoInc, 0, 0},
                                                          {"Code", storage::kTypeInteger, 0, 0, 0},
                                                          {"Name", storage::kTypeString, 0, 20, 0},
                                                          {"City", storage::kTypeString, 0, 20, 0},
                                                          {"Notes", storage::kTypeBlob, storage::kSubtypeMemo, 0, 0}});
  description.indexes = {with_primary ? Index("", {kCode}, true) : storage::TIndexDescriptor{},
                         Index("ByName", {kName}, false, true), Index("ByCity", {kCity}, true)};
  description.text_index_fields = {kName, kNotes};
  return description;
}

class RecordIndexWriterTest : public test::RecordWriteFixture {
 protected:
  // Sets each field from text and writes the memo into the buffer before InsertRecordImage, so the
  // insert indexes the memo's words too. It returns the record number the insert chose.
  std::int32_t Insert(int code, const std::string& name, const std::string& city, const std::string& notes = "") {
    std::vector<std::uint8_t> buffer = NewBuffer();
    Set(buffer, kCode, std::to_string(code));
    Set(buffer, kName, name);
    Set(buffer, kCity, city);
    // An empty notes string leaves the blob field untouched.
    if (!notes.empty()) WriteNotes(buffer, notes);
    const std::int32_t n = InsertRecordImage(Parts(), buffer);
    CloseNotes(buffer);
    return n;
  }

  // The blob is truncated to zero before the write, so a shorter new memo fully replaces the old
  // one instead of overlaying it.
  void WriteNotes(std::vector<std::uint8_t>& buffer, const std::string& notes) {
    std::size_t size = 0;
    ASSERT_EQ(blobs_->OpenBlob(kNotes, buffer, kBlobModeWrite, false, size), 0);
    ASSERT_EQ(blobs_->TruncateBlob(kNotes, buffer, 0), 0);
    ASSERT_EQ(blobs_->WriteBlob(kNotes, buffer, 0, notes.size(), reinterpret_cast<const std::uint8_t*>(notes.data())),
              0);
  }

  // The blob is closed only while the record's first-block value is negative; otherwise it is left
  // alone.
  void CloseNotes(std::vector<std::uint8_t>& buffer) {
    if (TRecordImage(buffer).GetBlobFirstBlock(Layout(kNotes)) < 0) {
      ASSERT_EQ(blobs_->CloseBlob(kNotes, buffer), 0);
    }
  }

  // Works on a copy because OpenBlob takes a mutable buffer. It reads the memo's full reported
  // size and closes the blob again.
  std::string StoredNotes(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> buffer = image;
    std::size_t size = 0;
    EXPECT_EQ(blobs_->OpenBlob(kNotes, buffer, kBlobModeRead, false, size), 0);
    std::string text(size, '\0');
    std::size_t read = 0;
    blobs_->ReadBlob(kNotes, buffer, 0, size, reinterpret_cast<std::uint8_t*>(text.data()), read);
    blobs_->CloseBlob(kNotes, buffer);
    return text;
  }

  std::int32_t IdOf(std::int32_t n) {
    std::vector<std::uint8_t> image = Stored(n);
    return TRecordImage(image).RecordId();
  }

  // Searches for the key with the flag set to true and then to false. The key counts as held only
  // if the first hit names record n and both searches land on the same leaf entry, meaning the key
  // occurs just once.
  bool Holds(int slot, const std::vector<std::uint8_t>& key, std::int32_t n) {
    storage::TIndexTree tree = table_->IndexTree(slot);
    const auto found = tree.Find(key.data(), key.size(), true);
    if (!found || found->record_number != n) return false;
    const auto last = tree.Find(key.data(), key.size(), false);
    return last && last->leaf == found->leaf && last->entry == found->entry;
  }

  template <std::size_t N>
  bool Holds(int slot, const std::array<std::uint8_t, N>& key, std::int32_t n) {
    return Holds(slot, std::vector<std::uint8_t>(key.begin(), key.end()), n);
  }

  // Every index holds exactly the keys of the table's records.
  void ExpectIndexesMatchRecords() {
    storage::TDataFile& data = table_->data_file();
    std::int64_t active = 0;
    std::int64_t words = 0;
    // Every physical slot is visited, deleted ones included. The record-id index keys deleted
    // slots too, with the deleted flag built into the key, so its total must equal the physical
    // record count.
    for (std::int32_t n = 1; n <= data.PhysicalRecordCount(); ++n) {
      std::vector<std::uint8_t> image = Stored(n);
      const TRecordImage record(image);
      EXPECT_TRUE(Holds(storage::kRecordIdIndexSlot, storage::RecordIdIndexKey(record.Deleted(), record.RecordId()), n))
          << "slot " << n;
      // Deleted records must have no entries in the key indexes or the text index.
      if (record.Deleted()) continue;
      ++active;
      for (const int slot : indexes_->KeySlots()) {
        const storage::TIndexKeyDefinition definition = table_->IndexKey(slot);
        // The key is built with the index's case order, so the case-insensitive ByName compares
        // upper-cased keys.
        EXPECT_TRUE(Holds(slot, storage::BuildKey(definition, record, table_->KeyOrder(definition).upper_case), n))
            << "index " << slot << " record " << n;
      }
      // Counts every expected word so that the text index's total can be compared at the end.
      const auto check_words = [&](std::uint16_t field, const std::string& text) {
        for (const std::string& word : TextIndexWords(text, indexes_->TextParameters(), TableLocale())) {
          ++words;
          EXPECT_TRUE(Holds(storage::kTextIndexSlot, storage::TextIndexKey(field, word, record.RecordId()), n))
              << word;
        }
      };
      check_words(kName, record.GetString(Layout(kName)));
      check_words(kNotes, StoredNotes(image));
    }
    // Each key index must hold exactly one key per active record, and the index file's header
    // count must agree with the same number.
    for (const int slot : indexes_->KeySlots()) EXPECT_EQ(table_->IndexTree(slot).KeyCount(), active) << slot;
    EXPECT_EQ(table_->IndexTree(storage::kRecordIdIndexSlot).KeyCount(), data.PhysicalRecordCount());
    EXPECT_EQ(table_->IndexTree(storage::kTextIndexSlot).KeyCount(), words);
    EXPECT_EQ(table_->index_file().ActiveRecordCount(), active);
  }
};

TEST_F(RecordIndexWriterTest, InsertModifyDeleteKeepEveryIndexInStep) {
  Create(People());
  Open();
  // The slot numbers match the positions of the descriptors in People.
  EXPECT_EQ(indexes_->KeySlots(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(indexes_->TextIndexedFields(), (std::vector<std::uint16_t>{kName, kNotes}));
  const std::int32_t ali = Insert(1, "Ali Rezaei", "Tehran", "Friend from school, plays the tar");
  const std::int32_t sara = Insert(2, "Sara", "Shiraz");
  const std::int32_t reza = Insert(3, "reza", "Tabriz", "Colleague");
  ExpectIndexesMatchRecords();

  // Change every key and the memo of one record.
  std::vector<std::uint8_t> buffer = Stored(ali);
  // Code, Name and City all change, so the old entry is removed and a new one added in each key
  // index, and the text index follows the new name and memo.
  Set(buffer, kCode, "10");
  Set(buffer, kName, "Ali Karimi");
  Set(buffer, kCity, "Isfahan");
  WriteNotes(buffer, "Plays the setar");
  ModifyRecordImage(Parts(), ali, buffer);
  CloseNotes(buffer);
  ExpectIndexesMatchRecords();
  EXPECT_EQ(StoredNotes(Stored(ali)), "Plays the setar");

  DeleteRecordImage(Parts(), sara, Stored(sara));
  ExpectIndexesMatchRecords();
  // The deleted slot is taken again; the id goes on past every id given.
  const std::int32_t mina = Insert(4, "Mina", "Shiraz", "New neighbour");
  // The insert reuses the slot freed by deleting Sara.
  EXPECT_EQ(mina, sara);
  // The new id is 4 even though id 2 was freed, because ids keep rising past every id already
  // given.
  EXPECT_EQ(IdOf(mina), 4);
  DeleteRecordImage(Parts(), reza, Stored(reza));
  // Deleting Reza, which had id 3, does not lower the next id; Omid gets 5.
  EXPECT_EQ(IdOf(Insert(5, "Omid", "Tabriz")), 5);
  ExpectIndexesMatchRecords();
  Close();
  EXPECT_TABLE_SOUND(TablePath());
}

TEST_F(RecordIndexWriterTest, ADuplicateKeyNamesTheIndexAndChangesNoFile) {
  Create(People());
  Open();
  Insert(1, "Ali", "Tehran", "First notes");
  const std::int32_t sara = Insert(2, "Sara", "Shiraz");
  Close();
  // A snapshot of the table's files after a clean close. Each failing case must leave the files
  // exactly as they were.
  const auto before = FileBytes();

  struct Case {
    const char* name;
    int code;
    const char* city;
    const char* index;
  };
  // The primary case repeats code 1, and its index name is the primary's empty name. The secondary
  // case uses a fresh code but repeats the city Tehran under the unique ByCity index.
  for (const Case& c : {Case{"primary", 1, "Yazd", ""}, Case{"unique secondary", 3, "Tehran", "ByCity"}}) {
    SCOPED_TRACE(c.name);
    Open();
    try {
      Insert(c.code, "Someone", c.city, "Notes that must not be written");
      ADD_FAILURE() << "no error";
    } catch (const storage::EVoraEngineError& e) {
      // 9729 is the engine code this test expects for a duplicate key, with the offending index
      // and the table named in the error.
      EXPECT_EQ(e.EngineCode, 9729u);
      EXPECT_EQ(e.ContextIndex, c.index);
      EXPECT_EQ(e.ContextTable, "People");
    }
    // The throw skipped CloseNotes, so the blob state left by the insert is cleared before the
    // next write.
    blobs_->Clear();
    // A change into another record's key fails the same way.
    std::vector<std::uint8_t> buffer = Stored(sara);
    Set(buffer, kCity, "Tehran");
    EXPECT_THROW(ModifyRecordImage(Parts(), sara, buffer), storage::EVoraEngineError);
    // A failed write writes no header counters either.
    Close(false);
    // Closing without writing counters after the failed insert and modify must leave every file
    // byte unchanged.
    EXPECT_EQ(FileBytes(), before);
  }
  // A change that keeps its own unique key is no duplicate.
  Open();
  // Only Name changes. Code and City keep their own unique keys, and those must not be counted as
  // duplicates of themselves.
  std::vector<std::uint8_t> buffer = Stored(sara);
  Set(buffer, kName, "Sara Ahmadi");
  ModifyRecordImage(Parts(), sara, buffer);
  ExpectIndexesMatchRecords();
  Close();
  EXPECT_TABLE_SOUND(TablePath());
}

TEST_F(RecordIndexWriterTest, AMissingKeyOnDeleteIsIndexCorruption) {
  Create(People());
  Open();
  const std::int32_t n = Insert(1, "Ali", "Tehran");
  std::vector<std::uint8_t> image = Stored(n);
  // Slot 2 is ByCity. Its key is deleted directly from the tree, so the later record delete finds
  // nothing to remove.
  const storage::TIndexKeyDefinition definition = table_->IndexKey(2);
  // An empty case order is used because ByCity is case-sensitive.
  const std::vector<std::uint8_t> key = storage::BuildKey(definition, TRecordImage(image), {});
  ASSERT_TRUE(table_->IndexTree(2).DeleteKey(key.data()));
  try {
    DeleteRecordImage(Parts(), n, image);
    ADD_FAILURE() << "no error";
  } catch (const storage::EVoraEngineError& e) {
    // 8965 is the code this test expects for a key missing at delete, and the error names the
    // index that lacked it.
    EXPECT_EQ(e.EngineCode, 8965u);
    EXPECT_EQ(e.ContextIndex, "ByCity");
  }
}

// With slot 0 left as an empty descriptor, the primary index is unavailable and only slots 1 and 2
// are maintained.
TEST_F(RecordIndexWriterTest, WithoutPrimaryKeyFieldsOnlySecondariesAreKept) {
  Create(People(false));
  Open();
  EXPECT_TRUE(table_->PrimaryIndexUnavailable());
  EXPECT_EQ(indexes_->KeySlots(), (std::vector<int>{1, 2}));
  Insert(1, "Ali", "Tehran");
  // Without a primary key the Code values may repeat.
  Insert(1, "Sara", "Shiraz");
  ExpectIndexesMatchRecords();
  Close();
  EXPECT_TABLE_SOUND(TablePath());
}

}  // namespace
}  // namespace telvora::engine
