#include "storage/table/table_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "storage/files/file_handler.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

// One write through a table file's handler (length 0: cut the file there).
struct Step {
  TJournaledFile file;
  std::uint64_t offset;
  std::size_t length;
};

struct JournalCase {
  const char* name;
  std::vector<Step> steps;
  // Saved all at once before any is written, as a flush does; otherwise
  // each is saved by the handler's hook just before it is written.
  bool saved_first;
};

std::string RandomBytes(std::mt19937& random, std::size_t length) {
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string ReadAll(TFileHandler& file) {
  std::string bytes(file.FileSize(), '\0');
  if (!bytes.empty()) file.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// A data file whose old length is not a whole number of pages, and an
// index file of whole pages, each with its journal hook, as a table sets
// them up.
class TableJournalTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_.set_path((dir_ / "T.DAT-journal").string(), "T");
    for (const auto& [which, name, length] : {std::tuple{TJournaledFile::kData, "T.DAT", 3 * 4096 + 700},
                                              std::tuple{TJournaledFile::kIndex, "T.IDX", 4 * 4096}}) {
      auto& file = files_[static_cast<std::size_t>(which)];
      file = std::make_unique<TFileHandler>();
      file->set_file_name((dir_ / name).string());
      file->Create();
      const std::string bytes = RandomBytes(random_, static_cast<std::size_t>(length));
      file->WriteAt(0, bytes.data(), bytes.size());
      old_[static_cast<std::size_t>(which)] = bytes;
      journal_.Attach(which, file.get());
      Hook(which);
    }
  }

  TFileHandler& File(TJournaledFile which) { return *files_[static_cast<std::size_t>(which)]; }

  // Every write through the file's handler is saved by journal_ first.
  void Hook(TJournaledFile which) {
    File(which).set_before_write([this, which](std::uint64_t offset, std::size_t n) { journal_.BeforeWrite(which, offset, n); });
  }

  void Apply(const JournalCase& c) {
    if (c.saved_first) {
      for (const Step& step : c.steps) journal_.Save(step.file, step.offset, step.length);
      journal_.SyncSaved();
    }
    for (const Step& step : c.steps) {
      const std::string bytes = RandomBytes(random_, step.length);
      File(step.file).WriteAt(step.offset, step.length == 0 ? nullptr : bytes.data(), step.length);
    }
  }

  telvora::test::TempDir dir_;
  std::mt19937 random_{11};
  TTableJournal journal_;
  std::unique_ptr<TFileHandler> files_[kJournaledFileCount];
  std::string old_[kJournaledFileCount];
};

class TableJournalTest : public TableJournalTestBase, public ::testing::WithParamInterface<JournalCase> {};

// The fixture's files with a way to leave a journal behind, as a program
// that dies in the middle of a change does.
class TableJournalLeftOverTest : public TableJournalTestBase {
 protected:
  void ResetFiles() {
    for (const TJournaledFile which : {TJournaledFile::kData, TJournaledFile::kIndex}) {
      const std::string& bytes = old_[static_cast<std::size_t>(which)];
      File(which).set_before_write(nullptr);
      File(which).WriteAt(0, bytes.data(), bytes.size());
      File(which).WriteAt(bytes.size(), nullptr, 0);
      Hook(which);
    }
  }

  // One write through the file's handler, saved first by journal_.
  void WriteThrough(TJournaledFile which, std::uint64_t offset, std::size_t length) {
    const std::string bytes = RandomBytes(random_, length);
    File(which).WriteAt(offset, bytes.data(), bytes.size());
  }

  // Writes through a journal of its own that then goes without committing
  // or rolling back: its file stays, with the old bytes of the region.
  void LeaveJournalBehind(TJournaledFile which, std::uint64_t offset, std::size_t length) {
    {
      TTableJournal dying;
      dying.set_path(journal_.path(), "T");
      dying.Attach(TJournaledFile::kData, &File(TJournaledFile::kData));
      dying.Attach(TJournaledFile::kIndex, &File(TJournaledFile::kIndex));
      dying.Save(which, offset, length);
      dying.SyncSaved();
      File(which).set_before_write(nullptr);
      WriteThrough(which, offset, length);
    }
    Hook(which);
  }
};


TEST_P(TableJournalTest, RollbackGivesBackEveryOldByteAndCommitKeepsTheNewOnes) {
  const JournalCase& c = GetParam();
  Apply(c);
  ASSERT_TRUE(journal_.active());
  const std::string new_data = ReadAll(File(TJournaledFile::kData));
  const std::string new_index = ReadAll(File(TJournaledFile::kIndex));

  journal_.Rollback();
  EXPECT_EQ(ReadAll(File(TJournaledFile::kData)), old_[0]);
  EXPECT_EQ(ReadAll(File(TJournaledFile::kIndex)), old_[1]);
  EXPECT_FALSE(platform::OsFile::Exists(journal_.path()));

  // The same change again, kept this time.
  Apply(c);
  const std::string kept_data = ReadAll(File(TJournaledFile::kData));
  const std::string kept_index = ReadAll(File(TJournaledFile::kIndex));
  journal_.Commit();
  EXPECT_FALSE(platform::OsFile::Exists(journal_.path()));
  EXPECT_EQ(ReadAll(File(TJournaledFile::kData)), kept_data);
  EXPECT_EQ(ReadAll(File(TJournaledFile::kIndex)), kept_index);
  EXPECT_EQ(new_data.size(), kept_data.size());
  EXPECT_EQ(new_index.size(), kept_index.size());
}

// A journal begun while a left-over journal file lies on disk puts the
// left-over's bytes back first, unless its caller noted, under the lock it
// still holds, that there was none: a note forgotten (the lock let go) or
// used up by the journal it let begin must not hide a left-over found later.
TEST_F(TableJournalLeftOverTest, ALeftOverIsRolledBackFirstUnlessItsAbsenceIsStillNoted) {
  const struct {
    const char* name;
    std::function<void(TTableJournal&)> before_left_over;
  } cases[] = {
      {"nothing noted", [](TTableJournal&) {}},
      {"noted, then forgotten with the lock",
       [](TTableJournal& journal) {
         journal.NoteAbsentUnderLock();
         journal.ForgetAbsence();
       }},
      {"noted and used up by a journal begun and committed",
       [this](TTableJournal& journal) {
         journal.NoteAbsentUnderLock();
         WriteThrough(TJournaledFile::kIndex, 2 * 4096, 4096);
         ASSERT_TRUE(journal.active());
         journal.Commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFiles();
    c.before_left_over(journal_);
    const std::string before = ReadAll(File(TJournaledFile::kData));
    LeaveJournalBehind(TJournaledFile::kData, 100, 300);
    ASSERT_TRUE(platform::OsFile::Exists(journal_.path()));
    ASSERT_NE(ReadAll(File(TJournaledFile::kData)), before);

    // A change elsewhere in the file: its journal finds the left-over first.
    WriteThrough(TJournaledFile::kData, 3 * 4096, 200);
    journal_.Commit();
    const std::string after = ReadAll(File(TJournaledFile::kData));
    EXPECT_EQ(after.substr(0, 3 * 4096), before.substr(0, 3 * 4096));
    EXPECT_FALSE(platform::OsFile::Exists(journal_.path()));
  }
}

constexpr auto kData = TJournaledFile::kData;
constexpr auto kIndex = TJournaledFile::kIndex;

const JournalCase kCases[] = {
    // Records of a flush, in order, two sharing a page and one across a
    // page boundary.
    {"scattered_records", {{kData, 130, 256}, {kData, 700, 256}, {kData, 3990, 256}, {kData, 9000, 256}}, true},
    {"scattered_records_each_saved_as_written",
     {{kData, 130, 256}, {kData, 700, 256}, {kData, 3990, 256}, {kData, 9000, 256}},
     false},
    // Written twice and overlapped: the bytes from before the first write
    // are the ones to come back.
    {"rewritten_and_overlapped", {{kData, 600, 100}, {kData, 600, 100}, {kData, 650, 512}, {kData, 0, 127}}, false},
    {"rewritten_and_overlapped_in_one_batch", {{kData, 600, 100}, {kData, 650, 512}, {kData, 600, 100}}, true},
    // Cut inside a page, then written past the cut and across it.
    {"cut_then_written_past_and_across_the_cut", {{kData, 5000, 0}, {kData, 6000, 100}, {kData, 4900, 300}}, false},
    // The last page of the data file is short; bytes past the old end need
    // no copy.
    {"short_last_page_and_appended_bytes", {{kData, 3 * 4096 + 600, 300}, {kData, 3 * 4096 + 700, 1000}}, true},
    // Whole index pages and both headers.
    {"index_pages_and_headers", {{kIndex, 4096, 4096}, {kIndex, 3 * 4096, 4096}, {kIndex, 0, 4096}, {kData, 0, 127}},
     true},
};

INSTANTIATE_TEST_SUITE_P(Changes, TableJournalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<JournalCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace telvora::storage
