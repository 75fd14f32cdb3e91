/*
 * Gives a table's BLOB file its header and its block access on top of the file handler. Open reads
 * the header and Create starts a new one in memory. The header helpers pass the header to the
 * table-file header routines along with this file's encryption flag. Block numbers come from the
 * header's next-block counter, and block reads and writes check their range against it.
 * block_cache_ points either at the cache AttachBlocks makes or at one set from outside.
 */
#include "storage/blob/blob_file.h"

#include <vector>

#include "storage/blob_cache/blob_file_block_store.h"
#include "storage/blob_cache/blob_file_cache.h"
#include "storage/bytes/scrambler.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/errors/storage_errors.h"
#include "storage/table/header_checks.h"
#include "storage/table/table_file_header_cycle.h"

namespace telvora::storage {

TBlobFile::TBlobFile() = default;

TBlobFile::~TBlobFile() { TBlobFile::Close(); }

void TBlobFile::RaiseTable(std::uint16_t code) const {
  // Errors name the table, or the file when no table name was set.
  RaiseTableError(code, table_name_.empty() ? file_name() : table_name_);
}

void TBlobFile::Open() {
  // Opening an open file does nothing, so the header is not read again.
  if (is_open()) return;
  TFileHandler::Open();
  try {
    RereadTableFileHeader(*this, header_, encrypted_);
  } catch (...) {
    // Closing before rethrowing means a failed header read never leaves the handler open.
    TBlobFile::Close();
    throw;
  }
}

void TBlobFile::Close() {
  // Cached blocks are dropped only while the file is still open.
  if (is_open()) DropBlocks();
  if (blocks_ != nullptr) {
    // A cache set from outside stays attached; only a pointer to the owned cache is cleared before
    // that cache is destroyed.
    if (block_cache_ == blocks_.get()) block_cache_ = nullptr;
    blocks_.reset();
    block_file_.reset();
  }
  TFileHandler::Close();
}

void TBlobFile::AttachBlocks(std::uint32_t blob_buffer_bytes, std::uint32_t blob_buffer_count,
                             std::function<std::int32_t()> next_blob_key) {
  // Cleared before the reset so block_cache_ never points at a destroyed cache. The block store is
  // made first because the new cache holds a reference to it.
  if (block_cache_ == blocks_.get()) block_cache_ = nullptr;
  blocks_.reset();
  block_file_ = std::make_unique<TBlobFileBlockStore>(*this, std::move(next_blob_key));
  blocks_ = std::make_unique<TBlobFileCache>(
      *block_file_, TBlobCacheSettings{.blob_buffer_bytes = blob_buffer_bytes, .blob_buffer_count = blob_buffer_count});
  block_cache_ = blocks_.get();
}

void TBlobFile::Create() {
  TFileHandler::Create();
  header_ = TBlobFileHeader::New();
}

bool TBlobFile::RereadHeaderIfChanged() { return RereadTableFileHeaderIfChanged(*this, header_, encrypted_); }

void TBlobFile::RereadHeader() { RereadTableFileHeader(*this, header_, encrypted_); }

bool TBlobFile::WriteHeader(bool force) {
  const auto count_write = [](TBlobFileHeader& header) { header.PrepareWrite(); };
  // count_write raises the change counter by one when the header routine calls it. The owner is
  // told only when the routine reports a write.
  if (!WriteTableFileHeader(*this, header_, force, encrypted_, count_write)) return false;
  if (owner_ != nullptr) owner_->MarkWritten();
  return true;
}

void TBlobFile::MarkModified() {
  header_.MarkModified();
  if (owner_ != nullptr) owner_->MarkWritten();
}

std::int32_t TBlobFile::TakeNextBlockNumber() {
  const std::int32_t block = header_.NextBlockNumber();
  // All checks run before the header changes, so a refused number leaves the next block number
  // untouched. BlockPosition works in 64 bits, so the end test cannot overflow.
  if (block < 1 || block > kMaxBlobBlockNumber || BlockPosition(block) + block_size_ > kMaxBlobFileEnd) {
    RaiseTable(VORA_TABLEFULL);
  }
  header_.SetNextBlockNumber(block + 1);
  return block;
}

void TBlobFile::CheckBlocks(std::int32_t first, std::size_t count) const {
  // Widened to 64 bits so first + count cannot overflow. For example, first 3 and count 2 give
  // last 4, which needs a next block number of at least 5.
  const std::int64_t last = std::int64_t{first} + static_cast<std::int64_t>(count) - 1;
  if (first < 1 || last >= header_.NextBlockNumber()) RaiseTable(VORA_MEMOCORRUPT);
}

void TBlobFile::ScrambleBlocks(std::span<std::uint8_t> image) const {
  // A tail shorter than one block is left as it is.
  for (std::size_t at = 0; at + block_size_ <= image.size(); at += block_size_) {
    Scramble(image.subspan(at, kBlobBlockHeaderSize), kDataKey);
    Scramble(image.subspan(at + kBlobBlockHeaderSize, block_size_ - kBlobBlockHeaderSize), kDataKey);
  }
}

std::size_t TBlobFile::ReadBlockImages(std::int32_t first, std::span<std::uint8_t> image, bool allow_short) {
  const std::size_t count = image.size() / block_size_;
  CheckBlocks(first, count);
  // Only whole blocks count. With B = 512 and 1300 bytes read, whole is 2, and only the first 1024
  // bytes are unscrambled.
  const std::size_t got = ReadAt(BlockPosition(first), image.data(), count * block_size_, allow_short);
  const std::size_t whole = got / block_size_;
  if (encrypted_) ScrambleBlocks(image.first(whole * block_size_));
  return whole;
}

void TBlobFile::WriteBlockImages(std::int32_t first, std::span<const std::uint8_t> image) {
  const std::size_t count = image.size() / block_size_;
  CheckBlocks(first, count);
  // The copy keeps the caller's image plain and drops any bytes past the last whole block.
  std::vector<std::uint8_t> stored(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(count * block_size_));
  if (encrypted_) ScrambleBlocks(stored);
  WriteAt(BlockPosition(first), stored.data(), stored.size());
  if (owner_ != nullptr) owner_->MarkWritten();
}

void TBlobFile::ForEachPendingWrite(bool force_header, const RegionVisitor& visit) const {
  if (force_header || header_.Modified()) visit(0, kBlobFileHeaderSize);
  if (block_cache_ != nullptr) {
    // Each modified block is reported by its file position and a length of B bytes.
    block_cache_->ForEachModifiedBlock([&](std::int32_t block) { visit(BlockPosition(block), block_size_); });
  }
}

// Returns false when no cache is attached.
bool TBlobFile::WriteModifiedBlocks() { return block_cache_ != nullptr && block_cache_->WriteModifiedBlocks(); }

void TBlobFile::DropBlocks() {
  if (block_cache_ != nullptr) block_cache_->DropBlocks();
}

void TBlobFile::TrimBlocks() {
  if (block_cache_ != nullptr) block_cache_->Trim();
}

}  // namespace telvora::storage
