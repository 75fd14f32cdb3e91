// telvora-db never reports success for output it could not write, and its
// --out never replaces the table it reads: a full disk under standard
// output, a file that cannot grow, and --out naming a table file by any
// name.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"
#include "tools/db_tool.h"

namespace telvora::tools {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::WriteFile;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DbOutputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunTool({"create-phonebook", dir_.path().string()}).status, 0);
    const test::Outcome imported =
        RunTool({"import", table_, WriteFile(dir_.path() / "in.csv",
                                             "Name,Family,Tel1,Tel2,Mobile,Address\nAli,Ahmadi,0211111,,,Tehran\n"),
                 "--format", "csv"});
    ASSERT_EQ(imported.status, 0) << imported.err;
  }

  // Every file in the folder, with its bytes.
  std::vector<std::pair<std::string, std::string>> Folder() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      files.emplace_back(entry.path().filename().string(), fs::is_regular_file(entry) ? ReadAll(entry.path()) : "");
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  telvora::test::TempDir dir_;
  const std::string table_ = (dir_.path() / "PhoneBook").string();
};

TEST_F(DbOutputChecksTest, OutputToAFullDiskIsAnErrorWhateverTheCommand) {
  // (verify prints nothing for a sound table; the program's own test in
  // CTest, tools.OutputToAFullDevice, runs the real standard output.)
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"dump", "--help"}, {"dump", table_}, {"info", table_},
      {"export", table_, "--format", "csv"}, {"export", table_, "--format", "vcard"}};
  for (const auto& args : commands) {
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    std::ostringstream err;
    const int status = RunDbTool(args, full, err);
    EXPECT_EQ(status, kExitError) << args[0];
    // The cause is named when the failing write is the last one (for
    // output larger than the stream's buffer, an earlier one fails).
    EXPECT_EQ(err.str().rfind("telvora-db: cannot write the output", 0), 0u) << args[0] << ": " << err.str();
  }
}

TEST_F(DbOutputChecksTest, OutNamingAFileOfTheTableIsRefusedBeforeAnythingIsWritten) {
  const fs::path folder = dir_.path();
  fs::create_symlink(folder / "PhoneBook.DAT", folder / "link-to-data.csv");
  fs::create_hard_link(folder / "PhoneBook.IDX", folder / "hard-link-to-index.csv");
  fs::create_directory(folder / "sub");
  fs::create_directory_symlink(folder, folder / "sub" / "back");
  const auto before = Folder();
  for (const fs::path& out : {folder / "PhoneBook.DAT", folder / "PhoneBook.IDX", folder / "PhoneBook.DAT-journal",
                              folder / "link-to-data.csv", folder / "hard-link-to-index.csv",
                              folder / "sub" / "back" / "PhoneBook.DAT", folder / "sub" / ".." / "PhoneBook.IDX"}) {
    const test::Outcome r = RunTool({"export", table_, "--format", "csv", "--out", out.string()});
    EXPECT_EQ(r.status, kExitError) << out;
    EXPECT_NE(r.err.find("is a file of the table being exported"), std::string::npos) << out << ": " << r.err;
    EXPECT_EQ(Folder(), before) << out;
  }
  EXPECT_EQ(RunTool({"verify", table_}).status, 0);
  EXPECT_TABLE_SOUND(folder / "PhoneBook");
  // Any other name is written, whole.
  const test::Outcome ok = RunTool({"export", table_, "--format", "csv", "--out", (folder / "x.csv").string()});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ReadAll(folder / "x.csv").find("Ali,Ahmadi"), std::string::npos);
}

TEST_F(DbOutputChecksTest, OutThatCannotBeWrittenLeavesTheOldFileAndNoTemporaryOne) {
  const fs::path target = dir_.path() / "contacts.csv";
  WriteFile(target, "old\n");
  const auto before = Folder();
  // A file may not grow past 16 bytes here (as on a full disk, the write
  // fails part-way), in a child so that the limit ends with it.
  telvora::test::ChildProcess child([&](telvora::test::Channel& channel) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const test::Outcome r = RunTool({"export", table_, "--format", "vcard", "--out", target.string()});
    channel.Send(r.err.find("cannot write '" + target.string() + "'") != std::string::npos ? 1u : 0u);
    return r.status;
  });
  EXPECT_EQ(child.channel().Receive(), std::optional<std::uint32_t>(1u)) << "the message names the file";
  EXPECT_EQ(child.Wait(), kExitError);
  EXPECT_EQ(Folder(), before);

  // A folder that is not there: the same, with nothing made.
  const test::Outcome r =
      RunTool({"export", table_, "--format", "csv", "--out", (dir_.path() / "missing" / "x.csv").string()});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(Folder(), before);
}

TEST_F(DbOutputChecksTest, RepairWhoseBackupCannotBeWrittenChangesNothing) {
  const auto before = Folder();
  telvora::test::ChildProcess child([&](telvora::test::Channel& channel) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const test::Outcome r = RunTool({"repair", table_});
    channel.Send(r.err.find("cannot write '" + table_ + ".DAT.bak'") != std::string::npos ? 1u : 0u);
    return r.status;
  });
  EXPECT_EQ(child.channel().Receive(), std::optional<std::uint32_t>(1u)) << "the message names the backup";
  EXPECT_EQ(child.Wait(), kExitError);
  EXPECT_EQ(Folder(), before) << "no backup, no temporary file, the table as it was";
}

// A real file system that fills up: a small tmpfs in a mount namespace of
// a child process (root only; skipped elsewhere).
TEST_F(DbOutputChecksTest, AFileSystemThatFillsUpLeavesTargetAndTableAsTheyWere) {
  std::string contacts = "Name,Family,Tel1,Tel2,Mobile,Address\n";
  for (int i = 0; i < 3000; ++i) contacts += "Name" + std::to_string(i) + ",Family,021" + std::to_string(i) + ",,,Street\n";
  ASSERT_EQ(RunTool({"import", table_, WriteFile(dir_.path() / "many.csv", contacts), "--format", "csv"}).status, 0);
  const fs::path small = dir_.path() / "small";
  fs::create_directory(small);
  // What the child saw, one flag per check, in this order.
  enum Check : std::uint32_t {
    kExportFailed = 1, kExportSaidFull = 2, kOldTargetKept = 4, kNoTemporary = 8,
    kRepairFailed = 16, kTableUnchanged = 32, kNoBackup = 64,
  };
  // Room for the table and a little more, not for an export or a backup.
  const std::uintmax_t table_bytes = fs::file_size(dir_.path() / "PhoneBook.DAT") + fs::file_size(dir_.path() / "PhoneBook.IDX");
  const std::string size_option = "size=" + std::to_string(table_bytes / 1024 + 64) + "k";
  telvora::test::ChildProcess child([&](telvora::test::Channel& channel) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, size_option.c_str()) != 0) {
      channel.Send(0);
      return 0;
    }
    std::vector<std::pair<fs::path, std::string>> table_files;
    for (const char* name : {"PhoneBook.DAT", "PhoneBook.IDX"}) {
      fs::copy_file(dir_.path() / name, small / name);
      table_files.emplace_back(small / name, ReadAll(small / name));
    }
    const fs::path target = small / "contacts.csv";
    WriteFile(target, "old\n");
    const auto entries = [&] { return std::distance(fs::directory_iterator(small), fs::directory_iterator()); };
    std::uint32_t seen = 0;
    const test::Outcome exported = RunTool({"export", table_, "--format", "csv", "--out", target.string()});
    if (exported.status == kExitError) seen |= kExportFailed;
    if (exported.err == "telvora-db: cannot write '" + target.string() + "': the disk is full\n") seen |= kExportSaidFull;
    if (ReadAll(target) == "old\n") seen |= kOldTargetKept;
    if (entries() == 3) seen |= kNoTemporary;
    const test::Outcome repaired = RunTool({"repair", (small / "PhoneBook").string()});
    if (repaired.status == kExitError) seen |= kRepairFailed;
    bool unchanged = true;
    for (const auto& [path, bytes] : table_files) unchanged = unchanged && ReadAll(path) == bytes;
    if (unchanged) seen |= kTableUnchanged;
    if (entries() == 3) seen |= kNoBackup;
    channel.Send(seen | 0x100);
    return 0;
  });
  const std::optional<std::uint32_t> seen = child.channel().Receive();
  ASSERT_TRUE(seen.has_value());
  if (*seen == 0) GTEST_SKIP() << "no mount namespace here (needs root)";
  EXPECT_EQ(*seen & 0xFF, 0x7Fu) << "flags seen: " << (*seen & 0xFF);
}

}  // namespace
}  // namespace telvora::tools
