/*
 * Caches the pages of one index slot. Each page object sits in sorted_, ordered by page number for
 * lookup and for writing runs, and in recency_, most recent first, for eviction. GetPage pins the
 * page it returns. Only pages that are neither pinned nor modified are evicted. Modified pages
 * reach the file through WriteModifiedPages in runs of consecutive numbers. Page objects come from
 * the shared spares stack and return to it. New pages reuse the slot's free chain before the file
 * grows.
 */
#include "storage/index_cache/index_cache.h"

#include <algorithm>
#include <array>

#include "storage/errors/storage_errors.h"
#include "storage/index/index_page_codec.h"

namespace telvora::storage {

TIndexCache::TIndexCache(TIndexPageStore& file, TPageStack& spares, int slot, const TPageFormat& format,
                                 int data_buffer_bytes)
    : file_(file),
      spares_(spares),
      slot_(slot),
      format_(format),
      capacity_(std::max(1, data_buffer_bytes / kPageCacheBytesPerPage)) {}

TIndexCache::~TIndexCache() {
  for (auto& page : sorted_) spares_.Give(std::move(page));
}

std::vector<std::unique_ptr<TPage>>::iterator TIndexCache::Find(std::int32_t n) {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), n,
                             [](const std::unique_ptr<TPage>& page, std::int32_t number) { return page->number() < number; });
  if (it != sorted_.end() && (*it)->number() == n) return it;
  return sorted_.end();
}

bool TIndexCache::Contains(std::int32_t n) const {
  return std::any_of(sorted_.begin(), sorted_.end(), [n](const auto& page) { return page->number() == n; });
}

void TIndexCache::Touch(TPage* page) {
  auto it = std::find(recency_.begin(), recency_.end(), page);
  if (it == recency_.begin()) return;
  if (it != recency_.end()) recency_.erase(it);
  recency_.insert(recency_.begin(), page);
}

TPage* TIndexCache::GetPage(std::int32_t n) {
  if (n <= 0) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
  // The two most recent pages are checked before the binary search.
  for (std::size_t i = 0; i < recency_.size() && i < 2; ++i) {
    if (recency_[i]->number() == n) {
      TPage* page = recency_[i];
      Touch(page);
      page->Pin();
      return page;
    }
  }
  if (auto it = Find(n); it != sorted_.end()) {
    TPage* page = it->get();
    Touch(page);
    page->Pin();
    return page;
  }
  std::array<std::uint8_t, kIndexPageSize> image{};
  // A failed read returns null without caching anything.
  if (!file_.ReadPageImage(n, image)) return nullptr;
  TPage* page = Admit(n);
  try {
    DecodeIndexPageInto(image, *page, file_.TableName());
  } catch (...) {
    // A page that cannot be unpacked must not stay cached half-built.
    recency_.erase(std::find(recency_.begin(), recency_.end(), page));
    auto it = Find(n);
    spares_.Give(std::move(*it));
    sorted_.erase(it);
    throw;
  }
  page->Pin();
  return page;
}

TPage* TIndexCache::Admit(std::int32_t n) {
  // When full and nothing is evictable, modified pages are written if the store allows it and
  // eviction is retried. Otherwise the capacity grows by kPageCacheGrowth, and it also grows when
  // every page left is pinned. A page is never refused.
  if (static_cast<int>(sorted_.size()) >= capacity_ && !EvictOne()) {
    if (file_.MayWriteToMakeRoom() && WriteModifiedPages() && EvictOne()) {
      // room made by writing
    } else {
      capacity_ += kPageCacheGrowth;
    }
  }
  std::unique_ptr<TPage> object = spares_.Take();
  object->Reset(n, format_);
  TPage* page = object.get();
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), n,
                             [](const std::unique_ptr<TPage>& p, std::int32_t number) { return p->number() < number; });
  // A number already cached would mean two objects for one page, so it is treated as corruption.
  if (at != sorted_.end() && (*at)->number() == n) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
  sorted_.insert(at, std::move(object));
  recency_.insert(recency_.begin(), page);
  return page;
}

bool TIndexCache::EvictOne() {
  for (auto it = recency_.rbegin(); it != recency_.rend(); ++it) {
    TPage* page = *it;
    // Scans from the least recent end; evicting a modified page would lose its changes, and a
    // pinned one is in use.
    if (page->modified() || page->pin_count() > 0) continue;
    auto found = Find(page->number());
    if (found == sorted_.end()) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
    recency_.erase(std::next(it).base());
    spares_.Give(std::move(*found));
    sorted_.erase(found);
    return true;
  }
  return false;
}

TPage* TIndexCache::NewPage() {
  const std::int32_t head = file_.FreeChainHead(slot_);
  TPage* page = nullptr;
  if (head != 0) {
    Pinned chained = PinPage(head);
    // The free chain's head must be readable; its right link becomes the new head.
    if (!chained) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
    file_.SetFreeChainHead(slot_, chained->right());
    // A free page someone else holds is a broken chain.
    if (chained->pin_count() > 1) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
    page = chained.get();
    chained.Release();
    // Cleared, pins included, and pinned once for the caller.
    page->Reset(head, format_);
    page->Pin();
  } else {
    const std::int32_t n = file_.AllocatePageAtEnd();
    if (Find(n) != sorted_.end()) RaiseTableError(VORA_INDEXCORRUPT, file_.TableName());
    page = Admit(n);
    page->Pin();
  }
  // Either way the page is marked modified, so its cleared image reaches the file.
  page->set_modified(true);
  file_.PagesChanged();
  return page;
}

void TIndexCache::FreePage(TPage* page) {
  // Emptied and marked freed; its right link takes the old head, so the free chain runs through
  // right links.
  page->RemoveAll();
  page->set_left(0);
  page->set_right(file_.FreeChainHead(slot_));
  page->set_freed(true);
  page->set_modified(true);
  file_.SetFreeChainHead(slot_, page->number());
  file_.PagesChanged();
}

void TIndexCache::WriteRun(const std::vector<TPage*>& run) {
  // The buffer is kept between runs rather than cleared and allocated for
  // each: EncodeIndexPage writes every byte of an image but those it is told
  // are zero already, which the offsets kept beside the buffer say.
  const std::size_t bytes = run.size() * kIndexPageSize;
  // write_buffer_zero_from_ keeps one entry per image in the buffer; images added by growth start
  // all zero past the header.
  if (write_buffer_.size() < bytes) {
    write_buffer_.resize(bytes);  // new images all zero
    write_buffer_zero_from_.resize(run.size(), kPageHeaderSize);
  }
  const std::string table_name = file_.TableName();
  for (std::size_t i = 0; i < run.size(); ++i) {
    // Each slot keeps the offset from which its image is zero, for the next run that reuses it.
    write_buffer_zero_from_[i] = EncodeIndexPage(
        *run[i], std::span<std::uint8_t, kIndexPageSize>(write_buffer_.data() + i * kIndexPageSize, kIndexPageSize),
        table_name, write_buffer_zero_from_[i]);
  }
  file_.WritePageImages(run.front()->number(), std::span<const std::uint8_t>(write_buffer_).first(bytes));
  for (TPage* page : run) page->set_modified(false);
}

bool TIndexCache::WriteModifiedPages() {
  std::vector<TPage*> run;
  bool wrote = false;
  for (auto& object : sorted_) {
    TPage* page = object.get();
    if (!page->modified() || page->pin_count() > 0) continue;
    // Example: modified, unpinned pages 5, 6 and 8 give two writes, pages 5 and 6 together, then
    // page 8.
    if (!run.empty() && run.back()->number() + 1 != page->number()) {
      WriteRun(run);
      wrote = true;
      run.clear();
    }
    run.push_back(page);
  }
  if (!run.empty()) {
    WriteRun(run);
    wrote = true;
  }
  return wrote;
}

void TIndexCache::ForEachModifiedPage(const std::function<void(std::int32_t page)>& visit) const {
  for (const auto& page : sorted_) {
    if (page->modified() && page->pin_count() == 0) visit(page->number());
  }
}

void TIndexCache::Drop() {
  // Hands every page back, modified ones included, without writing.
  for (auto& page : sorted_) spares_.Give(std::move(page));
  sorted_.clear();
  recency_.clear();
}

void TIndexCache::Trim() {
  // Evicts down to the capacity while it can, then raises the capacity to the pages that remain
  // pinned or modified.
  while (static_cast<int>(sorted_.size()) > capacity_ && EvictOne()) {
  }
  capacity_ = std::max(capacity_, static_cast<int>(sorted_.size()));
}

}  // namespace telvora::storage
