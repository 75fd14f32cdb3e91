// Every file-system call that changes what is stored (write, sync,
// truncate, rename, unlink) that one telvora-db command makes is, in turn,
// made to fail or to end the program there: an I/O error once, a disk that
// stays full from there on, a write that stores half its bytes, the program
// killed before the call or after half a write. After each, a fresh opener
// (this process) finds the table sound (verify and the independent checker)
// and holding exactly what it held before the command or, unless the
// command reported a failure, what it holds after a run without faults.
//
// Every point of every command is tried. TELVORA_FAULT_SWEEP_STRIDE=N tries
// every Nth point only (for a quick look); the default, 1, is the full
// sweep. Each command prints how many cases it tried.

#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "support/child_process.h"
#include "support/env_number.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileFaultKind;
using platform::FileFaultPlan;
using testing::RunTool;
using testing::WriteFile;

constexpr char kTable[] = "T";

struct Fault {
  const char* name;
  FileFaultKind kind;
  int error;
};

constexpr Fault kFaults[] = {
    {"EIO once", FileFaultKind::kError, EIO},
    {"ENOSPC from there on", FileFaultKind::kErrorPersistent, ENOSPC},
    {"half a write, ENOSPC", FileFaultKind::kShortWrite, ENOSPC},
    {"killed", FileFaultKind::kCrash, 0},
    {"killed after half a write", FileFaultKind::kCrashAfterHalf, 0},
};

struct RunResult {
  bool exited = false;  // false: killed
  int status = -1;
  std::uint64_t calls = 0;
};

// Runs telvora-db in a forked child under the plan; the child reports the
// number of counted calls it made.
RunResult RunUnderPlan(const std::vector<std::string>& args, const FileFaultPlan& plan) {
  telvora::testing::ChildProcess child([&](telvora::testing::Channel& channel) {
    platform::SetFileFaultPlan(plan);
    const int status = RunTool(args).status;
    channel.Send(static_cast<std::uint32_t>(platform::FileCallCount()));
    return status;
  });
  RunResult result;
  result.calls = child.channel().Receive().value_or(0);
  result.status = child.Wait();
  result.exited = result.status >= 0;
  return result;
}

std::string Dump(const fs::path& table) {
  const testing::Outcome r = RunTool({"dump", table.string()});
  return r.status == 0 ? r.out : "dump failed: " + r.err;
}

struct Command {
  const char* name;
  // Makes the table the command starts from in the folder (nothing for a
  // command that creates it).
  std::function<void(const fs::path& folder)> make_table;
  std::function<std::vector<std::string>(const fs::path& folder)> args;
  // Rewrites the files but keeps the records (repair): the contents before
  // and after are the same.
  bool keeps_records = false;
};

const char* kContactsCsv =
    "Name,Family,Tel1,Tel2,Mobile,Address\n"
    "Ali,Ahmadi,0211111,,09121111111,Tehran\n"
    "Sara,Karimi,0212222,0212223,,Shiraz\n"
    "Reza,Tavakoli,0213333,,09123333333,Isfahan\n"
    "Mina,Rostami,0214444,,,Tabriz\n"
    "Hadi,Mousavi,0215555,0215556,09125555555,Mashhad\n";

void MakePhoneBook(const fs::path& folder) {
  ASSERT_EQ(RunTool({"create-phonebook", folder.string()}).status, 0);
  fs::rename(folder / "PhoneBook.DAT", folder / "T.DAT");
  fs::rename(folder / "PhoneBook.IDX", folder / "T.IDX");
  const testing::Outcome r =
      RunTool({"import", (folder / kTable).string(), WriteFile(folder / "seed.csv", kContactsCsv), "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
}

void MakeMemoTable(const fs::path& folder) {
  const std::string schema = R"({"fields": [{"name": "Name", "type": "string", "size": 24},
      {"name": "Note", "type": "memo"}],
      "indexes": [{"name": "ByName", "fields": ["Name"]}]})";
  testing::Outcome r =
      RunTool({"create", (folder / kTable).string(), "--schema", WriteFile(folder / "schema.json", schema)});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string lines;
  for (int i = 0; i < 6; ++i) {
    // Notes of several BLOB blocks, so that chains are written and freed.
    lines += R"({"Name": "n)" + std::to_string(i) + R"(", "Note": ")" + std::string(300 + 700 * i, 'a' + i) + "\"}\n";
  }
  r = RunTool({"insert", (folder / kTable).string(), WriteFile(folder / "seed.jsonl", lines)});
  ASSERT_EQ(r.status, 0) << r.err;
}

std::vector<Command> Commands() {
  const auto table = [](const fs::path& folder) { return (folder / kTable).string(); };
  return {
      {"phone book: insert", MakePhoneBook,
       [=](const fs::path& f) {
         return std::vector<std::string>{
             "insert", table(f),
             WriteFile(f / "one.jsonl", R"({"Name": "Zahra", "Family": "Jafari", "Tel1": "0219999"})" "\n")};
       }},
      {"phone book: update", MakePhoneBook,
       [=](const fs::path& f) {
         return std::vector<std::string>{"update", table(f), "--recno", "2", "--set",
                                         R"({"Family": "Karimi-Nejad", "Address": "Shiraz, Zand"})"};
       }},
      {"phone book: delete", MakePhoneBook,
       [=](const fs::path& f) { return std::vector<std::string>{"delete", table(f), "--recno", "3"}; }},
      {"phone book: import (one transaction)", MakePhoneBook,
       [=](const fs::path& f) {
         std::string csv = "Name,Family,Tel1,Tel2,Mobile,Address\n";
         for (int i = 0; i < 40; ++i) csv += "Name" + std::to_string(i) + ",Family" + std::to_string(i) + ",021" + std::to_string(1000 + i) + ",,,Street " + std::to_string(i) + "\n";
         return std::vector<std::string>{"import", table(f), WriteFile(f / "many.csv", csv), "--format", "csv"};
       }},
      {"phone book: repair", MakePhoneBook,
       [=](const fs::path& f) { return std::vector<std::string>{"repair", table(f)}; }, true},
      {"memos: insert", MakeMemoTable,
       [=](const fs::path& f) {
         return std::vector<std::string>{
             "insert", table(f),
             WriteFile(f / "one.jsonl", R"({"Name": "new", "Note": ")" + std::string(2500, 'z') + "\"}\n")};
       }},
      {"memos: update", MakeMemoTable,
       [=](const fs::path& f) {
         return std::vector<std::string>{"update", table(f), "--recno", "4", "--set",
                                         R"({"Note": ")" + std::string(1800, 'q') + "\"}"};
       }},
      {"memos: delete", MakeMemoTable,
       [=](const fs::path& f) { return std::vector<std::string>{"delete", table(f), "--recno", "5"}; }},
  };
}

class EveryWriteFault : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryWriteFault, LeavesTheTableSoundAsBeforeOrAfter) {
  const Command command = Commands()[GetParam()];
  const auto stride = static_cast<std::uint64_t>(telvora::testing::PositiveEnvNumber("TELVORA_FAULT_SWEEP_STRIDE", 1));
  telvora::testing::TempDir work;
  const fs::path seed = work.path() / "seed";
  fs::create_directories(seed);
  command.make_table(seed);
  if (::testing::Test::HasFatalFailure()) return;

  // The states to compare with, and the number of points.
  const fs::path clean = work.path() / "clean";
  fs::copy(seed, clean);
  const std::string before = Dump(clean / kTable);
  const RunResult fault_free = RunUnderPlan(command.args(clean), {});
  ASSERT_TRUE(fault_free.exited && fault_free.status == 0) << command.name;
  const std::string after = Dump(clean / kTable);
  if (!command.keeps_records) {
    ASSERT_NE(before, after) << command.name;
  }
  ASSERT_GT(fault_free.calls, 0u);

  int cases = 0;
  for (const Fault& fault : kFaults) {
    for (std::uint64_t at = 1; at <= fault_free.calls; at += stride) {
      const fs::path folder = work.path() / "case";
      fs::remove_all(folder);
      fs::copy(seed, folder);
      const RunResult run = RunUnderPlan(command.args(folder), {.kind = fault.kind, .at = at, .error = fault.error});
      ++cases;
      const std::string where = std::string(command.name) + ", " + fault.name + " at call " + std::to_string(at) +
                                " of " + std::to_string(fault_free.calls);
      // The first opener rolls back what the command left half done.
      const testing::Outcome verified = RunTool({"verify", (folder / kTable).string()});
      EXPECT_EQ(verified.status, 0) << where << "\n" << verified.out << verified.err;
      EXPECT_TABLE_SOUND(folder / kTable) << where;
      const std::string now = Dump(folder / kTable);
      const bool failed = run.exited && run.status != 0;
      const bool succeeded = run.exited && run.status == 0;
      if (failed) {
        EXPECT_EQ(now, before) << where << ": a command that failed changed the table";
      } else if (succeeded) {
        EXPECT_EQ(now, after) << where << ": a command that succeeded did not make its change";
      } else {
        EXPECT_TRUE(now == before || now == after) << where << ": neither before nor after\n" << now;
      }
      EXPECT_FALSE(fs::exists(folder / (std::string(kTable) + ".DAT-journal"))) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::cout << command.name << ": " << fault_free.calls << " points, " << cases << " cases tried\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryWriteFault, ::testing::Range<std::size_t>(0, 8));

}  // namespace
}  // namespace telvora::tools
