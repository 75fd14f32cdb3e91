// The open checks of the three table files, as mutations of one sound table
// each giving its error code.

#include "storage/table/header_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/storage/sample_tables.h"
#include "support/storage/storage_error_code.h"

namespace telvora::storage {
namespace {

using test::ErrorCodeOf;

// Writes value low byte first into image at offset and offset + 1, so 0x0102 becomes bytes 0x02,
// 0x01. The tests use it to overwrite 16-bit header fields in place.
void Set16(std::span<std::uint8_t> image, std::size_t offset, std::uint16_t value) {
  image[offset] = static_cast<std::uint8_t>(value);
  image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Writes value low byte first into four bytes. The cast to unsigned gives negative values their
// two's-complement bytes: -1 becomes FF FF FF FF, and INT32_MIN becomes 00 00 00 80.
void Set32(std::span<std::uint8_t> image, std::size_t offset, std::int32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

constexpr std::uint16_t kPersian = 0x0429;

// Builds an index descriptor whose key field count is taken from the size of fields, so count and
// list always agree. Key length is passed in unchecked, which lets a case state a length that
// disagrees with its fields.
TIndexDescriptor MakeIndex(const std::string& name, std::vector<std::uint16_t> fields, std::int16_t key_length,
                           bool unique, std::int32_t root) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetKeyLength(key_length);
  index.SetUnique(unique);
  index.SetKeyFieldCount(static_cast<std::uint8_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) index.SetKeyFieldNumber(static_cast<int>(i), fields[i]);
  index.SetRootPage(root);
  return index;
}

// The every-type table with three record slots (slot 2 deleted, chain head
// 2), a primary index on Name, secondaries on Count and on Amount + Id, a
// text index on Name and Notes, and a BLOB file of five blocks.
struct SoundTable {
  TDataFileHeader header;
  std::vector<TFieldDescriptor> descriptors;
  std::uint64_t file_length = 0;
  // Only kPersian with sort 0 counts as installed. The "locale not installed" mutation writes 2
  // into the header at offset 105 and expects 15878.
  LocaleInstalledTest locale_installed = [](std::uint16_t language, std::uint16_t sort) {
    return language == kPersian && sort == 0;
  };
  TIndexFileHeader index = TIndexFileHeader::New();
  TBlobFileHeader blob = TBlobFileHeader::New();

  SoundTable() {
    descriptors = test::MakeDescriptors(test::EveryTypeFields());
    TDataFileCreation creation;
    creation.language_id = kPersian;
    header = TDataFileHeader::Create(creation, descriptors, "T");
    header.SetNextRecordNumber(4);
    header.SetDeletedChainHead(2);
    // Three 172-byte record slots follow the 127 + 768 * 17 bytes that a table without records has
    // (see NewTableWithoutRecordsPasses). A next record number of 4 agrees with three slots.
    // Adding or removing one byte, or one more record, fails the check.
    file_length = 127 + 768 * 17 + 3 * 172;

    // Pages 1 to 5 are in use: roots 1, 2 and 3, the text root 4 and the text data page 5. Every
    // page reference must stay below 6, and a root of 6 is rejected.
    index.SetNextPageNumber(6);
    // Name: String of 20 -> 21 + 1 = 22, unique.
    index.SetDescriptor(kPrimaryIndexSlot, MakeIndex("", {1}, 22, true, 1));
    // Count: Integer 4 + 1, plus the record-id suffix 4.
    index.SetDescriptor(1, MakeIndex("ByCount", {6}, 9, false, 2));
    // Amount (BCD keys as 8) + 1, Id (auto-increment, 4) + 1, suffix 4.
    index.SetDescriptor(2, MakeIndex("ByAmount", {8, 15}, 18, false, 3));
    // The two secondaries sit in slots 1 and 2. Byte 13 of the image holds this count, which the
    // count mutations overwrite directly.
    index.SetSecondaryIndexCount(2);
    // The text descriptor is read from its slot and edited, so only its fields, root page and data
    // page change. It keys on field 1 and field 17.
    TIndexDescriptor text = index.Descriptor(kTextIndexSlot);
    text.SetKeyFieldCount(2);
    text.SetKeyFieldNumber(0, 1);
    text.SetKeyFieldNumber(1, 17);
    text.SetRootPage(4);
    text.SetDataPage(5);
    index.SetDescriptor(kTextIndexSlot, text);

    // Blocks 1 to 5 exist. A free chain head of 5 still passes, but 6 or a negative next block
    // number fails.
    blob.SetNextBlockNumber(6);
    blob.SetFreeChainHead(3);
  }

  // Field numbers are 1-based, so Field(1) is descriptors[0]. The span is the descriptor's raw
  // bytes, which the mutations poke at fixed offsets.
  std::span<std::uint8_t> Field(int number) { return descriptors[number - 1].MutableImage(); }
  std::span<std::uint8_t> IndexSlot(int slot) {
    // The slot images follow a 14-byte prefix, 120 bytes each. The tests reach the text index
    // through slot 32.
    return index.MutableImage().subspan(14 + 120 * static_cast<std::size_t>(slot), 120);
  }

  // The checks the first cursor runs, in their order.
  void CheckAll() {
    // The order decides which code is reported when more than one file is damaged. A data-file
    // fault surfaces before any index check runs. ErrorCodeOf gives 0 when nothing fails.
    CheckDataFile(header, descriptors, file_length, locale_installed, "T");
    CheckIndexFile(index, descriptors, "T");
    CheckBlobFile(blob, "T");
  }
};

TEST(HeaderChecksTest, SoundTablePasses) {
  SoundTable table;
  EXPECT_EQ(ErrorCodeOf([&] { table.CheckAll(); }), 0);
}

// Default creation needs no installed locale, because language 0 needs none. The new index file
// passes only with the primary marked unavailable, which exempts the primary descriptor from its
// checks.
TEST(HeaderChecksTest, NewTableWithoutRecordsPasses) {
  auto descriptors = test::MakeDescriptors(test::EveryTypeFields());
  const TDataFileHeader header = TDataFileHeader::Create(TDataFileCreation{}, descriptors, "T");
  const auto no_locale = [](std::uint16_t, std::uint16_t) { return false; };
  EXPECT_EQ(ErrorCodeOf([&] { CheckDataFile(header, descriptors, 127 + 768 * 17, no_locale, "T"); }), 0);
  TIndexFileHeader index = TIndexFileHeader::New();
  index.SetPrimaryIndexUnavailable(true);
  EXPECT_EQ(ErrorCodeOf([&] { CheckIndexFile(index, descriptors, "T"); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { CheckBlobFile(TBlobFileHeader::New(), "T"); }), 0);
}

// One named corruption of a sound table. The label, what, is printed when the code returned
// differs from the expected code. A code of 0 marks a boundary that must still pass.
struct Mutation {
  const char* what;
  std::function<void(SoundTable&)> apply;
  int code;
};

void RunMutations(const std::vector<Mutation>& mutations) {
  for (const Mutation& m : mutations) {
    // A fresh table for each mutation, so no change leaks into the next case.
    SoundTable table;
    m.apply(table);
    EXPECT_EQ(ErrorCodeOf([&] { table.CheckAll(); }), m.code) << m.what;
  }
}

// The passing cases bound the failing ones. A chain head of 3 (the last slot) passes while 4 and
// -1 fail. The record count is only accepted when the next record number is exactly 4.
TEST(HeaderChecksTest, CorruptDataFileHeadersGiveTheirCodes) {
  RunMutations({
      {"version 4", [](SoundTable& t) { t.header.MutableImage()[8] = 4; }, 12035},
      {"locale not installed", [](SoundTable& t) { Set16(t.header.MutableImage(), 105, 2); }, 15878},
      {"language 0 needs no locale",
       [](SoundTable& t) {
         // With language 0 the installed-locale test is never satisfied, yet the table passes.
         Set16(t.header.MutableImage(), 103, 0);
         t.locale_installed = [](std::uint16_t, std::uint16_t) { return false; };
       },
       0},
      {"field count 1025", [](SoundTable& t) { Set16(t.header.MutableImage(), 23, 1025); }, 8961},
      {"file one byte too long", [](SoundTable& t) { t.file_length += 1; }, 8961},
      {"file one record too long", [](SoundTable& t) { t.file_length += 172; }, 8961},
      {"file one byte too short", [](SoundTable& t) { t.file_length -= 1; }, 8961},
      {"next record number off by one", [](SoundTable& t) { Set32(t.header.MutableImage(), 13, 5); }, 8961},
      {"chain head beyond the slots", [](SoundTable& t) { Set32(t.header.MutableImage(), 9, 4); }, 8961},
      {"chain head at the last slot", [](SoundTable& t) { Set32(t.header.MutableImage(), 9, 3); }, 0},
      {"negative chain head", [](SoundTable& t) { Set32(t.header.MutableImage(), 9, -1); }, 8961},
      {"record size one more", [](SoundTable& t) { Set16(t.header.MutableImage(), 21, 173); }, 8961},
      {"BLOB field count disagrees", [](SoundTable& t) { Set16(t.header.MutableImage(), 25, 1); }, 8961},
  });
}

// The descriptor offsets used, as the labels show, are: 0 field number, 2 name length, 3 first
// name character, 84 type, 86 size, 87 decimals, 88 stored length, 90 field offset. Names may
// start with underscore or byte 200, but not a digit, a blank or byte 255. Name comparison ignores
// case, so "NAME" collides with "Name". A wrong stored length is not an error, because the check
// derives it again.
TEST(HeaderChecksTest, CorruptFieldDescriptorsGiveHeaderCorrupt) {
  RunMutations({
      {"bad field offset", [](SoundTable& t) { Set16(t.Field(3), 90, 37); }, 8961},
      {"auto-increment not at 5", [](SoundTable& t) { Set16(t.Field(15), 90, 163); }, 8961},
      {"field number not its position", [](SoundTable& t) { Set16(t.Field(2), 0, 3); }, 8961},
      {"empty name", [](SoundTable& t) { t.Field(4)[2] = 0; }, 8961},
      {"name length byte 31", [](SoundTable& t) { t.Field(4)[2] = 31; }, 8961},
      {"name starting with a digit", [](SoundTable& t) { t.Field(4)[3] = '1'; }, 8961},
      {"name starting with a blank", [](SoundTable& t) { t.Field(4)[3] = ' '; }, 8961},
      {"name starting with byte 255", [](SoundTable& t) { t.Field(4)[3] = 255; }, 8961},
      {"name starting with byte 200", [](SoundTable& t) { t.Field(4)[3] = 200; }, 0},
      {"name starting with underscore", [](SoundTable& t) { t.Field(4)[3] = '_'; }, 0},
      {"duplicate name in other case",
       [](SoundTable& t) { t.descriptors[5].SetName("NAME"); }, 8961},
      {"type 0", [](SoundTable& t) { t.Field(5)[84] = 0; }, 8961},
      {"type 19", [](SoundTable& t) { t.Field(5)[84] = 19; }, 8961},
      {"string size 251", [](SoundTable& t) { t.Field(1)[86] = 251; }, 8961},
      {"integer with a size", [](SoundTable& t) { t.Field(6)[86] = 4; }, 8961},
      {"decimals on a float", [](SoundTable& t) { t.Field(7)[87] = 2; }, 8961},
      {"bad date default", [](SoundTable& t) { t.descriptors[1].SetDefaultText("2024-13-01"); }, 8961},
      {"good date default", [](SoundTable& t) { t.descriptors[1].SetDefaultText("2024-12-01"); }, 0},
      {"smallint maximum out of range", [](SoundTable& t) { t.descriptors[4].SetMaximumText("32768"); }, 8961},
      {"wrong stored length is derived again", [](SoundTable& t) { t.Field(1)[88] = 99; }, 0},
  });
}

// The slot offsets used are: 1 first name character, 31 key length, 35 unique flag, 37 key field
// count, 54 key field numbers (2 bytes each), 86 root page, 90 free chain head, 96 data or
// stop-word page. Name comparison ignores case and surrounding blanks, so " bycount " duplicates
// "ByCount". A secondary count of 31 fails here, although the open check accepts up to 32.
TEST(HeaderChecksTest, CorruptIndexHeadersGiveTheirCodes) {
  RunMutations({
      {"version 4", [](SoundTable& t) { t.index.MutableImage()[8] = 4; }, 12035},
      {"primary index with a name",
       [](SoundTable& t) {
         auto primary = t.index.Descriptor(0);
         primary.SetName("Primary");
         t.index.SetDescriptor(0, primary);
       },
       8961},
      {"primary index not unique", [](SoundTable& t) { t.IndexSlot(0)[35] = 0; }, 8961},
      {"primary index unavailable", [](SoundTable& t) { t.index.SetPrimaryIndexUnavailable(true); }, 0},
      {"primary unavailable, not unique, unknown field",
       [](SoundTable& t) {
         // Byte 3978 is set directly. The case passes only because the primary is then skipped,
         // despite the non-unique flag and the unknown key field 99 written next.
         t.index.MutableImage()[3978] = 1;
         t.IndexSlot(0)[35] = 0;
         Set16(t.IndexSlot(0), 54, 99);
       },
       0},
      {"zero then non-zero key field", [](SoundTable& t) { Set16(t.IndexSlot(2), 54 + 2 * 3, 6); }, 8961},
      {"key field naming no field", [](SoundTable& t) { Set16(t.IndexSlot(1), 54, 18); }, 8961},
      {"key field naming a BLOB", [](SoundTable& t) { Set16(t.IndexSlot(1), 54, 3); }, 8961},
      {"17 key fields", [](SoundTable& t) { t.IndexSlot(1)[37] = 17; }, 8961},
      {"key field count disagrees with the list", [](SoundTable& t) { t.IndexSlot(1)[37] = 2; }, 8961},
      {"key length disagrees with the fields", [](SoundTable& t) { Set16(t.IndexSlot(1), 31, 5); }, 8961},
      {"secondary without fields",
       [](SoundTable& t) { t.index.SetDescriptor(1, MakeIndex("ByCount", {}, 4, false, 2)); }, 8961},
      {"secondary name starting with a digit", [](SoundTable& t) { t.IndexSlot(1)[1] = '9'; }, 8961},
      {"duplicate secondary names",
       [](SoundTable& t) {
         auto second = t.index.Descriptor(2);
         second.SetName(" bycount ");
         t.index.SetDescriptor(2, second);
       },
       8961},
      {"root page at the next page number", [](SoundTable& t) { Set32(t.IndexSlot(1), 86, 6); }, 8961},
      {"negative free chain head", [](SoundTable& t) { Set32(t.IndexSlot(2), 90, -1); }, 8961},
      {"stop-word page out of range", [](SoundTable& t) { Set32(t.IndexSlot(0), 96, 7); }, 8961},
      {"page references with next page 1", [](SoundTable& t) { t.index.SetNextPageNumber(1); }, 8961},
      {"smallest next page number", [](SoundTable& t) { t.index.SetNextPageNumber(INT32_MIN); }, 8961},
      {"text index on an integer", [](SoundTable& t) { Set16(t.IndexSlot(32), 54, 6); }, 8961},
      {"text index on a plain BLOB", [](SoundTable& t) { Set16(t.IndexSlot(32), 54, 3); }, 8961},
      {"text index with a gap", [](SoundTable& t) { Set16(t.IndexSlot(32), 54 + 2 * 5, 1); }, 8961},
      {"text index data page out of range", [](SoundTable& t) { Set32(t.IndexSlot(32), 96, 6); }, 8961},
      {"secondary count reaching the reserved slots",
       [](SoundTable& t) { t.index.MutableImage()[13] = 31; }, 8961},
  });
}

TEST(HeaderChecksTest, KeySizeAbove522IsCorrupt) {
  // Strings of 250 characters key as 251 + 1 = 252 bytes each.
  auto descriptors = test::MakeDescriptors({{"A", kTypeString, 0, 250, 0},
                                               {"B", kTypeString, 0, 250, 0},
                                               {"C", kTypeString, 0, 16, 0}});
  // The header returned is discarded. Only descriptors goes on to CheckIndexFile.
  TDataFileHeader::Create(TDataFileCreation{}, descriptors, "T");
  const struct {
    std::vector<std::uint16_t> fields;
    std::int16_t key_length;
    int code;
  } cases[] = {
      {{1, 2, 3}, 252 + 252 + 18, 0},        // 522
      {{1, 2, 3, 3}, 252 + 252 + 36, 8961},  // 540
  };
  for (const auto& c : cases) {
    TIndexFileHeader index = TIndexFileHeader::New();
    index.SetDescriptor(0, MakeIndex("", c.fields, c.key_length, true, 0));
    EXPECT_EQ(ErrorCodeOf([&] { CheckIndexFile(index, descriptors, "T"); }), c.code) << c.key_length;
  }
}

// Block numbers must satisfy 0 <= free head < next block. A next block of 1 with head 5 fails,
// head 6 with next 6 fails, head 5 passes, and INT32_MIN with head 3 fails.
TEST(HeaderChecksTest, CorruptBlobHeadersGiveTheirCodes) {
  RunMutations({
      {"version 4", [](SoundTable& t) { t.blob.MutableImage()[8] = 4; }, 12035},
      {"next block 1 with free head 5",
       [](SoundTable& t) {
         t.blob.SetNextBlockNumber(1);
         t.blob.SetFreeChainHead(5);
       },
       8961},
      {"free head at the next block number", [](SoundTable& t) { t.blob.SetFreeChainHead(6); }, 8961},
      {"free head at the last block", [](SoundTable& t) { t.blob.SetFreeChainHead(5); }, 0},
      {"free head with a negative next block",
       [](SoundTable& t) { t.blob.SetNextBlockNumber(INT32_MIN); }, 8961},
  });
}

// On default-constructed headers only the counts matter at open. 1024 fields and 32 secondaries
// pass, while 1025 and 33 fail.
TEST(HeaderChecksTest, OpeningChecksOnlyTheCounts) {
  TDataFileHeader header;
  Set16(header.MutableImage(), 23, 1024);
  EXPECT_EQ(ErrorCodeOf([&] { CheckFieldCountOnOpen(header, "T"); }), 0);
  Set16(header.MutableImage(), 23, 1025);
  EXPECT_EQ(ErrorCodeOf([&] { CheckFieldCountOnOpen(header, "T"); }), 8961);

  TIndexFileHeader index;
  index.MutableImage()[13] = 32;
  EXPECT_EQ(ErrorCodeOf([&] { CheckSecondaryCountOnOpen(index, "T"); }), 0);
  index.MutableImage()[13] = 33;
  EXPECT_EQ(ErrorCodeOf([&] { CheckSecondaryCountOnOpen(index, "T"); }), 8961);
}

// Field 8 (Amount) gets a wrong stored length and a zeroed decimals copy. After CheckAll both hold
// values the check derived itself (34 and 2), so the check rewrites descriptors as well as testing
// them.
TEST(HeaderChecksTest, TheCheckDerivesStoredLengthsAndDecimalsCopies) {
  SoundTable table;
  table.Field(8)[88] = 3;
  table.Field(8)[89] = 0;
  table.CheckAll();
  EXPECT_EQ(table.descriptors[7].StoredLength(), 34);
  EXPECT_EQ(table.descriptors[7].DecimalsCopy(), 2);
}

}  // namespace
}  // namespace telvora::storage
