/*
 * Builds the window benchmark's data folder. One seeded list of contacts is written first into the
 * engine's PhoneBook table and then into an SQLite file, both inside a sibling folder that is
 * renamed into place at the end. The two writers share only the rows vector, so both stores get
 * the contacts in the same order.
 */
#include "window_bench_data.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cp1256_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/phone_book_table.h"
#include "engine/writes/value_text_conversion.h"
#include "phone_book_rows.h"
#include "sqlite_statement.h"
#include "storage/records/record_image.h"

namespace telvora::bench {
namespace {

namespace fs = std::filesystem;
namespace engine = telvora::engine;

void MakePhoneBookTable(const fs::path& folder, const std::vector<PhoneBookRow>& rows) {
  engine::TDataSession session;
  engine::TDataDirectory& directory = session.OpenDirectory("", folder.string());
  engine::CreateCheckedTable(directory, std::string(engine::kPhoneBookTableName), engine::PhoneBookTableDescription(),
                             false, true);
  {
    engine::TDataCursor cursor(directory);
    cursor.SetTableName(std::string(engine::kPhoneBookTableName));
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    for (const PhoneBookRow& row : rows) {
      cursor.InitRecord(buffer);
      storage::TRecordImage image(buffer);
      for (std::size_t f = 0; f < kPhoneBookFieldCount; ++f) {
        // The cursor's fields and the row both follow the order of kPhoneBookFields, so field f
        // gets string f.
        engine::StoreValueText(cursor.Fields()[f], row[f], {}, image);
      }
      cursor.InsertRecord(buffer, false);
    }
  }
  session.CloseDirectory(directory);
}

// Text as a Qt program would keep it: UTF-8 of what the phone book's
// windows show for the stored bytes, so both windows show the same letters.
std::string ShownUtf8(const std::string& cp1256) { return app::ScreenText(cp1256).toUtf8().toStdString(); }

// The columns get no collation, so their indexes order the UTF-8 text byte by byte.
void MakeReferenceDatabase(const fs::path& file, const std::vector<PhoneBookRow>& rows) {
  sqlite3* raw = nullptr;
  SqliteCheck(sqlite3_open(file.string().c_str(), &raw), raw, "open");
  SqliteDatabase db(raw, &sqlite3_close);
  std::string columns;
  for (const PhoneBookField& field : kPhoneBookFields) {
    columns += std::string(columns.empty() ? "" : ", ") + field.name + " TEXT";
  }
  SqliteExec(db.get(), std::string("CREATE TABLE ") + kReferenceTable + "(" + columns + ")");
  // One transaction holds the inserts and the index builds, so the rows are not committed one by
  // one.
  SqliteExec(db.get(), "BEGIN");
  {
    SqliteStatement insert(db.get(), (std::string("INSERT INTO ") + kReferenceTable + " VALUES(?,?,?,?,?,?)").c_str());
    // BindText binds without copying, so the converted strings must live here until Step has read
    // them.
    std::string values[kPhoneBookFieldCount];
    for (const PhoneBookRow& row : rows) {
      for (std::size_t f = 0; f < kPhoneBookFieldCount; ++f) {
        values[f] = ShownUtf8(row[f]);
        insert.BindText(static_cast<int>(f) + 1, values[f]);
      }
      insert.Step();
      insert.Reset();
    }
  }
  // Indexes made after the rows, as one would load a database.
  for (const int f : {kName, kFamily, kTel1, kMobile, kAddress}) {
    const std::string field = kPhoneBookFields[f].name;
    // Tel2 is left without an index. The names come out as NameIndex, FamilyIndex and so on.
    SqliteExec(db.get(), "CREATE INDEX " + field + "Index ON " + kReferenceTable + "(" + field + ")");
  }
  SqliteExec(db.get(), "COMMIT");
}

}  // namespace

void MakeWindowBenchData(const fs::path& given, std::size_t size, std::uint64_t seed) {
  // An existing folder is taken as complete, because only a finished run's rename creates it.
  if (fs::exists(given)) return;
  // The partial folder stands beside the folder, also when it was given
  // with a trailing separator.
  const fs::path folder = given.has_filename() ? given : given.parent_path();
  // For "data/" the folder is "data" and the partial folder is "data.partial".
  const fs::path partial = folder.string() + ".partial";
  // Removes whatever a stopped run left behind.
  fs::remove_all(partial);
  fs::create_directories(partial);
  std::printf("making %zu contacts in %s ...\n", size, folder.c_str());
  // Flushed so that the message shows before the long build starts.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<PhoneBookRow> rows = MakePhoneBookRows(size, seed);
  MakePhoneBookTable(partial, rows);
  MakeReferenceDatabase(partial / kReferenceDatabaseFile, rows);
  // The rename happens only after both stores are complete. An exception before this point leaves
  // only the partial folder, which the next run clears.
  fs::rename(partial, folder);
  std::printf("made in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace telvora::bench
