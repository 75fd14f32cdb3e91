/*
 * Verifies once per table opening that the text index's entries are strictly ascending under the
 * table's key comparison, and raises VORA_INDEXCORRUPT at the first pair that is not. Tables with
 * language id 0 are marked checked without any walk.
 */
#include "engine/tables/text_index_order_check.h"

#include <cstdint>
#include <vector>

#include "engine/cursor/index_reader.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/index/index_file_header.h"

namespace telvora::engine {

void CheckTextIndexOrder(storage::TDataTable& table) {
  if (table.text_index_order_checked()) return;
  if (table.data_file().LanguageId() != 0) {
    const storage::KeyComparator compare = table.KeyOrder(table.IndexKey(storage::kTextIndexSlot)).compare;
    TIndexReader reader(table.OpenIndex(storage::kTextIndexSlot), compare, table.table_name());
    const std::size_t length = reader.key_length();
    const std::vector<std::uint8_t> lowest(length, 0);
    std::vector<std::uint8_t> previous;
    bool ordered = true;
    // Stops the walk at the first key not strictly greater than the one before it, so two equal
    // keys also count as out of order.
    reader.ForEachFrom(lowest.data(), 0, [&](const std::uint8_t* key, std::int32_t) {
      if (!previous.empty() && compare(previous.data(), key, length) >= 0) {
        ordered = false;
        return false;
      }
      previous.assign(key, key + length);
      return true;
    });
    if (!ordered) {
      storage::RaiseEngineError(
          storage::VORA_INDEXCORRUPT,
          {.table = table.table_name(),
           .index = table.index_file().Header().Descriptor(storage::kTextIndexSlot).Name()});
    }
  }
  // Reached only when no error was raised, so a failed check runs again on the next call.
  table.set_text_index_order_checked();
}

}  // namespace telvora::engine
