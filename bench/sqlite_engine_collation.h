#pragma once
// The engine's case-sensitive string order as an SQLite collation named
// ENGINE, so that SQLite's indexes on the phone book's strings are ordered
// as the engine's are and both sides do the same comparisons.

#include <sqlite3.h>

#include "engine/locale/locale.h"

namespace telvora::bench {

// Registers ENGINE on the connection. The locale must outlive it.
void AddEngineCollation(sqlite3* db, const engine::Locale& locale);

}  // namespace telvora::bench
