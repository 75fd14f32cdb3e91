// Where the phone book looks for its table: in the program's folder when
// its user may write there, else in the user's data folder, found through
// XDG_DATA_HOME or HOME.
//
// Whether a folder is writable is judged by the user who runs the program.
// Tests run as root here, and root may write to every folder whatever its
// mode bits, so as root each case runs in a child process that has become
// the unprivileged user `nobody` first: a folder of root's with mode 0755 is
// then as closed to it as /usr/bin is to an ordinary user, and a folder
// given to `nobody` is its own. Run as an ordinary user, the child stays
// that user, and mode 0555 closes the folder to its owner.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/phone_book_folder.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace telvora::app::test {
namespace {

using telvora::test::Channel;
using telvora::test::ChildProcess;
using telvora::test::TempDir;

constexpr uid_t kNobody = 65534;
constexpr int kChildAsExpected = 0;
constexpr int kChildOtherFolder = 1;
constexpr int kChildCannotDropRoot = 2;

constexpr char kHome[] = "/home/phone-book-user";

struct FolderCase {
  const char* name;
  bool program_folder_writable;
  const char* xdg_data_home;  // nullptr: unset
  // The table's folder; "" for the program's own.
  std::string expected;
};

class PhoneBookFolder : public ::testing::Test {
 protected:
  // A program folder that the user of the check may or may not write to.
  std::string ProgramFolder(bool writable) {
    const std::filesystem::path folder = dir_ / "bin";
    std::filesystem::create_directory(folder);
    // The test's own folder is closed to others; `nobody` must reach bin/.
    ::chmod(dir_.path().c_str(), 0755);
    if (::getuid() == 0) {
      // Root's 0755, as /usr/bin, for nobody; or nobody's own.
      if (writable && ::chown(folder.c_str(), kNobody, kNobody) != 0) {
        ADD_FAILURE() << "cannot give " << folder << " to nobody";
      }
    } else {
      ::chmod(folder.c_str(), writable ? 0755 : 0555);
    }
    return folder.string() + "/";
  }

  // Runs the rule as the checking user with the case's environment; the
  // exit status tells whether it chose `expected`.
  static int ChooseInChild(const std::string& program_folder, const FolderCase& c, const std::string& expected) {
    ChildProcess child([&](Channel&) {
      ::setenv("HOME", kHome, 1);
      if (c.xdg_data_home != nullptr) {
        ::setenv("XDG_DATA_HOME", c.xdg_data_home, 1);
      } else {
        ::unsetenv("XDG_DATA_HOME");
      }
      if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                              ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        return kChildCannotDropRoot;
      }
      const TPhoneBookFolder chosen = ChoosePhoneBookFolder(program_folder);
      if (chosen.path == expected && chosen.user_data == (expected != program_folder)) return kChildAsExpected;
      std::fprintf(stderr, "chose %s (user data: %d)\n", chosen.path.c_str(), chosen.user_data ? 1 : 0);
      return kChildOtherFolder;
    });
    return child.Wait();
  }

  TempDir dir_;
};

TEST_F(PhoneBookFolder, ProgramFolderWhenWritableElseTheUsersDataFolder) {
  const std::string home_data = std::string(kHome) + "/.local/share/telvora/";
  const FolderCase cases[] = {
      {"writable program folder keeps the table", true, "/srv/data", ""},
      {"writable program folder, no XDG_DATA_HOME", true, nullptr, ""},
      {"read-only program folder: XDG_DATA_HOME", false, "/srv/data", "/srv/data/telvora/"},
      {"read-only program folder: XDG_DATA_HOME with a slash", false, "/srv/data/", "/srv/data/telvora/"},
      {"read-only program folder: no XDG_DATA_HOME", false, nullptr, home_data},
      {"read-only program folder: empty XDG_DATA_HOME", false, "", home_data},
      {"read-only program folder: relative XDG_DATA_HOME is ignored", false, "data", home_data},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program_folder = ProgramFolder(c.program_folder_writable);
    const std::string expected = c.expected.empty() ? program_folder : c.expected;
    EXPECT_EQ(ChooseInChild(program_folder, c, expected), kChildAsExpected) << "expected " << expected;
    std::filesystem::remove(dir_ / "bin");
  }
}

}  // namespace
}  // namespace telvora::app::test
