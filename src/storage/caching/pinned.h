#pragma once
// TPinned: one pin of an item a cache hands out (an index page, a record, a
// BLOB block), given back to the cache when the handle goes, so that an
// error thrown between taking and using the item never leaves it pinned (a
// pinned item is never evicted, and a cache full of them only grows).
//
// Move-only: a pin has exactly one holder. Empty (null) when the cache did
// not obtain the item (another writer's change was detected), after a move
// and after Release. Unpin is the cache's own release, called at most once
// per pin.
//
// Not thread-safe: used by the thread that holds the cache's table.

#include <utility>

namespace telvora::storage {

template <typename Cache, typename Item, void (Cache::*Unpin)(Item*)>
class TPinned {
 public:
  TPinned() = default;
  // Takes over one pin of item (may be null) from cache.
  TPinned(Cache& cache, Item* item) : cache_(&cache), item_(item) {}
  TPinned(TPinned&& other) noexcept : cache_(other.cache_), item_(std::exchange(other.item_, nullptr)) {}
  TPinned& operator=(TPinned&& other) noexcept {
    if (this != &other) {
      Release();
      cache_ = other.cache_;
      item_ = std::exchange(other.item_, nullptr);
    }
    return *this;
  }
  TPinned(const TPinned&) = delete;
  TPinned& operator=(const TPinned&) = delete;
  ~TPinned() { Release(); }

  Item* get() const { return item_; }
  Item* operator->() const { return item_; }
  Item& operator*() const { return *item_; }
  explicit operator bool() const { return item_ != nullptr; }

  // Gives the pin back now; the handle is empty afterwards.
  void Release() {
    if (item_ != nullptr) (cache_->*Unpin)(std::exchange(item_, nullptr));
  }

 private:
  Cache* cache_ = nullptr;
  Item* item_ = nullptr;
};

}  // namespace telvora::storage
