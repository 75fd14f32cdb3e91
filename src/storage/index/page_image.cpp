/*
 * Divides the 4,083-byte data area by one entry's width, rounding down: with K = 10 a leaf holds
 * 4,083 / 14 = 291 entries.
 */
#include "storage/index/page_image.h"

namespace telvora::storage {

int LeafCapacity(std::size_t key_length) {
  return static_cast<int>(kPageDataSize / (key_length + kEntryPointerLength));
}

int BranchCapacity(std::size_t key_length, bool subtree_counts) {
  return static_cast<int>(kPageDataSize /
                          (key_length + kEntryPointerLength + (subtree_counts ? kEntryCountLength : 0)));
}

}  // namespace telvora::storage
