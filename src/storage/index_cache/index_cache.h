#pragma once
// TIndexCache: the cached pages of one index, and the index's free page
// chain.
//
// Pages are kept in a list sorted by page number (binary search) and a
// recency list (front = most recently used). A lookup first tries the two
// most recently used pages, then the sorted list. The capacity starts at
// data buffer bytes / 8,192; a page that must enter a full cache evicts the
// least recently used page that is neither modified nor pinned; when there
// is none, the modified unpinned pages are written first (unless the file
// says the table is locked, whose changes must stay in memory), and when
// there is still none the capacity grows by 4.
//
// Invariants: every cached page is in both lists exactly once; a pinned page
// is never evicted, refreshed or written; a freed page stays cached until it
// is written (as a header without entries) and evicted.
//
// Not thread-safe: owned by the table's index page store, used under the
// table's locks by one cursor at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "storage/caching/pinned.h"
#include "storage/index_cache/index_page_store.h"
#include "storage/index_cache/page.h"
#include "storage/index_cache/page_stack.h"

namespace telvora::storage {

inline constexpr int kPageCacheBytesPerPage = 8192;
inline constexpr int kPageCacheGrowth = 4;

class TIndexCache {
 public:
  TIndexCache(TIndexPageStore& file, TPageStack& spares, int slot, const TPageFormat& format,
                  int data_buffer_bytes);
  ~TIndexCache();
  TIndexCache(const TIndexCache&) = delete;
  TIndexCache& operator=(const TIndexCache&) = delete;

  // Page n pinned once more, read from the file when not cached; nullptr
  // when the read found the table changed by another user (see
  // TIndexPageStore::ReadPageImage). Raises VORA_INDEXCORRUPT for page 0.
  TPage* GetPage(std::int32_t n);
  // Unpins a page got here (not below 0).
  void ReleasePage(TPage* page) {
    if (page != nullptr) page->Unpin();
  }
  // A page pinned for as long as the handle lives: GetPage and NewPage as
  // handles, which code holding a page uses so that an error thrown while it
  // works on the page still unpins it. The raw pair above is what the handle
  // calls (and what tests counting pins use).
  using Pinned = TPinned<TIndexCache, TPage, &TIndexCache::ReleasePage>;
  Pinned PinPage(std::int32_t n) { return Pinned(*this, GetPage(n)); }
  Pinned PinNewPage() { return Pinned(*this, NewPage()); }

  // A new page for the index, pinned, modified, cleared to kind 0 without
  // entries or links: the head of the free chain (whose right link becomes
  // the new head) or, when the chain is empty, a page at the end of the file.
  TPage* NewPage();
  // Puts a pinned page on the free chain: its links are cleared, its right
  // link then names the old head, it is marked freed and modified and
  // becomes the head. The caller still releases it.
  void FreePage(TPage* page);

  // Writes the modified unpinned pages in runs of consecutive numbers, one
  // write per run. Returns whether anything was written.
  bool WriteModifiedPages();
  // Calls visit with the number of each page WriteModifiedPages would
  // write now.
  void ForEachModifiedPage(const std::function<void(std::int32_t page)>& visit) const;
  // Forgets every cached page, modified or not. REQUIRES: none pinned.
  void Drop();
  // Evicts while above capacity, then sets the capacity to max(size,
  // capacity).
  void Trim();

  int slot() const { return slot_; }
  const TPageFormat& format() const { return format_; }
  TIndexPageStore& file() { return file_; }
  int capacity() const { return capacity_; }
  int size() const { return static_cast<int>(sorted_.size()); }
  bool Contains(std::int32_t n) const;

 private:
  // A page object for number n, in both lists and at the recency head,
  // unpinned and cleared; evicts or grows as needed.
  TPage* Admit(std::int32_t n);
  // Evicts one clean unpinned page from the recency tail; false when none.
  bool EvictOne();
  void Touch(TPage* page);
  std::vector<std::unique_ptr<TPage>>::iterator Find(std::int32_t n);
  void WriteRun(const std::vector<TPage*>& run);

  TIndexPageStore& file_;
  TPageStack& spares_;
  int slot_;
  TPageFormat format_;
  int capacity_;
  std::vector<std::unique_ptr<TPage>> sorted_;
  std::vector<TPage*> recency_;
  std::vector<std::uint8_t> write_buffer_;  // packed images of a run
  // For each image in write_buffer_, the offset from which it is zero.
  std::vector<std::size_t> write_buffer_zero_from_;
};

using TPinnedPage = TIndexCache::Pinned;

}  // namespace telvora::storage
