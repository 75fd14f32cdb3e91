#pragma once
// TBlobFile: a table's BLOB file: its 512-byte header (scrambled as a whole
// with the data key in an encrypted table) and raw access to the blocks that
// follow it.
//
// Block n (n >= 1) of block size B occupies bytes 512 + (n − 1) × B to
// 512 + n × B − 1. In an encrypted table the 18-byte block header and the
// B − 18 data bytes are each scrambled with the data key, each starting
// again from the key. Block numbers go up to 2,000,000,000 and no block may
// end past byte 4,000,000,000 (VORA_TABLEFULL).
//
// The header image is the authority for the next block number and the free
// chain head. The blocks themselves are cached and interpreted by the BLOB
// code, which attaches its TBlobCacheControl.
//
// Threads: one thread at a time, under the owning table's locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "storage/blob/blob_block_header.h"
#include "storage/blob/blob_file_header.h"
#include "storage/blob_cache/blob_cache_control.h"
#include "storage/files/file_handler.h"
#include "storage/files/table_file_owner.h"
#include "storage/records/data_file_header.h"

namespace telvora::storage {

class TBlobFileCache;
class TBlobFileBlockStore;


class TBlobFile : public TFileHandler {
 public:
  TBlobFile();
  ~TBlobFile() override;

  void set_owner(TTableFileOwner* owner) { owner_ = owner; }
  TTableFileOwner* owner() const { return owner_; }
  void set_table_name(const std::string& name) { table_name_ = name; }
  const std::string& table_name() const { return table_name_; }
  // From the data file header; set before Open or Create.
  void set_encrypted(bool encrypted) { encrypted_ = encrypted; }
  void set_block_size(std::uint16_t size) { block_size_ = size; }
  bool encrypted() const { return encrypted_; }
  std::uint16_t block_size() const { return block_size_; }
  void set_block_cache(TBlobCacheControl* cache) { block_cache_ = cache; }
  TBlobCacheControl* block_cache() const { return block_cache_; }

  // Makes this file's own block cache, sized by the session's BLOB buffer
  // settings, and attaches it; next_blob_key draws the data file header's
  // next BLOB key. Replaces a cache attached before (its blocks are
  // forgotten). VORA_BLOBLIMIT for a block size below 64. REQUIRES: the file is open.
  void AttachBlocks(std::uint32_t blob_buffer_bytes, std::uint32_t blob_buffer_count,
                    std::function<std::int32_t()> next_blob_key);
  // The cache made by AttachBlocks, or null.
  TBlobFileCache* blocks() const { return blocks_.get(); }

  // Opens the file and reads the header (short read: VORA_READERR). A failure
  // leaves the file closed.
  void Open() override;
  // Drops the cached blocks and closes the file.
  void Close() override;
  // Creates the file empty with a new header (version 5, free head 0, next
  // block 1, modified), written by the next header write.
  void Create() override;

  bool RereadHeaderIfChanged();
  void RereadHeader();
  bool WriteHeader(bool force);
  void MarkModified();

  const TBlobFileHeader& Header() const { return header_; }
  TBlobFileHeader& MutableHeader() { return header_; }
  std::int32_t NextBlockNumber() const { return header_.NextBlockNumber(); }
  // Hands out the next block number at the end of the file (header marked
  // modified); VORA_TABLEFULL past the limits, header unchanged.
  std::int32_t TakeNextBlockNumber();
  std::uint64_t BlockPosition(std::int32_t block) const {
    return kBlobFileHeaderSize + std::uint64_t(block - 1) * block_size_;
  }

  // Reads `image.size() / B` consecutive blocks from `first`, unscrambled.
  // REQUIRES: image.size() is a multiple of B. VORA_MEMOCORRUPT for blocks outside 1 to
  // next − 1. Returns the whole blocks read; fewer than asked is VORA_READERR unless
  // allow_short.
  std::size_t ReadBlockImages(std::int32_t first, std::span<std::uint8_t> image, bool allow_short = false);
  // Writes consecutive blocks from `first` in one write, scrambled when
  // encrypted. VORA_MEMOCORRUPT outside 1 to next − 1.
  void WriteBlockImages(std::int32_t first, std::span<const std::uint8_t> image);

  bool WriteModifiedBlocks();
  // Visits every region the next flush would write: the header when forced
  // or modified, each block WriteModifiedBlocks would write.
  void ForEachPendingWrite(bool force_header, const RegionVisitor& visit) const;
  void DropBlocks();
  void TrimBlocks();

 private:
  [[noreturn]] void RaiseTable(std::uint16_t code) const;
  void CheckBlocks(std::int32_t first, std::size_t count) const;
  // Scrambles each block's header and data part on their own.
  void ScrambleBlocks(std::span<std::uint8_t> image) const;

  TTableFileOwner* owner_ = nullptr;
  std::string table_name_;
  bool encrypted_ = false;
  std::uint16_t block_size_ = kDefaultBlobBlockSize;
  TBlobFileHeader header_;
  TBlobCacheControl* block_cache_ = nullptr;
  std::unique_ptr<TBlobFileBlockStore> block_file_;
  std::unique_ptr<TBlobFileCache> blocks_;
};

}  // namespace telvora::storage
