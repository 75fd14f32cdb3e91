/*
 * Adapts one open BLOB file to the block store the cache reads and writes through. Header fields
 * and block I/O go straight to the file. The read check, the make-room rule and the short-read
 * flag come from the file's owning table when one is set; without an owner, reads do no check and
 * eviction may always write.
 */
#include "storage/blob_cache/blob_file_block_store.h"

#include "storage/blob/blob_file.h"

namespace telvora::storage {

const std::string& TBlobFileBlockStore::TableName() const { return file_.table_name(); }

std::uint16_t TBlobFileBlockStore::BlockSize() const { return file_.block_size(); }

std::int32_t TBlobFileBlockStore::NextBlockNumber() const { return file_.Header().NextBlockNumber(); }

void TBlobFileBlockStore::SetNextBlockNumber(std::int32_t block) { file_.MutableHeader().SetNextBlockNumber(block); }

std::int32_t TBlobFileBlockStore::FreeChainHead() const { return file_.Header().FreeChainHead(); }

void TBlobFileBlockStore::SetFreeChainHead(std::int32_t block) { file_.MutableHeader().SetFreeChainHead(block); }

std::int32_t TBlobFileBlockStore::NextBlobKey() { return next_blob_key_(); }

bool TBlobFileBlockStore::DetectChangeBeforeRead() {
  TTableFileOwner* owner = file_.owner();
  // True only with an owner, no strict change detection and a true result from LockForRead; the
  // cache then returns null instead of reading.
  return owner != nullptr && !owner->Settings().StrictChangeDetection && owner->LockForRead();
}

bool TBlobFileBlockStore::MayWriteToMakeRoom() const {
  const TTableFileOwner* owner = file_.owner();
  return owner == nullptr || !owner->TableLocked();
}

std::int32_t TBlobFileBlockStore::ReadBlocks(std::int32_t first, std::int32_t count, std::span<std::uint8_t> images) {
  const TTableFileOwner* owner = file_.owner();
  // The caller's buffer must hold at least count times the block size bytes; the cache clamps the
  // returned count to 0..count.
  const std::size_t bytes = static_cast<std::size_t>(count) * file_.block_size();
  return static_cast<std::int32_t>(
      file_.ReadBlockImages(first, images.first(bytes), owner != nullptr && owner->ShortReadAllowed()));
}

void TBlobFileBlockStore::WriteBlocks(std::int32_t first, std::int32_t count, std::span<const std::uint8_t> images) {
  file_.WriteBlockImages(first, images.first(static_cast<std::size_t>(count) * file_.block_size()));
}

}  // namespace telvora::storage
