/*
 * Wraps SQLite's C calls so that a failing result code throws, and reads the default page-cache
 * size from a fresh in-memory connection.
 */
#include "sqlite_statement.h"

#include <stdexcept>

namespace telvora::bench {

void SqliteCheck(int rc, sqlite3* db, const char* what) {
  // DONE and ROW pass, so Step can check every sqlite3_step result. With no connection, as when
  // open returned none, the message comes from the code alone.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string("sqlite ") + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
}

void SqliteExec(sqlite3* db, const std::string& sql) {
  SqliteCheck(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  SqliteCheck(sqlite3_prepare_v2(db, sql, -1, &handle, nullptr), db, sql);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(handle);
  SqliteCheck(rc, db_, "step");
  return rc == SQLITE_ROW;
}

std::uint64_t SqliteDefaultCacheBytes() {
  sqlite3* db = nullptr;
  SqliteCheck(sqlite3_open(":memory:", &db), db, "open");
  const SqliteDatabase owner(db, &sqlite3_close);
  auto read = [db](const char* pragma) {
    SqliteStatement statement(db, pragma);
    if (!statement.Step()) throw std::runtime_error(std::string("sqlite ") + pragma + ": no value");
    return sqlite3_column_int64(statement.handle, 0);
  };
  // A negative cache_size counts KiB, a positive one pages.
  const std::int64_t size = read("PRAGMA cache_size");
  // For example, -2000 gives 2,048,000 bytes, while 2000 pages of 4096 bytes give 8,192,000.
  if (size < 0) return static_cast<std::uint64_t>(-size) * 1024;
  return static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(read("PRAGMA page_size"));
}

}  // namespace telvora::bench
