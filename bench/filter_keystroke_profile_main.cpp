// telvora-profile-keystroke: one search-as-you-type keystroke, repeated on a
// kept phone book table, for a profiler (not a benchmark: `make bench` does
// not run it, and it prints no timings).
//
//   telvora-profile-keystroke [--size N] [--data DIR] [--prefix TEXT] [--keystrokes K]
//
// The table is the search-as-you-type benchmark's (telvora-bench-filter):
// six strings, Farsi 0x0429, no primary key, one case-sensitive index on
// Name, the same generated names for the same size. It is made once in DIR
// (default build/bench-data/keystroke-N, N default 1,000,000), natively, so
// that a run under a profiler only opens it. Then K times (default 3) the
// keystroke: drop the previous filter, add Name='TEXT*' (TEXT in UTF-8,
// default مح) with cost estimates and complement ranges, activate it and
// count the visible records, as the benchmark does.
//
// Instructions per keystroke, without the table's opening:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='telvora::engine::TDataCursor::ActivateFilter*'
//     build/bin/telvora-profile-keystroke --keystrokes 3
// and divide the total by K.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/table_creation_checks.h"
#include "phone_book_names.h"
#include "phone_book_rows.h"
#include "platform/code_page.h"

namespace telvora::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kFarsiLanguageId = 0x0429;
// The search-as-you-type benchmark's seed: the same names at the same size.
constexpr std::uint64_t kSeed = 20261211;
constexpr std::size_t kDefaultSize = 1'000'000;
constexpr std::size_t kDefaultKeystrokes = 3;
constexpr const char* kDefaultPrefix = "مح";
constexpr const char* kTableName = "PhoneBook";

struct Options {
  std::size_t size = kDefaultSize;
  std::string data;
  std::string prefix = kDefaultPrefix;
  std::size_t keystrokes = kDefaultKeystrokes;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      options.size = ParseBenchCount(argv[++i], "--size");
    } else if (arg == "--data" && i + 1 < argc) {
      options.data = argv[++i];
    } else if (arg == "--prefix" && i + 1 < argc) {
      options.prefix = argv[++i];
    } else if (arg == "--keystrokes" && i + 1 < argc) {
      options.keystrokes = ParseBenchCount(argv[++i], "--keystrokes");
    } else {
      throw std::runtime_error(
          "usage: telvora-profile-keystroke [--size N] [--data DIR] [--prefix TEXT] [--keystrokes K]");
    }
  }
  return options;
}

// The benchmark's table and Name column (its other columns do not take
// part in a Name search, so they stay empty here).
void MakeTable(engine::TDataDirectory& directory, std::size_t size) {
  engine::TTableDescription d;
  d.language_id = kFarsiLanguageId;
  d.fields = PhoneBookFieldDescriptors();
  d.indexes = {storage::TIndexDescriptor{}, PhoneBookSearchIndex("ByName", kName + 1)};
  const std::vector<std::string> names = MakePhoneBookNames(size, kPhoneBookFields[kName].size, kSeed);
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetExclusive(true);
  cursor.CreateTable(d, true);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  PhoneBookRow row;
  for (const std::string& name : names) {
    row[kName] = name;
    cursor.InitRecord(buffer);
    WriteRowFields(buffer, cursor.Fields(), row, {kName});
    cursor.InsertRecord(buffer, false);
  }
  cursor.CloseCursor();
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::optional<std::string> prefix = platform::CodePage::Arabic().EncodeUtf8(options.prefix);
  if (!prefix) throw std::runtime_error("the prefix is not code page 1256 text");
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path folder = options.data.empty()
                              ? self.parent_path().parent_path() / "bench-data" /
                                    ("keystroke-" + std::to_string(options.size))
                              : fs::path(options.data);
  const bool made = fs::exists(folder / (std::string(kTableName) + ".DAT"));
  fs::create_directories(folder);
  engine::TDataSession session;
  engine::TDataDirectory& directory = session.OpenDirectory("Profile", folder.string() + "/");
  if (!made) MakeTable(directory, options.size);

  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  engine::TFilterSwitches switches;
  switches.cost_estimates = true;
  switches.complement_ranges = true;
  engine::TFilter* filter = nullptr;
  std::int64_t count = 0;
  for (std::size_t i = 0; i < options.keystrokes; ++i) {
    if (filter != nullptr) cursor.DropFilter(filter);
    filter = cursor.AddFilter("Name='" + *prefix + "*'", switches);
    cursor.ActivateFilter(filter);
    count = cursor.GetRecordCount();
  }
  std::printf("%zu keystrokes Name='%s*' on %s: %lld of %zu records, optimization level %d\n", options.keystrokes,
              options.prefix.c_str(), folder.c_str(), static_cast<long long>(count), options.size,
              filter != nullptr ? filter->OptimizationLevel() : 0);
  cursor.CloseCursor();
  return 0;
}

}  // namespace
}  // namespace telvora::bench

int main(int argc, char** argv) {
  return telvora::bench::RunReportingFailure("telvora-profile-keystroke", [&] { return telvora::bench::Run(argc, argv); });
}
