// Damaged tables: each mutation of a sound table's files gives its error
// code from opening the files and checking the headers, never a crash, and
// leaves nothing open (the process's file list holds none of the table's
// files afterwards). The independent checker rejects each mutation as well.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/storage/file_handler_support.h"
#include "support/storage/open_table_support.h"
#include "support/storage/storage_error_code.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

namespace fs = std::filesystem;
using test::ErrorCodeOf;

// The three files' full contents, copied for each mutation so that every mutation starts from the
// sound bytes.
struct Files {
  std::string data, index, blob;
};

// Writes the low width bytes of value, least significant first; 1025 with width 2 puts 0x01 at at
// and 0x04 at at + 1.
void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Offsets of the sound table below: two fields (Small, Notes memo), record
// size 9 + 3 + 9 = 21, two records.
constexpr std::size_t kFieldCount = 2;
// 127 + 768 × 2 = 1663; with two 21-byte records the sound data file is 1705 bytes, which SetUp
// asserts.
constexpr std::size_t kSlotsStart = 127 + 768 * kFieldCount;

// One edit of the sound files, and the error code OpenAndCheck must then return.
struct Mutation {
  const char* what;
  std::function<void(Files&)> apply;
  std::uint16_t code;
  // False where only this machine's locale test makes the table unusable.
  bool checker_rejects = true;
};

// Each case changes one thing. In "deleted-chain head out of range", 3 is written where only
// records 1 and 2 exist. The all-ones value is -1 when read as a signed 32-bit number. The
// compression bytes lie 36 bytes into the 120-byte index entries for slots 0, 31 and 32, which
// start at byte 14.
const Mutation kMutations[] = {
    {"wrong version", [](Files& f) { f.data[8] = 4; }, VORA_OLDVERSION},
    {"field count 1025", [](Files& f) { PutLe(f.data, 23, 1025, 2); }, VORA_HEADERCORRUPT},
    {"data file one byte too long", [](Files& f) { f.data.push_back('\0'); }, VORA_HEADERCORRUPT},
    {"data file one record short", [](Files& f) { f.data.resize(f.data.size() - 21); }, VORA_HEADERCORRUPT},
    {"bad descriptor offset", [](Files& f) { PutLe(f.data, 127 + 768 + 90, 13, 2); }, VORA_HEADERCORRUPT},
    {"bad record size", [](Files& f) { PutLe(f.data, 21, 22, 2); }, VORA_HEADERCORRUPT},
    {"deleted-chain head out of range", [](Files& f) { PutLe(f.data, 9, 3, 4); }, VORA_HEADERCORRUPT},
    {"negative deleted-chain head", [](Files& f) { PutLe(f.data, 9, 0xFFFFFFFF, 4); }, VORA_HEADERCORRUPT},
    {"truncated data header", [](Files& f) { f.data.resize(100); }, VORA_READERR},
    {"truncated descriptors", [](Files& f) { f.data.resize(127 + 768 + 10); }, VORA_READERR},
    {"locale not installed", [](Files& f) { PutLe(f.data, 103, 0x0429, 2); }, VORA_CANNOTLOADLDDRV, false},
    {"index version", [](Files& f) { f.index[8] = 6; }, VORA_OLDVERSION},
    {"secondary index count 33", [](Files& f) { f.index[13] = 33; }, VORA_HEADERCORRUPT},
    {"primary index named", [](Files& f) { f.index[14] = 1; f.index[15] = 'X'; }, VORA_HEADERCORRUPT},
    // Key compression bytes: primary index, record-id index, text index.
    {"primary compression 4", [](Files& f) { f.index[14 + 36] = 4; }, VORA_HEADERCORRUPT},
    {"record-id index compression 255", [](Files& f) { f.index[14 + 120 * 31 + 36] = static_cast<char>(0xFF); }, VORA_HEADERCORRUPT},
    {"text index compression 4", [](Files& f) { f.index[14 + 120 * 32 + 36] = 4; }, VORA_HEADERCORRUPT},
    {"truncated index header", [](Files& f) { f.index.resize(4000); }, VORA_READERR},
    {"BLOB version", [](Files& f) { f.blob[8] = 0; }, VORA_OLDVERSION},
    {"BLOB free head without blocks", [](Files& f) { PutLe(f.blob, 9, 5, 4); }, VORA_HEADERCORRUPT},
    {"truncated BLOB header", [](Files& f) { f.blob.resize(511); }, VORA_READERR},
};

class CorruptTableOpenTest : public ::testing::Test {
 protected:
  // The sound table is built and closed in every test, then read back, so the mutations edit bytes
  // the engine itself wrote.
  void SetUp() override {
    test::CreateTable(dir_.path(), "Sound", {{"Small", kTypeSmallInt, 0, 0, 0}, {"Notes", kTypeBlob, kSubtypeMemo, 0, 0}});
    auto table = test::OpenTable(dir_.path(), "Sound", true);
    test::InsertRecord(*table);
    test::InsertRecord(*table);
    test::WriteRecordIdIndex(*table);
    table->CloseFiles();
    sound_ = ReadFiles(dir_.path(), "Sound");
    ASSERT_EQ(sound_.data.size(), kSlotsStart + 2 * 21);
  }

  static Files ReadFiles(const fs::path& dir, const std::string& name) {
    return {test::ReadFileBytes((dir / (name + ".DAT")).string()), test::ReadFileBytes((dir / (name + ".IDX")).string()),
            test::ReadFileBytes((dir / (name + ".BLB")).string())};
  }

  static void WriteFiles(const fs::path& dir, const std::string& name, const Files& files) {
    test::WriteFileBytes((dir / (name + ".DAT")).string(), files.data);
    test::WriteFileBytes((dir / (name + ".IDX")).string(), files.index);
    test::WriteFileBytes((dir / (name + ".BLB")).string(), files.blob);
  }

  // Opens and checks as the first user does; a failed check closes again.
  static int OpenAndCheck(const fs::path& dir, const std::string& name) {
    TDataTable table;
    table.set_directory(dir.string());
    table.set_table_name(name);
    // ErrorCodeOf yields the code of the thrown error, or 0 when nothing is thrown. A failure
    // after OpenFiles closes the files, discarding caches, before rethrowing, so the code still
    // reaches ErrorCodeOf and the table ends closed.
    const int code = ErrorCodeOf([&] {
      table.OpenFiles();
      try {
        table.SharedLock();
        // Only language 0 is "installed" here.
        table.CheckHeaders([](std::uint16_t language, std::uint16_t) { return language == 0; });
        table.SharedUnlock();
      } catch (...) {
        table.CloseFiles(true);
        throw;
      }
    });
    EXPECT_FALSE(table.is_open());
    return code;
  }

  // Asks the process-wide file list about each of the three paths; a file left open by a failed
  // open would still be listed.
  static bool AnyFileListed(const fs::path& dir, const std::string& name) {
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      if (TFileList::Instance().Contains((dir / (name + extension)).string(), false)) return true;
    }
    return false;
  }

  telvora::test::TempDir dir_;
  Files sound_;
};

TEST_F(CorruptTableOpenTest, TheSoundTableOpensAndChecks) {
  EXPECT_TABLE_SOUND(dir_ / "Sound");
  auto table = test::OpenTable(dir_.path(), "Sound");
  EXPECT_EQ(ErrorCodeOf([&] { table->CheckHeaders([](std::uint16_t, std::uint16_t) { return false; }); }), 0);
  table->CloseFiles();
}

// Each mutation gets its own directory, so what one leaves behind cannot affect the next; an exit
// code of 1 from the checker counts as a rejection.
TEST_F(CorruptTableOpenTest, EachMutationGivesItsCodeAndLeavesNothingOpen) {
  for (const Mutation& m : kMutations) {
    SCOPED_TRACE(m.what);
    telvora::test::TempDir dir;
    Files files = sound_;
    m.apply(files);
    WriteFiles(dir.path(), "Bad", files);
    EXPECT_EQ(OpenAndCheck(dir.path(), "Bad"), m.code);
    EXPECT_FALSE(AnyFileListed(dir.path(), "Bad"));
    if (m.checker_rejects) {
      EXPECT_EQ(telvora::test::RunTableCheck(dir / "Bad").exit_code, 1);
    }
  }
}

// Without the BLOB file the open fails with the not-found code rather than going on without it.
TEST_F(CorruptTableOpenTest, AMissingBlobFileIsReported) {
  fs::remove(dir_ / "Sound.BLB");
  EXPECT_EQ(OpenAndCheck(dir_.path(), "Sound"), VORA_OSENOENT);
  EXPECT_FALSE(AnyFileListed(dir_.path(), "Sound"));
}

// Unlike the BLOB file, a missing index is replaced: 4096 bytes, no secondary indexes, the primary
// index unavailable, and the record-id slot named.
TEST_F(CorruptTableOpenTest, AMissingIndexFileIsReplacedByAnEmptyOne) {
  fs::remove(dir_ / "Sound.IDX");
  auto table = test::OpenTable(dir_.path(), "Sound");
  EXPECT_TRUE(table->index_rebuilt());
  EXPECT_TRUE(table->index_file().PrimaryIndexUnavailable());
  EXPECT_EQ(table->index_file().Header().SecondaryIndexCount(), 0);
  EXPECT_EQ(table->index_file().Header().Descriptor(kRecordIdIndexSlot).Name(), kRecordIdIndexName);
  EXPECT_EQ(ErrorCodeOf([&] { table->CheckHeaders([](std::uint16_t, std::uint16_t) { return false; }); }), 0);
  EXPECT_EQ(fs::file_size(dir_ / "Sound.IDX"), 4096u);
  // What the first cursor then does: count the active records and index
  // every slot again.
  table->WriteLock();
  // Two is the number of records SetUp inserted; the count and the record-id index are written
  // together before the checker reads the table.
  table->index_file().MutableHeader().SetActiveRecordCount(2);
  test::WriteRecordIdIndex(*table);
  table->Flush({.force_data_header = true, .force_index_header = true});
  table->WriteUnlock();
  table->CloseFiles();
  EXPECT_TABLE_SOUND(dir_ / "Sound");
}

}  // namespace
}  // namespace telvora::storage
