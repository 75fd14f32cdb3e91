/*
 * Keeps one page cache per index slot and routes the index file's flush, drop and trim calls to
 * either the permanent or the temporary caches. Each cache is bound to the table's index file or
 * to a temporary index file, which is created on the first temporary open. The temporary_ flags
 * run parallel to caches_ and decide which group each bulk call reaches. A slot whose cache is
 * null is skipped by every loop. All caches take page objects from the one spares_ stack.
 */
#include "storage/index_cache/index_file_cache.h"

#include <cassert>

namespace telvora::storage {

TIndexFileCache::TIndexFileCache(TIndexPageStore& file, int data_buffer_bytes)
    : file_(file), data_buffer_bytes_(data_buffer_bytes) {}

TIndexFileCache::~TIndexFileCache() {
  // The caches are destroyed first because a temporary slot's cache refers to temporary_file_,
  // which the next line closes and deletes.
  for (auto& cache : caches_) cache.reset();
  if (temporary_file_) temporary_file_->CloseAndDelete();
}

void TIndexFileCache::SetTemporaryDirectory(const std::string& directory, bool encrypted) {
  temporary_directory_ = directory;
  encrypted_ = encrypted;
}

TIndexCache& TIndexFileCache::OpenIndex(int slot, const TPageFormat& format, bool temporary) {
  assert(slot >= 0 && slot < kIndexPageSlots);
  auto& cache = caches_[static_cast<std::size_t>(slot)];
  // A cache is reused only when it is of the same kind (temporary or not) and all six format
  // fields match. For example, reopening slot 3 with a different key_length gives a new, empty
  // cache.
  if (cache && temporary_[static_cast<std::size_t>(slot)] == temporary) {
    const TPageFormat& old = cache->format();
    if (old.key_length == format.key_length && old.unique == format.unique && old.descending == format.descending &&
        old.attribute == format.attribute && old.compression == format.compression && old.slot == format.slot) {
      return *cache;
    }
  }
  // The old cache is destroyed before the new one is made, together with every page it held.
  cache.reset();
  TIndexPageStore* pages = &file_;
  if (temporary) {
    // The temporary file is made once and shared by every later temporary slot. It uses the
    // directory and encryption set before this call, so a later SetTemporaryDirectory does not
    // affect a file that already exists.
    if (!temporary_file_) {
      temporary_file_ = std::make_unique<TTemporaryIndexFile>(file_, temporary_directory_, encrypted_);
    }
    pages = temporary_file_.get();
  }
  cache = std::make_unique<TIndexCache>(*pages, spares_, slot, format, data_buffer_bytes_);
  // Recording the kind sends this slot to the right group in bulk calls. It also makes a later
  // OpenIndex of the other kind rebuild the cache.
  temporary_[static_cast<std::size_t>(slot)] = temporary;
  return *cache;
}

TIndexCache* TIndexFileCache::Cache(int slot) const {
  // An out-of-range slot gives null here, while OpenIndex asserts on it instead.
  if (slot < 0 || slot >= kIndexPageSlots) return nullptr;
  return caches_[static_cast<std::size_t>(slot)].get();
}

void TIndexFileCache::CloseIndex(int slot) {
  if (slot >= 0 && slot < kIndexPageSlots) caches_[static_cast<std::size_t>(slot)].reset();
}

bool TIndexFileCache::WriteModifiedPages() {
  bool wrote = false;
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    // The cache's call comes before || so that every permanent cache is written even after an
    // earlier one reported a write. Swapping the operands would skip the remaining caches.
    if (caches_[i] && !temporary_[i]) wrote = caches_[i]->WriteModifiedPages() || wrote;
  }
  return wrote;
}

void TIndexFileCache::ForEachModifiedPage(const std::function<void(std::int32_t page)>& visit) const {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    if (caches_[i] && !temporary_[i]) caches_[i]->ForEachModifiedPage(visit);
  }
}

bool TIndexFileCache::WriteTemporaryPages() {
  bool wrote = false;
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    // Same pattern as WriteModifiedPages, but over the temporary slots only.
    if (caches_[i] && temporary_[i]) wrote = caches_[i]->WriteModifiedPages() || wrote;
  }
  return wrote;
}

void TIndexFileCache::DropPermanentPages() {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    if (caches_[i] && !temporary_[i]) caches_[i]->Drop();
  }
}

void TIndexFileCache::DropTemporaryPages() {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    if (caches_[i] && temporary_[i]) caches_[i]->Drop();
  }
}

void TIndexFileCache::DropTemporaryIndexes() {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    // Clearing the flag frees the slot for a later permanent OpenIndex.
    if (temporary_[i]) {
      caches_[i].reset();
      temporary_[i] = false;
    }
  }
  if (temporary_file_) {
    // The file is removed only after its caches are gone. Resetting the pointer makes the next
    // temporary OpenIndex create a new file.
    temporary_file_->CloseAndDelete();
    temporary_file_.reset();
  }
}

void TIndexFileCache::Trim() {
  // Trimming reaches permanent and temporary caches alike.
  for (auto& cache : caches_) {
    if (cache) cache->Trim();
  }
}

}  // namespace telvora::storage
