/*
 * Rejects a new page number that would pass the page-number limit or the file-size limit.
 */
#include "storage/index_cache/index_page_store.h"

#include "storage/errors/storage_errors.h"

namespace telvora::storage {

void CheckNewPageNumber(std::int64_t number, const std::string& table_name) {
  // Computed in 64 bits, so page n's end byte (n+1) × kIndexPageSize cannot overflow.
  const std::int64_t end = (number + 1) * static_cast<std::int64_t>(kIndexPageSize);
  if (number > kMaxIndexPageNumber || end > kMaxIndexFileEnd) RaiseTableError(VORA_TABLEFULL, table_name);
}

}  // namespace telvora::storage
