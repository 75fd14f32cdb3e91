// Every file-system call that changes what is stored (write, sync,
// truncate, rename, unlink) that one telvora-db command makes is, in turn,
// made to fail or to end the program there: an I/O error once, a disk that
// stays full from there on, a write that stores half its bytes, the program
// killed before the call or after half a write. With durable writes
// (TELVORA_FORCE_BUFFER_FLUSH=1) a failing sync, and the power lost at each
// call or just after the command ends, which takes back everything not yet
// synced. After each, a fresh opener (this process) finds the table sound
// (verify and the independent checker) and holding exactly what it held
// before the command or, unless the command reported a failure, what it
// holds after a run without faults; after the power fails once the command
// has reported success, only the latter.
//
// Every point of every command is tried. TELVORA_FAULT_SWEEP_STRIDE=N tries
// every Nth point only (for a quick look); the default, 1, is the full
// sweep. Each command prints how many cases it tried.

#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "support/child_process.h"
#include "support/env_number.h"
#include "support/table_check.h"
#include "support/temp_dir.h"
#include "support/tools/db_tool_runner.h"

namespace telvora::tools {
namespace {

namespace fs = std::filesystem;
using platform::FileFaultKind;
using platform::FileFaultPlan;
using test::RunTool;
using test::WriteFile;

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

// With durable writes the syncs are points of their own, and what a power
// failure takes back must never be a change already reported.
constexpr Fault kDurableFaults[] = {
    {"durable: EIO once", FileFaultKind::kError, EIO},
    {"durable: power lost", FileFaultKind::kPowerLoss, 0},
};

struct RunResult {
  bool exited = false;  // false: killed
  int status = -1;
  std::uint64_t calls = 0;
};

bool Succeeded(const RunResult& run) { return run.exited && run.status == 0; }

// Runs telvora-db in a forked child under the plan; the child reports the
// number of counted calls it made. A power-loss plan that has not struck
// by the end cuts the power then.
RunResult RunUnderPlan(const std::vector<std::string>& args, const FileFaultPlan& plan, bool durable) {
  telvora::test::ChildProcess child([&](telvora::test::Channel& channel) {
    if (durable) ::setenv("TELVORA_FORCE_BUFFER_FLUSH", "1", 1);
    platform::SetFileFaultPlan(plan);
    const int status = RunTool(args).status;
    platform::LoseUnsyncedChanges();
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
  const test::Outcome r = RunTool({"dump", table.string()});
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
  // Makes the table: before it there is none.
  bool creates = false;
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
  const test::Outcome r =
      RunTool({"import", (folder / kTable).string(), WriteFile(folder / "seed.csv", kContactsCsv), "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
}

const char* kMemoSchema = R"({"fields": [{"name": "Name", "type": "string", "size": 24},
    {"name": "Note", "type": "memo"}],
    "indexes": [{"name": "ByName", "fields": ["Name"]}]})";

// A table of every kind of file and index: memos, a primary index, five
// secondary ones (descending, case-insensitive, compressed) and a text index.
const char* kFiveIndexSchema = R"({"fields": [{"name": "Id", "type": "autoinc"},
    {"name": "Name", "type": "string", "size": 24}, {"name": "Family", "type": "string", "size": 24},
    {"name": "Tel", "type": "string", "size": 16}, {"name": "Note", "type": "memo"}],
    "primaryIndex": {"fields": ["Id"]},
    "indexes": [{"name": "ByName", "fields": ["Name"], "compression": "full"},
      {"name": "ByFamily", "fields": ["Family", "Name"], "caseInsensitive": true},
      {"name": "ByTel", "fields": ["Tel"], "descending": true},
      {"name": "ByFamilyDesc", "fields": ["Family"], "descending": true, "compression": "trailing"},
      {"name": "ById", "fields": ["Id"], "unique": true}],
    "textIndexFields": ["Name"]})";

void MakeMemoTable(const fs::path& folder) {
  test::Outcome r =
      RunTool({"create", (folder / kTable).string(), "--schema", WriteFile(folder / "schema.json", kMemoSchema)});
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
      {"phone book: merge (one transaction)", MakePhoneBook,
       [=](const fs::path& f) { return std::vector<std::string>{"merge", table(f), "--keep", "4", "--from", "5"}; }},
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
      {"create: memos and five indexes", [](const fs::path&) {},
       [=](const fs::path& f) {
         return std::vector<std::string>{"create", table(f), "--schema",
                                         WriteFile(f / "five.json", kFiveIndexSchema)};
       },
       false, true},
      {"memos: replaced by a new table (create --force)", MakeMemoTable,
       [=](const fs::path& f) {
         return std::vector<std::string>{"create", table(f), "--schema",
                                         WriteFile(f / "five.json", kFiveIndexSchema), "--force"};
       }},
  };
}

class EveryWriteFault : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryWriteFault, LeavesTheTableSoundAsBeforeOrAfter) {
  const Command command = Commands()[GetParam()];
  const auto stride = static_cast<std::uint64_t>(telvora::test::PositiveEnvNumber("TELVORA_FAULT_SWEEP_STRIDE", 1));
  telvora::test::TempDir work;
  const fs::path seed = work.path() / "seed";
  fs::create_directories(seed);
  command.make_table(seed);
  if (::testing::Test::HasFatalFailure()) return;

  const fs::path clean = work.path() / "clean";
  fs::copy(seed, clean);
  const std::string before = Dump(clean / kTable);

  int cases = 0;
  const auto sweep = [&](bool durable, std::span<const Fault> faults) {
    // The state after, and the number of points, without faults.
    fs::remove_all(clean);
    fs::copy(seed, clean);
    const RunResult fault_free = RunUnderPlan(command.args(clean), {}, durable);
    ASSERT_TRUE(fault_free.exited && fault_free.status == 0) << command.name;
    const std::string after = Dump(clean / kTable);
    if (!command.keeps_records) {
      ASSERT_NE(before, after) << command.name;
    }
    ASSERT_GT(fault_free.calls, 0u);

    for (const Fault& fault : faults) {
      // The power can also fail once the command is done.
      const std::uint64_t last = fault_free.calls + (fault.kind == FileFaultKind::kPowerLoss ? 1 : 0);
      for (std::uint64_t at = 1; at <= last; at += stride) {
        const fs::path folder = work.path() / "case";
        fs::remove_all(folder);
        fs::copy(seed, folder);
        const RunResult run =
            RunUnderPlan(command.args(folder), {.kind = fault.kind, .at = at, .error = fault.error}, durable);
        ++cases;
        const std::string where = std::string(command.name) + ", " + fault.name + " at call " + std::to_string(at) +
                                  " of " + std::to_string(fault_free.calls);
        bool created_again = false;
        if (command.creates && RunTool({"dump", (folder / kTable).string()}).status != 0) {
          // No table, as before: the opener that found none left no files,
          // and creating the table again works.
          EXPECT_FALSE(Succeeded(run)) << where;
          for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
            EXPECT_FALSE(fs::exists(folder / (std::string(kTable) + extension))) << where << extension;
          }
          const test::Outcome again = RunTool(command.args(folder));
          ASSERT_EQ(again.status, 0) << where << ": created again\n" << again.err;
          created_again = true;
        }
        // The first opener rolls back what the command left half done.
        const test::Outcome verified = RunTool({"verify", (folder / kTable).string()});
        EXPECT_EQ(verified.status, 0) << where << "\n" << verified.out << verified.err;
        EXPECT_TABLE_SOUND(folder / kTable) << where;
        const std::string now = Dump(folder / kTable);
        const bool failed = run.exited && run.status != 0;
        if (created_again) {
          EXPECT_EQ(now, after) << where << ": created again";
        } else if (failed) {
          EXPECT_EQ(now, before) << where << ": a command that failed changed the table";
        } else if (Succeeded(run)) {
          EXPECT_EQ(now, after) << where << ": a command that succeeded did not make its change";
        } else {
          EXPECT_TRUE(now == before || now == after) << where << ": neither before nor after\n" << now;
        }
        EXPECT_FALSE(fs::exists(folder / (std::string(kTable) + ".DAT-journal"))) << where;
        if (::testing::Test::HasFailure()) return;
      }
    }
    std::cout << command.name << (durable ? ", durable writes: " : ": ") << fault_free.calls << " points\n";
  };
  sweep(false, kFaults);
  if (::testing::Test::HasFailure()) return;
  sweep(true, kDurableFaults);
  std::cout << command.name << ": " << cases << " cases tried\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryWriteFault, ::testing::Range<std::size_t>(0, Commands().size()));

}  // namespace
}  // namespace telvora::tools
