// telvora-bench-writes: what one write of a contact costs the table engine
// when every write is its own commit, as the phone book's editor posts them,
// beside SQLite in autocommit on the same data in the same run.
//
//   telvora-bench-writes [--ops N] [--durable-ops N] [--size N] [--seed S] [--only SETUP]
//                        [--data-buffer-bytes N]
//
// The table is the phone book's own (engine::PhoneBookTableDescription): six
// strings Name, Family, Tel1, Tel2, Mobile, Address; Farsi (0x0429); no
// primary key (natural order); non-unique search indexes on Name, Family,
// Tel1, Mobile and Address. SQLite gets the same six columns (rowid) and the
// same five indexes, every column under a collation calling the engine's
// string comparison, so both sides order the keys alike.
//
// Each side starts from a table of --size contacts (default 10,000), made
// beforehand, and then measures, each step on its own:
//   - N inserts, each its own commit;
//   - N edits of the Mobile field of random contacts, each its own commit
//     (on a shared table the edit reads the record, then locks it, as an
//     editor does);
//   - N deletes of random contacts, each its own commit;
//   - --ops inserts, then --ops edits of Mobile, then --ops deletes, each
//     step in one transaction (the directory's StartTransaction and Commit;
//     SQLite BEGIN and COMMIT).
// Every step runs on a shared table (opened non-exclusively: every post
// takes the write lock and writes its changes to the files before letting
// it go) and on an exclusive table (its changes stay in the caches until
// they make room, the table is flushed or closed), which SQLite matches
// with locking_mode NORMAL and EXCLUSIVE. A step's time runs from its first
// write through closing the table, so the exclusive table's deferred writes
// are counted too.
// All of it twice: with the session's ForceBufferFlush off (N = --ops,
// default 2,000; SQLite synchronous=OFF) and on (N = --durable-ops, default
// 200, since every commit waits for the disk; SQLite synchronous=FULL).
// SQLite keeps a rollback journal (journal_mode=DELETE) throughout.
//
// Every setup runs twice: with the session's default cache budget (record
// cache and index page caches), and with the memory SQLite's page cache
// takes by default (its cache_size), so that each figure is also seen at
// equal memory. --data-buffer-bytes runs them with that one budget only.
// --only runs one of the four setups (no-flush-shared, no-flush-exclusive,
// flush-shared, flush-exclusive), so that a profile shows it alone.
//
// Not a test: it checks only that each write found its record and that both
// sides end with the same number of contacts, and prints a Markdown report.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench_main.h"
#include "bench_rows.h"
#include "engine/cursor/data_cursor.h"
#include "engine/locale/locale.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/phone_book_table.h"
#include "phone_book_names.h"
#include "phone_book_rows.h"
#include "sqlite_engine_collation.h"
#include "sqlite_statement.h"
#include "storage/table/table_settings.h"

namespace telvora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultSeed = 20261212;
constexpr std::size_t kDefaultSize = 10'000;
constexpr std::size_t kDefaultOps = 2'000;
constexpr std::size_t kDefaultDurableOps = 200;
const std::string kTableName(engine::kPhoneBookTableName);

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// ---------------------------------------------------------------- data

// The writes of one durability setting, drawn once so that every table
// mode and both sides do the same.
struct Workload {
  std::vector<PhoneBookRow> inserts;
  std::vector<std::int64_t> edit_places;  // 0-based places in entry order
  std::vector<PhoneBookRow> edits;        // new values (Mobile used)
  std::vector<std::int64_t> delete_places;  // 0-based, among the remaining
  std::vector<PhoneBookRow> transaction_inserts;
  std::vector<std::int64_t> transaction_edit_places;
  std::vector<PhoneBookRow> transaction_edits;
  std::vector<std::int64_t> transaction_delete_places;
};

// `ops` random 0-based places among `count` contacts, and `ops` places of
// contacts to delete one after another from them.
std::vector<std::int64_t> EditPlaces(std::mt19937_64& random, std::size_t count, std::size_t ops) {
  std::uniform_int_distribution<std::int64_t> place(0, static_cast<std::int64_t>(count) - 1);
  std::vector<std::int64_t> places;
  for (std::size_t i = 0; i < ops; ++i) places.push_back(place(random));
  return places;
}

std::vector<std::int64_t> DeletePlaces(std::mt19937_64& random, std::size_t count, std::size_t ops) {
  std::vector<std::int64_t> places;
  for (std::size_t i = 0; i < ops; ++i) {
    std::uniform_int_distribution<std::int64_t> left(0, static_cast<std::int64_t>(count - i) - 1);
    places.push_back(left(random));
  }
  return places;
}

Workload MakeWorkload(std::size_t size, std::size_t ops, std::size_t transaction_ops, std::uint64_t seed) {
  Workload w;
  w.inserts = MakePhoneBookRows(ops, seed + 10);
  // Edits and deletes find the table with the inserts in it.
  std::mt19937_64 random(seed + 3);
  w.edit_places = EditPlaces(random, size + ops, ops);
  w.edits = MakePhoneBookRows(ops, seed + 20);
  w.delete_places = DeletePlaces(random, size + ops, ops);
  // The transactions find the starting contacts and their own inserts.
  w.transaction_inserts = MakePhoneBookRows(transaction_ops, seed + 30);
  w.transaction_edit_places = EditPlaces(random, size + transaction_ops, transaction_ops);
  w.transaction_edits = MakePhoneBookRows(transaction_ops, seed + 40);
  w.transaction_delete_places = DeletePlaces(random, size + transaction_ops, transaction_ops);
  return w;
}

// Seconds of each step, whole (not per operation).
struct Timings {
  double inserts = 0;
  double edits = 0;
  double deletes = 0;
  double transaction = 0;
  double transaction_edits = 0;
  double transaction_deletes = 0;
  std::int64_t final_count = 0;
};

// How one measured run is set up; SQLite's settings follow from it.
struct Setup {
  bool exclusive = false;
  bool force_buffer_flush = false;
};

// ---------------------------------------------------------------- SQLite

const char* const kSqliteInsert =
    "INSERT INTO PhoneBook(Name, Family, Tel1, Tel2, Mobile, Address) VALUES(?,?,?,?,?,?)";

// A connection with the setup's durability and locking; the journal stays
// a rollback journal, the kind that, like the engine, writes the table's
// own file at every commit.
SqliteDatabase OpenSqlite(const fs::path& path, const engine::Locale& locale, const Setup& setup) {
  sqlite3* db = nullptr;
  SqliteCheck(sqlite3_open(path.string().c_str(), &db), db, "open");
  SqliteDatabase owner(db, &sqlite3_close);
  SqliteExec(db, "PRAGMA page_size=4096");
  SqliteExec(db, "PRAGMA journal_mode=DELETE");
  SqliteExec(db, setup.force_buffer_flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  // An exclusive connection keeps its lock and page cache between
  // transactions, as an exclusive table keeps its caches.
  SqliteExec(db, setup.exclusive ? "PRAGMA locking_mode=EXCLUSIVE" : "PRAGMA locking_mode=NORMAL");
  AddEngineCollation(db, locale);
  return owner;
}

void BindRow(SqliteStatement& statement, const PhoneBookRow& row) {
  for (std::size_t f = 0; f < kPhoneBookFieldCount; ++f) statement.BindText(static_cast<int>(f + 1), row[f]);
}

// The table with the phone book's five search indexes and the contacts to
// start from, filled in one transaction.
void CreateSqlite(const fs::path& path, const engine::Locale& locale, const std::vector<PhoneBookRow>& rows) {
  SqliteDatabase owner = OpenSqlite(path, locale, {});
  sqlite3* db = owner.get();
  SqliteExec(db,
             "CREATE TABLE PhoneBook(Name TEXT COLLATE ENGINE, Family TEXT COLLATE ENGINE, Tel1 TEXT COLLATE ENGINE,"
             " Tel2 TEXT COLLATE ENGINE, Mobile TEXT COLLATE ENGINE, Address TEXT COLLATE ENGINE)");
  for (const char* field : {"Name", "Family", "Tel1", "Mobile", "Address"}) {
    SqliteExec(db, std::string("CREATE INDEX PhoneBook_By") + field + " ON PhoneBook(" + field + ")");
  }
  SqliteStatement insert(db, kSqliteInsert);
  SqliteExec(db, "BEGIN");
  for (const PhoneBookRow& row : rows) {
    BindRow(insert, row);
    insert.Step();
    insert.Reset();
  }
  SqliteExec(db, "COMMIT");
}

// The rowids in entry order: the n-th contact is rowids[n].
std::vector<std::int64_t> SqliteRowids(const fs::path& path, const engine::Locale& locale) {
  SqliteDatabase owner = OpenSqlite(path, locale, {});
  SqliteStatement all(owner.get(), "SELECT rowid FROM PhoneBook ORDER BY rowid");
  std::vector<std::int64_t> rowids;
  while (all.Step()) rowids.push_back(sqlite3_column_int64(all.handle, 0));
  return rowids;
}

// Runs `work` with one prepared statement on a fresh connection; the time
// runs from the first write through closing the connection.
template <typename Work>
double TimeSqlite(const fs::path& path, const engine::Locale& locale, const Setup& setup, const char* sql,
                  Work work) {
  SqliteDatabase db = OpenSqlite(path, locale, setup);
  auto statement = std::make_unique<SqliteStatement>(db.get(), sql);
  const auto start = Clock::now();
  work(db.get(), *statement);
  statement.reset();
  db.reset();
  return Seconds(start, Clock::now());
}

// Edits of Mobile of the contacts at `places` (0-based, in entry order),
// and deletes of the contacts at `places` one after another.
void EditSqlite(sqlite3* db, SqliteStatement& edit, const std::vector<std::int64_t>& rowids,
                const std::vector<std::int64_t>& places, const std::vector<PhoneBookRow>& values,
                std::size_t& misses) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    edit.BindText(1, values[i][kMobile]);
    sqlite3_bind_int64(edit.handle, 2, rowids[static_cast<std::size_t>(places[i])]);
    edit.Step();
    edit.Reset();
    if (sqlite3_changes(db) != 1) ++misses;
  }
}

// The rowids of the contacts to delete, worked out before the clock runs.
std::vector<std::int64_t> DoomedRowids(std::vector<std::int64_t> rowids, const std::vector<std::int64_t>& places) {
  std::vector<std::int64_t> doomed;
  for (const std::int64_t place : places) {
    const auto at = rowids.begin() + place;
    doomed.push_back(*at);
    rowids.erase(at);
  }
  return doomed;
}

void DeleteSqlite(sqlite3* db, SqliteStatement& remove, const std::vector<std::int64_t>& doomed,
                  std::size_t& misses) {
  for (const std::int64_t rowid : doomed) {
    sqlite3_bind_int64(remove.handle, 1, rowid);
    remove.Step();
    remove.Reset();
    if (sqlite3_changes(db) != 1) ++misses;
  }
}

const char* const kSqliteEdit = "UPDATE PhoneBook SET Mobile = ? WHERE rowid = ?";
const char* const kSqliteDelete = "DELETE FROM PhoneBook WHERE rowid = ?";

Timings RunSqlite(const fs::path& path, const engine::Locale& locale, const Setup& setup,
                  const std::vector<PhoneBookRow>& contacts, const Workload& work, std::size_t& misses) {
  Timings t;
  CreateSqlite(path, locale, contacts);
  const auto insert_all = [](const std::vector<PhoneBookRow>& rows) {
    return [&rows](sqlite3*, SqliteStatement& insert) {
      for (const PhoneBookRow& row : rows) {
        BindRow(insert, row);
        insert.Step();
        insert.Reset();
      }
    };
  };
  t.inserts = TimeSqlite(path, locale, setup, kSqliteInsert, insert_all(work.inserts));

  std::vector<std::int64_t> rowids = SqliteRowids(path, locale);
  t.edits = TimeSqlite(path, locale, setup, kSqliteEdit, [&](sqlite3* db, SqliteStatement& edit) {
    EditSqlite(db, edit, rowids, work.edit_places, work.edits, misses);
  });
  const std::vector<std::int64_t> doomed = DoomedRowids(rowids, work.delete_places);
  t.deletes = TimeSqlite(path, locale, setup, kSqliteDelete, [&](sqlite3* db, SqliteStatement& remove) {
    DeleteSqlite(db, remove, doomed, misses);
  });

  t.transaction = TimeSqlite(path, locale, setup, kSqliteInsert, [&](sqlite3* db, SqliteStatement& insert) {
    SqliteExec(db, "BEGIN");
    insert_all(work.transaction_inserts)(db, insert);
    SqliteExec(db, "COMMIT");
  });
  rowids = SqliteRowids(path, locale);
  t.transaction_edits = TimeSqlite(path, locale, setup, kSqliteEdit, [&](sqlite3* db, SqliteStatement& edit) {
    SqliteExec(db, "BEGIN");
    EditSqlite(db, edit, rowids, work.transaction_edit_places, work.transaction_edits, misses);
    SqliteExec(db, "COMMIT");
  });
  const std::vector<std::int64_t> transaction_doomed = DoomedRowids(rowids, work.transaction_delete_places);
  t.transaction_deletes = TimeSqlite(path, locale, setup, kSqliteDelete, [&](sqlite3* db, SqliteStatement& remove) {
    SqliteExec(db, "BEGIN");
    DeleteSqlite(db, remove, transaction_doomed, misses);
    SqliteExec(db, "COMMIT");
  });

  SqliteDatabase owner = OpenSqlite(path, locale, {});
  SqliteStatement count(owner.get(), "SELECT count(*) FROM PhoneBook");
  count.Step();
  t.final_count = sqlite3_column_int64(count.handle, 0);
  return t;
}

// ---------------------------------------------------------------- Telvora

void InsertRow(engine::TDataCursor& cursor, std::span<std::uint8_t> buffer, const PhoneBookRow& row) {
  cursor.InitRecord(buffer);
  WriteRowFields(buffer, cursor.Fields(), row);
  cursor.InsertRecord(buffer, false);
}

// Creates the phone book table afresh (creation needs an exclusive cursor)
// with the contacts to start from.
void CreateTelvora(engine::TDataDirectory& directory, const std::vector<PhoneBookRow>& rows) {
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetExclusive(true);
  cursor.CreateTable(engine::PhoneBookTableDescription(), true);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  for (const PhoneBookRow& row : rows) InsertRow(cursor, buffer, row);
  cursor.CloseCursor();
}

// Runs `work` on a cursor of its own, shared or exclusive, in natural order
// (record n is the n-th contact entered); the time runs from the first
// write through closing the cursor, which closes the table and so writes
// what an exclusive table kept in its caches. Never inlined, so that a
// profile can collect the measured steps alone (callgrind --toggle-collect).
template <typename Work>
[[gnu::noinline]] double TimeTelvora(engine::TDataDirectory& directory, bool exclusive, Work work) {
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetExclusive(exclusive);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  const auto start = Clock::now();
  work(cursor, std::span<std::uint8_t>(buffer));
  cursor.CloseCursor();
  return Seconds(start, Clock::now());
}

// Puts the cursor on the contact at a 0-based place and reads it into the
// buffer; false when there is none.
bool ReadAt(engine::TDataCursor& cursor, std::int64_t place, std::span<std::uint8_t> buffer) {
  return cursor.SetRecordNumber(static_cast<std::int32_t>(place + 1)) &&
         cursor.GetCurrentRecord(buffer) == engine::TDataCursor::kOk;
}

// Edits of Mobile of the contacts at `places` (0-based, in entry order).
void EditTelvora(engine::TDataCursor& cursor, std::span<std::uint8_t> buffer, bool exclusive,
                 const std::vector<std::int64_t>& places, const std::vector<PhoneBookRow>& values,
                 std::size_t& misses) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!ReadAt(cursor, places[i], buffer)) {
      ++misses;
      continue;
    }
    // The edit starts as an editor's does: the record as shown is locked,
    // and the lock checks that nobody changed it meanwhile.
    if (!exclusive && cursor.GetCurrentRecord(buffer, true) != engine::TDataCursor::kOk) {
      ++misses;
      continue;
    }
    WriteRowFields(buffer, cursor.Fields(), values[i], {kMobile});
    cursor.ModifyRecord(buffer, !exclusive, false);
  }
}

// Deletes of the contacts at `places`, one after another.
void DeleteTelvora(engine::TDataCursor& cursor, std::span<std::uint8_t> buffer,
                   const std::vector<std::int64_t>& places, std::size_t& misses) {
  for (const std::int64_t place : places) {
    if (!ReadAt(cursor, place, buffer)) {
      ++misses;
      continue;
    }
    cursor.DeleteRecord(buffer, false);
  }
}

Timings RunTelvora(engine::TDataDirectory& directory, const Setup& setup, const std::vector<PhoneBookRow>& contacts,
                   const Workload& work, std::size_t& misses) {
  Timings t;
  CreateTelvora(directory, contacts);
  const bool exclusive = setup.exclusive;
  t.inserts = TimeTelvora(directory, exclusive, [&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    for (const PhoneBookRow& row : work.inserts) InsertRow(cursor, buffer, row);
  });
  t.edits = TimeTelvora(directory, exclusive, [&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    EditTelvora(cursor, buffer, exclusive, work.edit_places, work.edits, misses);
  });
  t.deletes = TimeTelvora(directory, exclusive, [&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    DeleteTelvora(cursor, buffer, work.delete_places, misses);
  });

  // The commit flushes to the disk as the session's setting says, as the
  // database component commits.
  const auto in_transaction = [&](auto work_in_it) {
    return TimeTelvora(directory, exclusive, [&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
      directory.StartTransaction();
      work_in_it(cursor, buffer);
      directory.Commit(setup.force_buffer_flush);
    });
  };
  t.transaction = in_transaction([&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    for (const PhoneBookRow& row : work.transaction_inserts) InsertRow(cursor, buffer, row);
  });
  t.transaction_edits = in_transaction([&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    EditTelvora(cursor, buffer, exclusive, work.transaction_edit_places, work.transaction_edits, misses);
  });
  t.transaction_deletes = in_transaction([&](engine::TDataCursor& cursor, std::span<std::uint8_t> buffer) {
    DeleteTelvora(cursor, buffer, work.transaction_delete_places, misses);
  });

  engine::TDataCursor cursor(directory);
  cursor.SetTableName(kTableName);
  cursor.SetOpenInNaturalOrder(true);
  cursor.OpenCursor();
  t.final_count = cursor.GetRecordCount();
  cursor.CloseCursor();
  return t;
}

// ---------------------------------------------------------------- report

std::string PerOp(double seconds, std::size_t ops) {
  const double micros = seconds * 1e6 / static_cast<double>(ops);
  char text[32];
  if (micros < 1000.0) {
    std::snprintf(text, sizeof text, "%.1f µs", micros);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", micros / 1000.0);
  }
  return text;
}

// SQLite's time over ours: above 1 means we are faster.
std::string Ratio(double ours, double theirs) {
  if (ours <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", theirs / ours);
  return text;
}

struct Options {
  std::size_t ops = kDefaultOps;
  std::size_t durable_ops = kDefaultDurableOps;
  std::size_t size = kDefaultSize;
  std::uint64_t seed = kDefaultSeed;
  std::string only;  // one setup's name, or empty for all
  // The session's cache budgets to run every setup with: the engine's
  // default, and the memory SQLite's page cache takes by default, so that
  // each figure is also seen at equal memory. --data-buffer-bytes gives one.
  std::vector<std::uint32_t> data_buffer_bytes;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--ops") {
      options.ops = ParseBenchCount(value(), "--ops");
    } else if (arg == "--durable-ops") {
      options.durable_ops = ParseBenchCount(value(), "--durable-ops");
    } else if (arg == "--size") {
      options.size = ParseBenchCount(value(), "--size");
    } else if (arg == "--seed") {
      options.seed = ParseBenchCount(value(), "--seed");
    } else if (arg == "--data-buffer-bytes") {
      options.data_buffer_bytes = {static_cast<std::uint32_t>(ParseBenchCount(value(), "--data-buffer-bytes"))};
    } else if (arg == "--only") {
      options.only = value();
    } else {
      throw std::runtime_error(
          "usage: telvora-bench-writes [--ops N] [--durable-ops N] [--size N] [--seed S] [--only SETUP]"
          " [--data-buffer-bytes N]");
    }
  }
  if (options.data_buffer_bytes.empty()) {
    options.data_buffer_bytes = {storage::TTableSettings{}.DataBufferBytes,
                                 static_cast<std::uint32_t>(SqliteDefaultCacheBytes())};
  }
  return options;
}

std::string TelvoraSetup(const Setup& setup, std::uint32_t data_buffer_bytes, std::uint64_t sqlite_cache_bytes) {
  std::string text = std::string(setup.exclusive ? "exclusive table" : "shared table") + ", ForceBufferFlush " +
                     (setup.force_buffer_flush ? "on" : "off");
  if (data_buffer_bytes != storage::TTableSettings{}.DataBufferBytes) {
    text += ", data buffer " + std::to_string(data_buffer_bytes) + " bytes";
    if (data_buffer_bytes == sqlite_cache_bytes) text += " (as SQLite's page cache)";
  }
  return text;
}

std::string SqliteSetup(const Setup& setup) {
  return std::string("locking_mode ") + (setup.exclusive ? "EXCLUSIVE" : "NORMAL") + ", synchronous " +
         (setup.force_buffer_flush ? "FULL" : "OFF");
}

// One line of the printed table and one report row.
void Report(const std::string& operation, const std::string& ours_setup, const std::string& sqlite_setup,
            std::size_t ops, double ours, double theirs) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", operation.c_str(), ours_setup.c_str(), sqlite_setup.c_str(),
              PerOp(ours, ops).c_str(), PerOp(theirs, ops).c_str(), Ratio(ours, theirs).c_str());
  std::fflush(stdout);
  const double per_op = 1e6 / static_cast<double>(ops);
  EmitBenchRow({"writes", operation, ours_setup, sqlite_setup, "µs/op", false, ours * per_op, theirs * per_op});
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  char pattern[] = "/tmp/telvora-bench-writes-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  const engine::Locale locale{engine::kPhoneBookLanguageId, 0};
  const std::vector<PhoneBookRow> contacts = MakePhoneBookRows(options.size, options.seed);

  std::printf("# Write benchmark: PhoneBook (six strings, Farsi 0x0429, natural order, five search indexes)\n\n");
  std::printf("SQLite %s, page size 4096, journal_mode=DELETE, every column under a collation calling the\n"
              "engine's string comparison. %zu contacts to start with, seed %llu. Each write its own commit\n"
              "(Telvora: a cursor's post outside a transaction; SQLite: autocommit) unless in one transaction;\n"
              "a step's time runs from its first write through closing the table. Time per operation;\n"
              "ratio = SQLite time / Telvora time (above 1: Telvora faster).\n\n",
              sqlite3_libversion(), options.size, static_cast<unsigned long long>(options.seed));
  EmitBenchNote("writes", "PhoneBook table (six strings, Farsi 0x0429, natural order, search indexes on Name, Family,"
                          " Tel1, Mobile and Address), " +
                              std::to_string(options.size) + " contacts to start with, seed " +
                              std::to_string(options.seed) + "; SQLite " + sqlite3_libversion() +
                              ", page size 4096, journal_mode=DELETE, the same five indexes under a collation"
                              " calling the engine's string comparison; each write its own commit unless in one"
                              " transaction; a step's time runs from its first write through closing the table");
  std::printf("| operation | Telvora setup | SQLite setup | Telvora per op | SQLite per op | ratio |\n");
  std::printf("|---|---|---|---:|---:|---:|\n");

  std::size_t misses = 0;
  std::size_t count_differences = 0;
  const std::uint64_t sqlite_cache_bytes = SqliteDefaultCacheBytes();
  for (const std::uint32_t data_buffer_bytes : options.data_buffer_bytes) {
    for (const bool force_buffer_flush : {false, true}) {
      const std::size_t ops = force_buffer_flush ? options.durable_ops : options.ops;
      const Workload work = MakeWorkload(options.size, ops, options.ops, options.seed);
      for (const bool exclusive : {false, true}) {
        const Setup setup{exclusive, force_buffer_flush};
        const std::string name = std::string(force_buffer_flush ? "flush-" : "no-flush-") +
                                 (exclusive ? "exclusive" : "shared");
        if (!options.only.empty() && options.only != name) continue;
        const fs::path run_dir = dir / name;
        fs::create_directories(run_dir);

        Timings ours;
        {
          // The setting reaches a table when it is opened: set it first.
          engine::TDataSession session;
          session.MutableTableSettings().ForceBufferFlush = force_buffer_flush;
          session.MutableTableSettings().DataBufferBytes = data_buffer_bytes;
          engine::TDataDirectory& directory = session.OpenDirectory(name, run_dir.string() + "/");
          ours = RunTelvora(directory, setup, contacts, work, misses);
        }
        const Timings theirs = RunSqlite(run_dir / "phonebook.sqlite", locale, setup, contacts, work, misses);
        if (ours.final_count != theirs.final_count) ++count_differences;

        const std::string ours_setup = TelvoraSetup(setup, data_buffer_bytes, sqlite_cache_bytes);
        const std::string sqlite_setup = SqliteSetup(setup);
        Report(std::to_string(ops) + " inserts, one commit each", ours_setup, "autocommit, " + sqlite_setup, ops,
               ours.inserts, theirs.inserts);
        Report(std::to_string(ops) + " edits of Mobile, one commit each", ours_setup, "autocommit, " + sqlite_setup,
               ops, ours.edits, theirs.edits);
        Report(std::to_string(ops) + " deletes, one commit each", ours_setup, "autocommit, " + sqlite_setup, ops,
               ours.deletes, theirs.deletes);
        const std::string ours_transaction = ours_setup + ", StartTransaction/Commit";
        const std::string sqlite_transaction = "BEGIN/COMMIT, " + sqlite_setup;
        Report(std::to_string(options.ops) + " inserts in one transaction", ours_transaction, sqlite_transaction,
               options.ops, ours.transaction, theirs.transaction);
        Report(std::to_string(options.ops) + " edits of Mobile in one transaction", ours_transaction,
               sqlite_transaction, options.ops, ours.transaction_edits, theirs.transaction_edits);
        Report(std::to_string(options.ops) + " deletes in one transaction", ours_transaction, sqlite_transaction,
               options.ops, ours.transaction_deletes, theirs.transaction_deletes);

        std::error_code ignored;
        fs::remove_all(run_dir, ignored);
      }
    }
  }
  std::printf("\nwrites that found no record: %zu; runs whose contact counts differ at the end: %zu\n", misses,
              count_differences);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace telvora::bench

int main(int argc, char** argv) {
  return telvora::bench::RunReportingFailure("telvora-bench-writes", [&] { return telvora::bench::Run(argc, argv); });
}
