#include "sqlite_engine_collation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/locale/locale_collation.h"
#include "sqlite_statement.h"

namespace telvora::bench {
namespace {

// A string field holds at most 250 bytes, so every stored value fits; the
// buffers stay on the stack, as no allocation happens in the engine's own
// key comparisons either.
constexpr std::size_t kLongestString = 250;

// SQLite hands the strings over without terminator; the engine compares
// zero-terminated ones.
int EngineCollation(void* context, int length1, const void* s1, int length2, const void* s2) {
  const auto* locale = static_cast<const engine::Locale*>(context);
  char a[kLongestString + 2] = {};
  char b[kLongestString + 2] = {};
  std::memcpy(a, s1, std::min<std::size_t>(static_cast<std::size_t>(length1), kLongestString + 1));
  std::memcpy(b, s2, std::min<std::size_t>(static_cast<std::size_t>(length2), kLongestString + 1));
  return engine::CompareStrings(*locale, a, b, false);
}

}  // namespace

void AddEngineCollation(sqlite3* db, const engine::Locale& locale) {
  SqliteCheck(sqlite3_create_collation_v2(db, "ENGINE", SQLITE_UTF8, const_cast<engine::Locale*>(&locale),
                                          &EngineCollation, nullptr),
              db, "collation");
}

}  // namespace telvora::bench
