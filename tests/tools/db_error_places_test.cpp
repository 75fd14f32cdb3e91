// Errors about a table say where the tool looked: the path as given, a
// folder that is not there, a table another program holds exclusively;
// the engine's own code and text follow unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"
#include "tools/db_tool.h"
#include "tools/tool_table.h"

namespace telvora::tools {
namespace {

using test::RunTool;

TEST(DbErrorPlacesTest, TheMessageNamesThePathAndWhatIsWrongWithIt) {
  telvora::test::TempDir dir;
  const std::string folder = dir.path().string();
  // The trailing slash lets each expected message join the folder and the table name by plain
  // concatenation, giving for example folder/gone/PhoneBook.
  const std::string missing_folder = folder + "/gone/";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"dump", folder + "/Nope"},
       "telvora-db: " + folder + "/Nope: Vora Engine Error # 11010 Table 'Nope' does not exist\n"},
      {{"dump", missing_folder + "PhoneBook"},
       "telvora-db: " + missing_folder + "PhoneBook: the folder '" + missing_folder +
           "' does not exist: Vora Engine Error # 11010 Table 'PhoneBook' does not exist\n"},
      {{"create-phonebook", missing_folder},
       "telvora-db: " + missing_folder + "PhoneBook: the folder '" + missing_folder +
           "' does not exist: Vora Engine Error # 9218 Error writing to the table 'PhoneBook'"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the command and its table argument, since the three cases otherwise
    // report alike.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const test::Outcome r = RunTool(c.args);
    EXPECT_EQ(r.status, kExitError);
    // Only a prefix is compared, so the engine text may go on past what the case lists. The next
    // check still demands that the one newline is the last character.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(DbErrorPlacesTest, ATableHeldExclusivelyByAnotherProgramIsCalledSo) {
  telvora::test::TempDir dir;
  ASSERT_EQ(RunTool({"create-phonebook", dir.path().string()}).status, 0);
  const std::string table = (dir.path() / "PhoneBook").string();
  // The child opens the table with exclusive access and sends 1 once it holds it. It then blocks
  // on Receive, so the lock stays in place while the dump runs.
  telvora::test::ChildProcess holder([&](telvora::test::Channel& channel) {
    ToolTable held(ParseTableArgument(table), /*exclusive=*/true);
    channel.Send(1);
    channel.Receive();  // until the test is done
    return 0;
  });
  // Waiting for the 1 fixes the order: the dump starts only after the child has the table open.
  ASSERT_EQ(holder.channel().Receive(), std::optional<std::uint32_t>(1u));
  const test::Outcome r = RunTool({"dump", table});
  EXPECT_EQ(r.status, kExitError);
  const std::string expected = "telvora-db: " + table + ": another program has the table open exclusively: ";
  EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
}  // namespace telvora::tools
