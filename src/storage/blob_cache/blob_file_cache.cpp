/*
 * Keeps the blocks of one BLOB file in memory, reads them from the block store in runs and writes
 * modified ones back in runs of consecutive numbers. Each cached block is owned by sorted_, kept
 * ascending by number for binary search, and linked into the head_/tail_ recency list through
 * newer_/older_; Insert and Remove change both together. Block objects move between sorted_, the
 * spare stack and detached_, which holds blocks still pinned when the cache was dropped. Eviction
 * takes the oldest clean unpinned block from the tail, may flush first, and otherwise grows the
 * capacity.
 */
#include "storage/blob_cache/blob_file_cache.h"

#include <algorithm>
#include <cstring>

#include "storage/errors/storage_errors.h"
#include "storage/records/data_file_header.h"

namespace telvora::storage {

namespace {

std::size_t InitialCapacity(const TBlobCacheSettings& settings, std::uint16_t block_size) {
  // Example: 32,768 bytes and 512-byte blocks give 64, below the count of 8,192. A block larger
  // than the byte budget gives 0, so every new block must evict or grow the capacity.
  const std::size_t by_bytes = settings.blob_buffer_bytes / block_size;
  return std::min<std::size_t>(by_bytes, settings.blob_buffer_count);
}

}  // namespace

TBlobFileCache::TBlobFileCache(TBlobBlockStore& file, const TBlobCacheSettings& settings)
    : file_(file),
      block_size_(file.BlockSize()),
      data_size_(BlobBlockDataSize(file.BlockSize())),
      base_capacity_(0),
      capacity_(0),
      stack_(BlobBlockDataSize(file.BlockSize())) {
  if (block_size_ < kMinBlobBlockSize) RaiseTableError(kBlobLimit, file_.TableName());
  base_capacity_ = InitialCapacity(settings, block_size_);
  capacity_ = base_capacity_;
}

TBlobFileCache::~TBlobFileCache() = default;

const TBlock* TBlobFileCache::Peek(std::int32_t n) const {
  const auto it = SortedPosition(n);
  return it != sorted_.end() && (*it)->number_ == n ? it->get() : nullptr;
}

std::vector<std::int32_t> TBlobFileCache::RecencyOrder() const {
  std::vector<std::int32_t> order;
  for (const TBlock* block = head_; block != nullptr; block = block->older_) order.push_back(block->number_);
  return order;
}

TBlock* TBlobFileCache::GetBlock(std::int32_t n, std::int32_t wanted) {
  // Checked before the cache is searched, so even a cached block is refused outside 1..next block
  // number - 1.
  if (n < 1 || n >= file_.NextBlockNumber()) RaiseCorrupt();
  if (TBlock* cached = Lookup(n)) {
    ++cached->pin_count_;
    return cached;
  }
  // On true nothing is read or pinned and the caller gets null.
  if (file_.DetectChangeBeforeRead()) return nullptr;

  // The header may have been re-read by the change detection above.
  const std::int32_t next = file_.NextBlockNumber();
  if (n >= next) RaiseCorrupt();
  // Example: B = 512 gives 32 by bytes; with wanted 5, next 100 and n 98 the count is min(32, 5,
  // 2) = 2. A wanted of 0 or less counts as 1.
  const std::int64_t by_bytes = std::max<std::int64_t>(1, kReadAheadBytes / block_size_);
  const std::int64_t count =
      std::min({by_bytes, std::int64_t{std::max(wanted, 1)}, std::int64_t{next} - n});
  const auto k = static_cast<std::int32_t>(count);
  read_buffer_.resize(static_cast<std::size_t>(k) * block_size_);
  // Clamped into 0..k, so a short read loads only the blocks that arrived and a negative result
  // counts as none.
  const std::int32_t got = std::clamp(file_.ReadBlocks(n, k, read_buffer_), 0, k);
  if (got < 1) RaiseCorrupt();

  // Block n comes in first and is pinned at once, so that taking objects
  // for the rest of the run can never evict it.
  TBlock* wanted_block = LoadFromImage(n, std::span(read_buffer_).first(block_size_));
  ++wanted_block->pin_count_;
  // Loading the rest may evict or flush and so throw; the pin on block n is dropped before
  // rethrowing, leaving it cached.
  try {
    for (std::int32_t i = 1; i < got; ++i) {
      const auto offset = static_cast<std::size_t>(i) * block_size_;
      LoadFromImage(n + i, std::span(read_buffer_).subspan(offset, block_size_));
    }
  } catch (...) {
    ReleaseBlock(wanted_block);
    throw;
  }
  // Each later block was linked at the head, so block n is moved back in front as the most
  // recently used.
  MoveToHead(wanted_block);
  return wanted_block;
}

void TBlobFileCache::ReleaseBlock(TBlock* block) {
  if (block == nullptr) return;
  if (block->pin_count_ > 0) --block->pin_count_;
  // A detached block is no longer in sorted_; its last release hands its object to the spare
  // stack.
  if (block->detached_ && block->pin_count_ == 0) {
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [block](const std::unique_ptr<TBlock>& held) { return held.get() == block; });
    if (it != detached_.end()) {
      std::unique_ptr<TBlock> owned = std::move(*it);
      detached_.erase(it);
      owned->detached_ = false;
      stack_.Push(std::move(owned));
    }
  }
}

TBlock* TBlobFileCache::NewBlock() {
  const std::int32_t head = file_.FreeChainHead();
  if (head != 0) {
    TBlock* block = GetBlock(head);
    // The caller holds the write lock, so change detection cannot fire; if
    // it does, nothing the cache held can be trusted.
    if (block == nullptr) RaiseCorrupt();
    // A count above 1 means another holder; the pin just taken is released before raising.
    if (block->pin_count_ > 1) {
      ReleaseBlock(block);
      RaiseCorrupt();
    }
    // The link is read before Clear zeroes the header.
    file_.SetFreeChainHead(block->Next());
    block->Clear();
    return block;
  }

  const std::int32_t n = file_.NextBlockNumber();
  // Nothing has changed yet: the next block number advances only after the insert succeeds.
  if (!BlobBlockWithinLimits(n, block_size_)) RaiseTableError(VORA_TABLEFULL, file_.TableName());
  // Checked before TakeBlockObject, so nothing is evicted for an insert that would fail.
  if (Peek(n) != nullptr) RaiseCorrupt();
  TBlock* block = Insert(TakeBlockObject(), n);
  block->Clear();
  block->pin_count_ = 1;
  file_.SetNextBlockNumber(n + 1);
  return block;
}

void TBlobFileCache::FreeBlock(TBlock& block) {
  const std::int32_t head = file_.FreeChainHead();
  // Pushing the head again would set its next link to itself and loop the chain.
  if (head == block.number_) RaiseCorrupt();
  block.SetNext(head);
  file_.SetFreeChainHead(block.number_);
}

std::size_t TBlobFileCache::ReadData(const TBlock& block, std::size_t offset, std::size_t count,
                                  std::span<std::uint8_t> destination) const {
  // Written as a subtraction so offset + count cannot overflow. Example: 46 data bytes, offset 40,
  // count 10 fails since 10 > 6.
  if (offset > data_size_ || count > data_size_ - offset) RaiseTableError(VORA_INVALIDBLOBLEN, file_.TableName());
  // A damaged used count is capped at the data size. Example: used 30, offset 20, count 50 copies
  // 10 bytes.
  const std::size_t used = std::min<std::size_t>(block.UsedBytes(), data_size_);
  if (offset >= used) return 0;
  const std::size_t copied = std::min({count, used - offset, destination.size()});
  if (copied == 0) return 0;
  std::memcpy(destination.data(), block.Data().data() + offset, copied);
  return copied;
}

void TBlobFileCache::WriteData(TBlock& block, std::size_t offset, std::span<const std::uint8_t> source) {
  if (offset > data_size_ || source.size() > data_size_ - offset) {
    RaiseTableError(VORA_INVALIDBLOBLEN, file_.TableName());
  }
  std::span<std::uint8_t> data = block.MutableData();
  if (!source.empty()) std::memcpy(data.data() + offset, source.data(), source.size());
  // The sum is at most the data size, below 65,536, so the cast keeps it; writing less at the end
  // shrinks the used count.
  block.SetUsedBytes(static_cast<std::uint16_t>(offset + source.size()));
}

void TBlobFileCache::ForEachModifiedBlock(const std::function<void(std::int32_t block)>& visit) const {
  for (const auto& block : sorted_) {
    if (block->modified_ && block->pin_count_ == 0) visit(block->number_);
  }
}

bool TBlobFileCache::WriteModifiedBlocks() {
  bool wrote = false;
  std::size_t i = 0;
  // Example: modified unpinned blocks 3, 4, 5 and 7 make two writes, three blocks from 3 and one
  // from 7.
  while (i < sorted_.size()) {
    const TBlock& first = *sorted_[i];
    if (!first.modified_ || first.pin_count_ > 0) {
      ++i;
      continue;
    }
    // A run: consecutive numbers, every block modified and unpinned.
    std::size_t end = i + 1;
    while (end < sorted_.size() && sorted_[end]->modified_ && sorted_[end]->pin_count_ == 0 &&
           sorted_[end]->number_ == sorted_[end - 1]->number_ + 1) {
      ++end;
    }
    const auto count = static_cast<std::int32_t>(end - i);
    write_buffer_.assign(static_cast<std::size_t>(count) * block_size_, 0);
    for (std::size_t j = i; j < end; ++j) {
      sorted_[j]->PackImage(std::span(write_buffer_).subspan((j - i) * block_size_, block_size_));
    }
    file_.WriteBlocks(first.number_, count, write_buffer_);
    // Cleared only after WriteBlocks returns, so a throwing write leaves the whole run modified.
    for (std::size_t j = i; j < end; ++j) sorted_[j]->modified_ = false;
    wrote = true;
    i = end;
  }
  return wrote;
}

void TBlobFileCache::DropBlocks() {
  for (std::unique_ptr<TBlock>& block : sorted_) {
    block->newer_ = nullptr;
    block->older_ = nullptr;
    // Modified contents are discarded unwritten; pinned blocks stay valid for their holders in
    // detached_.
    if (block->pin_count_ > 0) {
      block->detached_ = true;
      detached_.push_back(std::move(block));
    } else {
      stack_.Push(std::move(block));
    }
  }
  sorted_.clear();
  head_ = nullptr;
  tail_ = nullptr;
}

void TBlobFileCache::Trim() {
  // Growth made room for blocks that could not be written (a transaction,
  // everything pinned); once they can go, the cache returns to its size.
  while (sorted_.size() > base_capacity_) {
    TBlock* victim = FindVictim();
    if (victim == nullptr) break;
    stack_.Push(Remove(victim));
  }
  // When no victim was found, the capacity stays at the count still held.
  capacity_ = std::max(base_capacity_, sorted_.size());
}

TBlock* TBlobFileCache::Lookup(std::int32_t n) {
  TBlock* block = head_;
  for (int i = 0; i < kRecentBlocksTried && block != nullptr; ++i, block = block->older_) {
    if (block->number_ == n) {
      MoveToHead(block);
      return block;
    }
  }
  const auto it = SortedPosition(n);
  if (it == sorted_.end() || (*it)->number_ != n) return nullptr;
  MoveToHead(it->get());
  return it->get();
}

std::vector<std::unique_ptr<TBlock>>::iterator TBlobFileCache::SortedPosition(std::int32_t n) {
  // Correct only because Insert adds each block at this same position, keeping sorted_ ascending.
  return std::lower_bound(sorted_.begin(), sorted_.end(), n,
                          [](const std::unique_ptr<TBlock>& block, std::int32_t number) {
                            return block->number_ < number;
                          });
}

std::vector<std::unique_ptr<TBlock>>::const_iterator TBlobFileCache::SortedPosition(std::int32_t n) const {
  return std::lower_bound(sorted_.begin(), sorted_.end(), n,
                          [](const std::unique_ptr<TBlock>& block, std::int32_t number) {
                            return block->number_ < number;
                          });
}

TBlock* TBlobFileCache::LoadFromImage(std::int32_t number, std::span<const std::uint8_t> image) {
  const auto it = SortedPosition(number);
  if (it != sorted_.end() && (*it)->number_ == number) {
    TBlock* cached = it->get();
    // Modified contents are newer than the disk and pinned ones are in use, so only clean unpinned
    // blocks are refreshed.
    if (!cached->modified_ && cached->pin_count_ == 0) cached->LoadImage(image);
    return cached;
  }
  TBlock* block = Insert(TakeBlockObject(), number);
  block->LoadImage(image);
  return block;
}

std::unique_ptr<TBlock> TBlobFileCache::TakeBlockObject() {
  if (sorted_.size() < capacity_) return stack_.Pop();
  if (TBlock* victim = FindVictim()) return Remove(victim);
  // Growing lets later takes skip eviction until the cache fills again; Trim shrinks it back.
  capacity_ += kCapacityGrowth;
  return stack_.Pop();
}

TBlock* TBlobFileCache::FindVictim() {
  TBlock* victim = FindCleanUnpinned();
  // Flushing makes blocks clean, so a second scan can succeed; while the table is locked, modified
  // blocks stay in memory.
  if (victim == nullptr && file_.MayWriteToMakeRoom() && WriteModifiedBlocks()) victim = FindCleanUnpinned();
  return victim;
}

TBlock* TBlobFileCache::FindCleanUnpinned() const {
  for (TBlock* block = tail_; block != nullptr; block = block->newer_) {
    if (!block->modified_ && block->pin_count_ == 0) return block;
  }
  return nullptr;
}

std::unique_ptr<TBlock> TBlobFileCache::Remove(TBlock* block) {
  const auto it = SortedPosition(block->number_);
  if (it == sorted_.end() || it->get() != block) RaiseCorrupt();
  Unlink(block);
  std::unique_ptr<TBlock> owned = std::move(*it);
  sorted_.erase(it);
  return owned;
}

TBlock* TBlobFileCache::Insert(std::unique_ptr<TBlock> block, std::int32_t number) {
  const auto it = SortedPosition(number);
  if (it != sorted_.end() && (*it)->number_ == number) {
    // The refused object goes back to the spare stack for reuse.
    stack_.Push(std::move(block));
    RaiseCorrupt();
  }
  // Clears state from the object's previous use; contents are left for the caller to load or
  // clear.
  block->number_ = number;
  block->modified_ = false;
  block->pin_count_ = 0;
  block->detached_ = false;
  block->newer_ = nullptr;
  block->older_ = nullptr;
  TBlock* raw = block.get();
  sorted_.insert(it, std::move(block));
  LinkAtHead(raw);
  return raw;
}

void TBlobFileCache::LinkAtHead(TBlock* block) {
  block->newer_ = nullptr;
  block->older_ = head_;
  if (head_ != nullptr) head_->newer_ = block;
  head_ = block;
  if (tail_ == nullptr) tail_ = block;
}

void TBlobFileCache::Unlink(TBlock* block) {
  if (block->newer_ != nullptr) block->newer_->older_ = block->older_;
  else head_ = block->older_;
  if (block->older_ != nullptr) block->older_->newer_ = block->newer_;
  else tail_ = block->newer_;
  block->newer_ = nullptr;
  block->older_ = nullptr;
}

void TBlobFileCache::MoveToHead(TBlock* block) {
  if (head_ == block) return;
  Unlink(block);
  LinkAtHead(block);
}

void TBlobFileCache::RaiseCorrupt() const { RaiseTableError(VORA_MEMOCORRUPT, file_.TableName()); }

}  // namespace telvora::storage
