/*
 * Checks the 4,096-byte index file header image byte by byte: the fixed fields, the 120-byte
 * descriptor slots that start at offset 14, the counters near the end, the modified marker and the
 * change counter. Each test starts from TIndexFileHeader::New(), and most call ClearModified()
 * first so that Modified() afterwards reflects only the step under test. The last test shows that
 * ImageForFile scrambles an encrypted file's image and that FromFileImage undoes it.
 */
#include "storage/index/index_file_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace telvora::storage {
namespace {

// Writes a name the way a descriptor slot stores it: one length byte, then the characters with no
// terminator. The name must be under 256 characters and fit in the slot.
void PutName(std::array<std::uint8_t, 4096>& image, std::size_t offset, const std::string& name) {
  image[offset] = static_cast<std::uint8_t>(name.size());
  std::memcpy(image.data() + offset + 1, name.data(), name.size());
}

TEST(IndexFileHeaderTest, NewHeaderBytesMatchTheOffsetTable) {
  std::array<std::uint8_t, 4096> expected{};
  expected[8] = 5;                       // version
  expected[9] = 1;                       // next page number 1
  // New() fills only slots 31 and 32, named "Sys Deleted" and "Sys Text"; 68 is also the size
  // TextIndexKey produces.
  const std::size_t slot31 = 14 + 120 * 31;
  PutName(expected, slot31, "Sys Deleted");
  expected[slot31 + 31] = 5;             // key length 5, compression 0
  const std::size_t slot32 = 14 + 120 * 32;
  PutName(expected, slot32, "Sys Text");
  expected[slot32 + 31] = 68;            // key length 68
  expected[slot32 + 36] = 3;             // compression 3
  expected[3979] = 1;                    // modified marker

  const TIndexFileHeader header = TIndexFileHeader::New();
  ASSERT_EQ(header.Image().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(header.Image()[i], expected[i]) << "offset " << i;
  // Slot 32 ends at 14 + 120 × 33 = 3,974, the offset of the active record count, so the slots
  // take all the space before the counters.
  EXPECT_EQ(slot32 + 120, 3974u) << "the descriptor slots end where the active count starts";
}

TEST(IndexFileHeaderTest, DescriptorSlotsRoundTripThroughTheirOffsets) {
  TIndexFileHeader header = TIndexFileHeader::New();
  header.ClearModified();
  TIndexDescriptor descriptor;
  descriptor.SetName("ByFamily");
  descriptor.SetKeyLength(298);
  descriptor.SetCaseInsensitive(true);
  descriptor.SetCompression(KeyCompression::Leading);
  descriptor.SetKeyFieldCount(2);
  descriptor.SetKeyFieldNumber(0, 2);
  descriptor.SetKeyFieldNumber(1, 1025);
  descriptor.SetKeyFieldDescending(1, true);
  descriptor.SetRootPage(0x01020304);
  descriptor.SetFreeChainHead(7);
  header.SetDescriptor(3, descriptor);
  EXPECT_TRUE(header.Modified());

  const auto image = header.Image();
  // Offsets within slot 3 checked below: +0 name length; +31 key length as two little-endian bytes
  // (298 = 0x012A gives 2A 01); +34 the case-insensitive flag; +36 compression (Leading is 1); +37
  // key field count; +38 onward one descending flag per key field; +54 onward two-byte field
  // numbers; +86 to +89 root page, little-endian; +90 free-chain head.
  const std::size_t base = 14 + 120 * 3;
  EXPECT_EQ(image[base], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + base + 1), 8), "ByFamily");
  EXPECT_EQ(image[base + 31], 298 & 0xFF);
  EXPECT_EQ(image[base + 32], 298 >> 8);
  EXPECT_EQ(image[base + 34], 1);
  EXPECT_EQ(image[base + 36], 1);
  EXPECT_EQ(image[base + 37], 2);
  EXPECT_EQ(image[base + 38 + 1], 1);
  EXPECT_EQ(image[base + 54], 2);
  EXPECT_EQ(image[base + 56], 1025 & 0xFF);
  EXPECT_EQ(image[base + 57], 1025 >> 8);
  EXPECT_EQ(image[base + 86], 0x04);
  EXPECT_EQ(image[base + 89], 0x01);
  EXPECT_EQ(image[base + 90], 7);
  EXPECT_EQ(header.Descriptor(3), descriptor);
}

TEST(IndexFileHeaderTest, PrimaryUnavailableClearsThePrimaryButKeepsFreeChainAndOffset96) {
  TIndexFileHeader header = TIndexFileHeader::New();
  TIndexDescriptor primary;
  primary.SetKeyLength(22);
  primary.SetUnique(true);
  primary.SetDescending(true);
  primary.SetCaseInsensitive(true);
  primary.SetCompression(KeyCompression::Both);
  primary.SetKeyFieldCount(1);
  primary.SetKeyFieldNumber(0, 1);
  primary.SetKeyFieldDescending(0, true);
  primary.SetRootPage(4);
  primary.SetFreeChainHead(9);
  primary.SetDataPage(11);
  primary.SetNoSubtreeCounts(true);
  header.SetDescriptor(kPrimaryIndexSlot, primary);
  header.ClearModified();

  // Switching the flag on keeps only the free-chain head and the data page of the primary
  // descriptor and zeroes the rest. Switching it off sets the marker again but restores nothing.
  header.SetPrimaryIndexUnavailable(true);

  TIndexDescriptor expected;
  expected.SetFreeChainHead(9);
  expected.SetDataPage(11);
  EXPECT_EQ(header.Descriptor(kPrimaryIndexSlot), expected);
  EXPECT_TRUE(header.PrimaryIndexUnavailable());
  EXPECT_EQ(header.Image()[3978], 1);
  EXPECT_TRUE(header.Modified());

  header.ClearModified();
  header.SetPrimaryIndexUnavailable(false);
  EXPECT_FALSE(header.PrimaryIndexUnavailable());
  EXPECT_TRUE(header.Modified());
  EXPECT_EQ(header.Descriptor(kPrimaryIndexSlot), expected);
}

TEST(IndexFileHeaderTest, CountersSetTheMarkerOnlyWhenTheyChange) {
  TIndexFileHeader header = TIndexFileHeader::New();
  header.ClearModified();
  // New() already holds next page 1 and an active count of 0, so these writes change no byte and
  // leave the marker clear.
  header.SetNextPageNumber(1);
  header.SetActiveRecordCount(0);
  EXPECT_FALSE(header.Modified());

  header.IncrementActiveRecordCount();
  header.IncrementActiveRecordCount();
  header.DecrementActiveRecordCount();
  EXPECT_EQ(header.ActiveRecordCount(), 1);
  EXPECT_EQ(header.Image()[3974], 1);
  EXPECT_TRUE(header.Modified());

  header.ClearModified();
  // The next page number is stored little-endian from offset 9, so 0x00030201 puts 01 at offset 9
  // and 03 at offset 11.
  header.SetNextPageNumber(0x00030201);
  EXPECT_EQ(header.Image()[9], 0x01);
  EXPECT_EQ(header.Image()[11], 0x03);
  EXPECT_TRUE(header.Modified());
}

TEST(IndexFileHeaderTest, MarkModifiedAndWriteMoveTheChangeCounterOn) {
  TIndexFileHeader header = TIndexFileHeader::New();
  header.ClearModified();
  // The change counter occupies the first four bytes; MarkModified and PrepareWrite each add one
  // to it.
  header.MarkModified();
  EXPECT_EQ(header.ChangeCounter(), 1);
  EXPECT_TRUE(header.Modified());
  header.PrepareWrite();
  EXPECT_EQ(header.ChangeCounter(), 2);
  // The counter is compared, never ordered: it wraps instead of overflowing.
  for (int i = 0; i < 4; ++i) header.MutableImage()[i] = i == 3 ? 0x7F : 0xFF;
  // Bytes FF FF FF 7F read little-endian are INT32_MAX, so this write wraps the counter to
  // INT32_MIN.
  header.PrepareWrite();
  EXPECT_EQ(header.ChangeCounter(), INT32_MIN);
}

TEST(IndexFileHeaderTest, EncryptedFileImageIsScrambledAsAWhole) {
  TIndexFileHeader header = TIndexFileHeader::New();
  header.SetActiveRecordCount(42);
  // The unscrambled file image equals the header's own bytes. Reading the scrambled image back
  // with FromFileImage(..., true) restores those bytes and the count of 42.
  const auto plain = header.ImageForFile(false);
  const auto scrambled = header.ImageForFile(true);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), header.Image().begin()));
  EXPECT_NE(plain, scrambled);
  const TIndexFileHeader read = TIndexFileHeader::FromFileImage(scrambled, true);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), read.Image().begin()));
  EXPECT_EQ(read.ActiveRecordCount(), 42);
}

}  // namespace
}  // namespace telvora::storage
