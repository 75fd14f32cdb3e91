// Open BLOB values: reading at offsets across block boundaries, changing
// them in memory, posting them under a new key, stale readers, and the
// limit of open values per cursor.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "storage/blob/blob_buffer.h"
#include "storage/blob/blob_buffer_list.h"
#include "storage/blob/blob_value_chain.h"
#include "storage/blob_cache/blob_file_cache.h"
#include "support/storage/memory_blob_block_store.h"
#include "support/storage/storage_error_code.h"

namespace telvora::storage {
namespace {

using test::ErrorCodeOf;
using test::TMemoryBlobBlockStore;

// The field and record a buffer is bound to; Post must be given the same record, as
// PostingForAnotherRecordIsCorrupt shows.
constexpr std::uint16_t kField = 3;
constexpr std::int32_t kRecord = 12;

// The i / 256 term shifts each run of 256 bytes, so the pattern does not repeat: byte 0 is 0 but
// byte 256 is (1792 + 1) mod 256 = 1.
std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

class BlobBufferTest : public ::testing::Test {
 protected:
  // A value of `length` counting bytes posted through a buffer; returns the
  // buffer (first block and key as the record would hold them).
  TBlobBuffer PostNew(std::size_t length) {
    // First block 0 and key 0 describe a record that has no value yet.
    TBlobBuffer buffer(kField, kRecord, 0, 0);
    buffer.Write(0, Counting(length));
    buffer.Post(blocks_, kRecord);
    blocks_.WriteModifiedBlocks();
    return buffer;
  }

  // 512-byte blocks hold 494 value bytes each after the 18-byte block header, so 1000 bytes take
  // blocks of 494, 494 and 12.
  TMemoryBlobBlockStore file_{512};
  TBlobFileCache blocks_{file_, {}};
};

TEST_F(BlobBufferTest, ReadsAtOffsetsCrossBlockBoundaries) {
  const TBlobBuffer posted = PostNew(1000);
  // A separate cache starts empty, so Load has to fetch every block from the store.
  TBlobFileCache cold(file_, {});
  TBlobBuffer reader(kField, kRecord, posted.FirstBlock(), posted.BlobKey());
  reader.Load(cold);
  ASSERT_EQ(reader.Length(), 1000u);

  struct Case {
    std::size_t offset;
    std::size_t count;
    std::size_t copied;
  };
  // Offset 995 leaves only 5 of the 10 bytes asked for; offsets at or past 1000 copy nothing.
  const Case cases[] = {
      {0, 10, 10},     {490, 10, 10},  // across the end of block 1 (494)
      {493, 2, 2},     {980, 15, 15},  // across the end of block 2 (988)
      {0, 1000, 1000}, {995, 10, 5},   // the value ends first
      {1000, 5, 0},    {2000, 5, 0},
  };
  const std::vector<std::uint8_t> expected = Counting(1000);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.count, 0xEE);
    EXPECT_EQ(reader.Read(c.offset, c.count, out), c.copied) << c.offset;
    for (std::size_t i = 0; i < c.copied; ++i) ASSERT_EQ(out[i], expected[c.offset + i]) << c.offset << "+" << i;
  }
}

TEST_F(BlobBufferTest, WritesGrowTheValueWithZerosAndTruncateCutsIt) {
  TBlobBuffer buffer(kField, kRecord, 0, 0);
  EXPECT_FALSE(buffer.Modified());
  // Writing at offset 4 into an empty value fills offsets 0 to 3 with zeros first.
  buffer.Write(4, std::vector<std::uint8_t>{9, 9});
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.Value().begin(), buffer.Value().end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 9, 9}));
  EXPECT_TRUE(buffer.Modified());
  buffer.Truncate(5);
  EXPECT_EQ(buffer.Length(), 5u);
  // Growing by Truncate zero-fills too: offsets 5 to 7 are new, and 6 is checked.
  buffer.Truncate(8);
  EXPECT_EQ(buffer.Value()[6], 0);
}

TEST_F(BlobBufferTest, TruncatingToTheSameLengthIsNoChange) {
  TBlobBuffer buffer(kField, kRecord, 0, 0);
  buffer.Truncate(0);
  EXPECT_FALSE(buffer.Modified());
}

TEST_F(BlobBufferTest, EachPostGivesTheValueANewKeyStampedOnEveryBlock) {
  TBlobBuffer buffer = PostNew(1000);
  const std::int32_t first_key = buffer.BlobKey();
  // The store's last key starts at 0, as PostingForAnotherRecordIsCorrupt checks, so the first
  // post takes key 1 and records it in the data header.
  EXPECT_EQ(first_key, 1);
  EXPECT_EQ(file_.DataHeader().LastBlobKey(), 1);

  buffer.Write(0, std::vector<std::uint8_t>{42});
  // A one-byte change still makes the post restamp all three blocks of the 1000-byte chain with
  // the next key, 2.
  buffer.Post(blocks_, kRecord);
  blocks_.WriteModifiedBlocks();
  EXPECT_EQ(buffer.BlobKey(), 2);
  EXPECT_FALSE(buffer.Modified());
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_EQ(file_.StoredHeader(n).blob_key, 2) << n;

  // An unchanged value is not written again and keeps its key.
  file_.writes.clear();
  buffer.Post(blocks_, kRecord);
  EXPECT_EQ(buffer.BlobKey(), 2);
  EXPECT_FALSE(blocks_.WriteModifiedBlocks());
}

TEST_F(BlobBufferTest, KeysWrapFromTheLargestValueToOne) {
  // 2147483647 is the largest int32, so the next key wraps to 1.
  file_.DataHeader().SetLastBlobKey(2147483647);
  const TBlobBuffer buffer = PostNew(10);
  EXPECT_EQ(buffer.BlobKey(), 1);
}

TEST_F(BlobBufferTest, StaleReaderOfAChangedValueGets8708) {
  const TBlobBuffer original = PostNew(1000);
  // A second program read the record: it holds the first block and key.
  const std::int32_t seen_first = original.FirstBlock();
  const std::int32_t seen_key = original.BlobKey();

  TBlobBuffer writer(kField, kRecord, seen_first, seen_key);
  writer.Load(blocks_);
  writer.Write(500, std::vector<std::uint8_t>{1, 2, 3});
  writer.Post(blocks_, kRecord);
  blocks_.WriteModifiedBlocks();
  // The rewrite keeps the chain but stamps a new key, which is what turns away the stale reader
  // below.
  EXPECT_EQ(writer.FirstBlock(), seen_first);  // same chain, new key

  TBlobFileCache other_program(file_, {});
  TBlobBuffer stale(kField, kRecord, seen_first, seen_key);
  // The blocks now carry key 2, not the key 1 this reader holds.
  EXPECT_EQ(ErrorCodeOf([&] { stale.Load(other_program); }), VORA_KEYORRECDELETED);
  TBlobBuffer current(kField, kRecord, writer.FirstBlock(), writer.BlobKey());
  current.Load(other_program);
  EXPECT_EQ(std::vector<std::uint8_t>(current.Value().begin(), current.Value().end()),
            std::vector<std::uint8_t>(writer.Value().begin(), writer.Value().end()));
}

TEST_F(BlobBufferTest, EmptiedValueFreesItsChainAndLeavesTheFieldEmpty) {
  TBlobBuffer buffer = PostNew(1000);
  buffer.Truncate(0);
  // Emptying frees the 3-block chain in chain order, so block 3, freed last, heads the free chain.
  buffer.Post(blocks_, kRecord);
  EXPECT_EQ(buffer.FirstBlock(), 0);
  EXPECT_EQ(file_.FreeChainHead(), 3);
  // A stale reader of the old chain meets the freeing key.
  blocks_.WriteModifiedBlocks();
  TBlobFileCache other_program(file_, {});
  // Block 1 and key 1 are what the record held before the value was emptied.
  TBlobBuffer stale(kField, kRecord, 1, 1);
  EXPECT_EQ(ErrorCodeOf([&] { stale.Load(other_program); }), VORA_KEYORRECDELETED);
}

TEST_F(BlobBufferTest, PostingForAnotherRecordIsCorrupt) {
  TBlobBuffer buffer(kField, kRecord, 0, 0);
  buffer.Write(0, std::vector<std::uint8_t>{1});
  // The buffer was made for kRecord; posting for another record fails before any block is taken or
  // key used, as the unchanged counters show.
  EXPECT_EQ(ErrorCodeOf([&] { buffer.Post(blocks_, kRecord + 1); }), VORA_MEMOCORRUPT);
  EXPECT_EQ(file_.NextBlockNumber(), 1);
  EXPECT_EQ(file_.DataHeader().LastBlobKey(), 0);
}

TEST_F(BlobBufferTest, OpenCountNeverGoesBelowZero) {
  TBlobBuffer buffer(kField, kRecord, 0, 0);
  buffer.AddOpen();
  // The third call finds the count already at zero and leaves it there.
  EXPECT_EQ(buffer.ReleaseOpen(), 1);
  EXPECT_EQ(buffer.ReleaseOpen(), 0);
  EXPECT_EQ(buffer.ReleaseOpen(), 0);
}

TEST(BlobBufferListTest, HoldsAtMost128OpenValuesWithDistinctNegativeHandles) {
  TBlobBufferList list("Contacts");
  std::set<std::int32_t> handles;
  for (std::size_t i = 0; i < TBlobBufferList::kMaxOpenBlobs; ++i) {
    const std::int32_t handle =
        list.Add(std::make_unique<TBlobBuffer>(static_cast<std::uint16_t>(i + 1), 1, 0, 0));
    EXPECT_LT(handle, 0);
    handles.insert(handle);
  }
  EXPECT_EQ(handles.size(), 128u);
  // The 129th value is refused and the list keeps its 128.
  EXPECT_EQ(ErrorCodeOf([&] { list.Add(std::make_unique<TBlobBuffer>(200, 1, 0, 0)); }), VORA_OPENBLOBLIMIT);
  EXPECT_EQ(list.Count(), 128u);

  const std::int32_t freed = *handles.begin();
  list.Remove(freed);
  EXPECT_EQ(list.Find(freed), nullptr);
  // Removing one frees a slot, so a new value fits again.
  const std::int32_t again = list.Add(std::make_unique<TBlobBuffer>(201, 1, 0, 0));
  EXPECT_EQ(list.Find(again)->FieldNumber(), 201);
  for (std::int32_t handle : list.Handles()) EXPECT_LT(handle, 0);
}

}  // namespace
}  // namespace telvora::storage
