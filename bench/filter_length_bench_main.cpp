// telvora-bench-filter-length: how the time to set a filter grows with the
// filter's length, beside SQLite answering the same question in the same run.
//
//   telvora-bench-filter-length [--terms N ...] [--size S] [--seed S]
//
// The filter is a flat OR of N equality terms, Name = '<name>' OR ..., the
// names taken from the table's own values: the longest filters a program
// (not a person) writes. On the phone book's layout (Farsi 0x0429, one
// case-sensitive index on Name) with S contacts (default 2,000), per N
// (default 1,000, 2,500 and 5,000):
//   - Telvora: add the filter (parse, check, prepare, analyse), activate it
//     (evaluate: through the index on Name, and record by record on
//     Address, which no index serves) and count the visible records;
//   - SQLite: prepare and run SELECT count(*) ... WHERE Name IN (...) with
//     the same names as literals (SQLite refuses an OR chain this deep:
//     its expression depth limit is 1,000), with the index on Name, and the
//     same on Address without one.
// Reported: seconds per filter (and of them, adding it), and the per-term
// time, which stays flat when the work is linear in the filter's length. The counts of both sides are
// compared.
//
// Not a test: it prints a Markdown report.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench_main.h"
#include "bench_rows.h"
#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/table_creation_checks.h"
#include "phone_book_names.h"
#include "phone_book_rows.h"
#include "sqlite_statement.h"
#include "storage/index/index_descriptor.h"

namespace telvora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kFarsiLanguageId = 0x0429;
constexpr std::uint64_t kDefaultSeed = 20261213;
constexpr std::size_t kDefaultSize = 2'000;
constexpr const char* kTableName = "PhoneBook";

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Names and addresses without quotes (they would need doubling) and without
// blanks at their ends (stored values are trimmed).
std::vector<PhoneBookRow> MakeRows(std::size_t count, std::uint64_t seed) {
  const std::vector<std::string> names = MakePhoneBookNames(count, kPhoneBookFields[kName].size, seed);
  const std::vector<std::string> streets = MakePhoneBookNames(count, kPhoneBookFields[kAddress].size, seed + 1);
  std::vector<PhoneBookRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i][kName] = names[i];
    rows[i][kAddress] = streets[i];
  }
  return rows;
}

// N values of the field, drawn from the rows (repeats allowed).
std::vector<std::string> PickValues(const std::vector<PhoneBookRow>& rows, int field, std::size_t n,
                                    std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> row(0, rows.size() - 1);
  std::vector<std::string> values;
  while (values.size() < n) {
    const std::string& value = rows[row(random)][static_cast<std::size_t>(field)];
    if (value.empty() || value.find('\'') != std::string::npos) continue;
    values.push_back(value);
  }
  return values;
}

std::string OrChain(const char* field, const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += " OR ";
    text.append(field).append(" = '").append(value).append("'");
  }
  return text;
}

void FillTelvora(engine::TDataDirectory& directory, const std::vector<PhoneBookRow>& rows) {
  engine::TTableDescription d;
  d.language_id = kFarsiLanguageId;
  d.fields = PhoneBookFieldDescriptors();
  d.indexes = {storage::TIndexDescriptor{}, PhoneBookSearchIndex("ByName", kName + 1)};
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetExclusive(true);
  cursor.CreateTable(d, true);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  for (const PhoneBookRow& row : rows) {
    cursor.InitRecord(buffer);
    WriteRowFields(buffer, cursor.Fields(), row);
    cursor.InsertRecord(buffer, false);
  }
  cursor.CloseCursor();
}

SqliteDatabase FillSqlite(const fs::path& path, const std::vector<PhoneBookRow>& rows) {
  sqlite3* db = nullptr;
  SqliteCheck(sqlite3_open(path.string().c_str(), &db), db, "open");
  SqliteDatabase owner(db, &sqlite3_close);
  SqliteExec(db, "PRAGMA synchronous=OFF");
  SqliteExec(db, "CREATE TABLE PhoneBook(Name BLOB, Address BLOB)");
  SqliteExec(db, "CREATE INDEX PhoneBook_Name ON PhoneBook(Name)");
  SqliteStatement insert(db, "INSERT INTO PhoneBook(Name, Address) VALUES(?, ?)");
  SqliteExec(db, "BEGIN");
  for (const PhoneBookRow& row : rows) {
    insert.BindBytes(1, row[kName]);
    insert.BindBytes(2, row[kAddress]);
    insert.Step();
    insert.Reset();
  }
  SqliteExec(db, "COMMIT");
  SqliteExec(db, "ANALYZE");
  return owner;
}

struct Timed {
  double seconds = 0;
  double add_seconds = 0;  // Telvora: adding the filter (parse, check, prepare, analyse)
  std::int64_t count = 0;
};

Timed TelvoraCount(engine::TDataDirectory& directory, const std::string& filter) {
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  engine::TFilterSwitches switches;
  switches.cost_estimates = true;
  switches.complement_ranges = true;
  const auto start = Clock::now();
  engine::TFilter* added = cursor.AddFilter(filter, switches);
  Timed timed;
  timed.add_seconds = Seconds(start, Clock::now());
  cursor.ActivateFilter(added);
  timed.count = cursor.GetRecordCount();
  timed.seconds = Seconds(start, Clock::now());
  cursor.CloseCursor();
  return timed;
}

// The values as X'..' literals: the table holds code page 1256 bytes.
Timed SqliteCount(sqlite3* db, const char* field, const std::vector<std::string>& values) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string sql = std::string("SELECT count(*) FROM PhoneBook WHERE ") + field + " IN (";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) sql += ",";
    sql += "X'";
    for (const char c : values[i]) {
      const auto byte = static_cast<std::uint8_t>(c);
      sql.push_back(kHex[byte >> 4]);
      sql.push_back(kHex[byte & 15]);
    }
    sql += "'";
  }
  sql += ")";
  const auto start = Clock::now();
  SqliteStatement count(db, sql.c_str());
  count.Step();
  Timed timed;
  timed.count = sqlite3_column_int64(count.handle, 0);
  timed.seconds = Seconds(start, Clock::now());
  return timed;
}

struct Options {
  std::vector<std::size_t> terms;
  std::size_t size = kDefaultSize;
  std::uint64_t seed = kDefaultSeed;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--terms") {
      while (i + 1 < argc && argv[i + 1][0] != '-') options.terms.push_back(ParseBenchCount(argv[++i], "--terms"));
    } else if (arg == "--size" && i + 1 < argc) {
      options.size = ParseBenchCount(argv[++i], "--size");
    } else if (arg == "--seed" && i + 1 < argc) {
      options.seed = ParseBenchCount(argv[++i], "--seed");
    } else {
      throw std::runtime_error("usage: telvora-bench-filter-length [--terms N ...] [--size S] [--seed S]");
    }
  }
  if (options.terms.empty()) options.terms = {1'000, 2'500, 5'000};
  return options;
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  char pattern[] = "/tmp/telvora-bench-filter-length-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;

  const std::vector<PhoneBookRow> rows = MakeRows(options.size, options.seed);
  SqliteDatabase db = FillSqlite(dir / "phonebook.sqlite", rows);
  engine::TDataSession session;
  engine::TDataDirectory& directory = session.OpenDirectory("BenchLength", dir.string() + "/");
  FillTelvora(directory, rows);

  std::printf("# Filter length benchmark: a flat OR of N equality terms on PhoneBook (%zu contacts)\n\n",
              options.size);
  std::printf("SQLite %s runs the same values as one IN list. Per filter: set it, evaluate it, count the records.\n\n",
              sqlite3_libversion());
  EmitBenchNote("filter-length", "PhoneBook table, Farsi 0x0429, " + std::to_string(options.size) +
                                     " contacts; a flat OR of N Name (indexed) or Address (not indexed) terms; "
                                     "SQLite " + sqlite3_libversion() + " with the same values as an IN list");
  std::printf("| terms | field | Telvora | of it adding the filter | per term | SQLite | count differences |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|\n");
  for (const std::size_t n : options.terms) {
    struct Kind {
      int field;
      const char* name;
      const char* label;
    };
    for (const Kind& kind : {Kind{kName, "Name", "Name (index)"}, Kind{kAddress, "Address", "Address (no index)"}}) {
      const std::vector<std::string> values = PickValues(rows, kind.field, n, options.seed + n);
      const Timed ours = TelvoraCount(directory, OrChain(kind.name, values));
      const Timed theirs = SqliteCount(db.get(), kind.name, values);
      std::printf("| %zu | %s | %.3f s | %.3f s | %.2f us | %.3f s | %d |\n", n, kind.label, ours.seconds,
                  ours.add_seconds, ours.seconds * 1e6 / static_cast<double>(n), theirs.seconds,
                  ours.count != theirs.count ? 1 : 0);
      std::fflush(stdout);
      EmitBenchRow({"filter-length", "flat OR of " + std::to_string(n) + " terms on " + kind.label, "filter",
                    "IN list", "s", false, ours.seconds, theirs.seconds});
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace telvora::bench

int main(int argc, char** argv) {
  return telvora::bench::RunReportingFailure("telvora-bench-filter-length", [&] { return telvora::bench::Run(argc, argv); });
}
