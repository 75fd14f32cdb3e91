// telvora-db never reports success for output it could not write, and its
// --out never replaces the table it reads: a full disk under standard
// output, a file that cannot grow, and --out naming a table file by any
// name.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "tools/db_tool.h"
#include "tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

namespace fs = std::filesystem;
using testing::RunTool;
using testing::WriteFile;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DbOutputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunTool({"create-phonebook", dir_.path().string()}).status, 0);
    const testing::Outcome imported =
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

  telvora::testing::TempDir dir_;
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
    const testing::Outcome r = RunTool({"export", table_, "--format", "csv", "--out", out.string()});
    EXPECT_EQ(r.status, kExitError) << out;
    EXPECT_NE(r.err.find("is a file of the table being exported"), std::string::npos) << out << ": " << r.err;
    EXPECT_EQ(Folder(), before) << out;
  }
  EXPECT_EQ(RunTool({"verify", table_}).status, 0);
  EXPECT_TABLE_SOUND(folder / "PhoneBook");
  // Any other name is written, whole.
  const testing::Outcome ok = RunTool({"export", table_, "--format", "csv", "--out", (folder / "x.csv").string()});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ReadAll(folder / "x.csv").find("Ali,Ahmadi"), std::string::npos);
}

TEST_F(DbOutputChecksTest, OutThatCannotBeWrittenLeavesTheOldFileAndNoTemporaryOne) {
  const fs::path target = dir_.path() / "contacts.csv";
  WriteFile(target, "old\n");
  const auto before = Folder();
  // A file may not grow past 16 bytes here (as on a full disk, the write
  // fails part-way), in a child so that the limit ends with it.
  telvora::testing::ChildProcess child([&](telvora::testing::Channel& channel) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const testing::Outcome r = RunTool({"export", table_, "--format", "vcard", "--out", target.string()});
    channel.Send(r.err.find("cannot write '" + target.string() + "'") != std::string::npos ? 1u : 0u);
    return r.status;
  });
  EXPECT_EQ(child.channel().Receive(), std::optional<std::uint32_t>(1u)) << "the message names the file";
  EXPECT_EQ(child.Wait(), kExitError);
  EXPECT_EQ(Folder(), before);

  // A folder that is not there: the same, with nothing made.
  const testing::Outcome r =
      RunTool({"export", table_, "--format", "csv", "--out", (dir_.path() / "missing" / "x.csv").string()});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(Folder(), before);
}

}  // namespace
}  // namespace telvora::tools
