// A BLOB file's blocks as the disk would hand them over, read as the chain of
// one value and then freed (repairing foreign keys) as a delete would. The
// first bytes choose the block size, the value's first block and key and the
// free chain's head; the rest is the blocks, the last one zero-filled.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "storage/blob/blob_value_chain.h"
#include "storage/blob_cache/blob_block_store.h"
#include "storage/blob_cache/blob_file_cache.h"
#include "storage/errors/engine_error.h"

namespace telvora::fuzz {
namespace {

// The seven leading bytes: byte 0 picks the block size, byte 1 the value's first block, bytes 2 to
// 5 the key and byte 6 the free chain's head.
constexpr std::size_t kParameterBytes = 7;
constexpr std::uint16_t kBlockSizeStep = 64;  // the smallest block size, and the step
constexpr int kBlockSizeSteps = 16;           // 64 .. 1,024

class MemoryBlocks final : public storage::TBlobBlockStore {
 public:
  MemoryBlocks(std::uint16_t block_size, std::vector<std::uint8_t> blocks, std::int32_t free_head)
      : block_size_(block_size), bytes_(std::move(blocks)), free_head_(free_head) {
    // Blocks are numbered from 1, so the next free number is one past the count of whole blocks;
    // 192 bytes at block size 64 hold blocks 1 to 3 and give 4. The division is exact because the
    // caller pads the bytes to whole blocks.
    next_block_ = static_cast<std::int32_t>(bytes_.size() / block_size_) + 1;
  }
  const std::string& TableName() const override { return name_; }
  std::uint16_t BlockSize() const override { return block_size_; }
  std::int32_t NextBlockNumber() const override { return next_block_; }
  void SetNextBlockNumber(std::int32_t block) override { next_block_ = block; }
  std::int32_t FreeChainHead() const override { return free_head_; }
  void SetFreeChainHead(std::int32_t block) override { free_head_ = block; }
  // Keys handed out start at 1001 and rise by one on each call.
  std::int32_t NextBlobKey() override { return ++last_key_; }
  bool DetectChangeBeforeRead() override { return false; }
  bool MayWriteToMakeRoom() const override { return true; }
  // Block n starts at byte (n - 1) * block size, so block 2 at size 64 starts at byte 64. Copying
  // stops at the first block that does not lie wholly inside the bytes, and the count copied so
  // far is returned, so a read running past the end comes back short instead of throwing.
  std::int32_t ReadBlocks(std::int32_t first, std::int32_t count, std::span<std::uint8_t> images) override {
    std::int32_t got = 0;
    for (; got < count; ++got) {
      const std::size_t at = static_cast<std::size_t>(first - 1 + got) * block_size_;
      if (at + block_size_ > bytes_.size()) break;
      std::memcpy(images.data() + static_cast<std::size_t>(got) * block_size_, bytes_.data() + at, block_size_);
    }
    return got;
  }
  // A write beyond the end grows the bytes first, zero-filling any gap between the old end and the
  // written blocks, so later reads of those blocks succeed.
  void WriteBlocks(std::int32_t first, std::int32_t count, std::span<const std::uint8_t> images) override {
    const std::size_t at = static_cast<std::size_t>(first - 1) * block_size_;
    const std::size_t length = static_cast<std::size_t>(count) * block_size_;
    if (images.size() < length) FuzzCheckFailed("blob_chain", "a write shorter than its blocks");
    if (bytes_.size() < at + length) bytes_.resize(at + length);
    std::memcpy(bytes_.data() + at, images.data(), length);
  }

 private:
  std::string name_ = "Fuzz";
  std::uint16_t block_size_;
  std::vector<std::uint8_t> bytes_;
  std::int32_t next_block_ = 1;
  std::int32_t free_head_;
  std::int32_t last_key_ = 1000;
};

// Reads four bytes little-endian: 01 00 00 00 gives 1, and 00 00 00 80 gives the most negative
// value.
std::int32_t Int32At(const std::uint8_t* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | p[i];
  return static_cast<std::int32_t>(value);
}

}  // namespace

int FuzzBlobChain(const std::uint8_t* data, std::size_t size) {
  if (size < kParameterBytes) return 0;
  // 64 * (1 + byte % 16): byte 0 gives 64, byte 15 gives 1,024 and byte 16 wraps back to 64.
  const auto block_size = static_cast<std::uint16_t>(kBlockSizeStep * (1 + data[0] % kBlockSizeSteps));
  // Block numbers 0 to 15; 0 is reachable, and the read below must then return no bytes.
  const std::int32_t first_block = data[1] % 16;
  const std::int32_t blob_key = Int32At(data + 2);
  const std::int32_t free_head = data[6] % 16;
  std::vector<std::uint8_t> blocks(data + kParameterBytes, data + size);
  // Rounds up to whole blocks: 100 bytes at block size 64 become 128, the last 28 of them zero. No
  // block bytes stay no blocks.
  blocks.resize((blocks.size() + block_size - 1) / block_size * block_size, 0);

  MemoryBlocks file(block_size, std::move(blocks), free_head);
  // The read and the free share this cache, so the free sees what the read left cached.
  storage::TBlobFileCache cache(file, storage::TBlobCacheSettings{});
  try {
    // Engine errors from a malformed chain are expected and swallowed; any other exception escapes
    // and is reported.
    const std::vector<std::uint8_t> value = storage::ReadBlobChain(cache, first_block, blob_key);
    if (first_block == 0 && !value.empty()) FuzzCheckFailed("blob_chain", "a value read without a first block");
  } catch (const storage::EVoraEngineError&) {
  }
  try {
    // The free runs even when the read threw, with repair on, over whatever the cache holds.
    storage::FreeBlobChain(cache, first_block, blob_key, /*repair=*/true);
  } catch (const storage::EVoraEngineError&) {
  }
  return 0;
}

}  // namespace telvora::fuzz
