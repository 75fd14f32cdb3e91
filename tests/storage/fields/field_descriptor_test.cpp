// The 768-byte field descriptor and the block of them the data file holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/fields/field_descriptor.h"
#include "support/storage/sample_tables.h"

namespace telvora::storage {
namespace {

// Builds `count` integer descriptors numbered from 1 and named "F1", "F2" and so on. The field
// numbers are narrowed to 16 bits.
std::vector<TFieldDescriptor> ManyFields(std::size_t count) {
  std::vector<TFieldDescriptor> descriptors(count);
  for (std::size_t i = 0; i < count; ++i) {
    descriptors[i].SetFieldNumber(static_cast<std::uint16_t>(i + 1));
    descriptors[i].SetName("F" + std::to_string(i + 1));
    descriptors[i].SetType(kTypeInteger);
  }
  return descriptors;
}

// The checks trace the image layout. Byte 2 holds the name length, capped at 30, so the characters
// run from 3 to 32 and byte 33 stays zero. Required is at 92 and case at 93. Each value text then
// takes a length byte followed by 50 characters: minimum at 94, maximum at 145 and default at 196.
// That puts the computed flag at 196 + 1 + 50 = 247.
TEST(FieldDescriptorTest, OptionsAndValueTextsLieAtTheirOffsets) {
  TFieldDescriptor d;
  d.SetName(std::string(35, 'N'));
  d.SetRequired(true);
  d.SetCase(CharacterCase::Lower);
  d.SetMinimumText("1");
  d.SetMaximumText(std::string(60, '9'));
  d.SetDefaultText("TRUE");
  d.SetComputed(true);
  const auto image = d.Image();
  EXPECT_EQ(image[2], 30) << "names keep 30 characters";
  EXPECT_EQ(image[32], 'N');
  EXPECT_EQ(image[33], 0);
  EXPECT_EQ(image[92], 1);
  EXPECT_EQ(image[93], 1);
  EXPECT_EQ(image[94], 1);
  EXPECT_EQ(image[95], '1');
  EXPECT_EQ(image[145], 50) << "value texts keep 50 characters";
  EXPECT_EQ(image[195], '9');
  EXPECT_EQ(image[196], 4);
  EXPECT_EQ(std::memcmp(image.data() + 197, "TRUE", 4), 0);
  EXPECT_EQ(image[247], 1);
  EXPECT_EQ(d.Name(), std::string(30, 'N'));
  EXPECT_EQ(d.MaximumText(), std::string(50, '9'));
  EXPECT_EQ(d.DefaultText(), "TRUE");
  EXPECT_EQ(d.Case(), CharacterCase::Lower);
}

// A string stores its size plus one byte (60 gives 61). BCD stores its 34-byte record but keys as
// 8 bytes, the width of its ten-thousandths key. Sized types such as bytes and var-bytes use the
// given size. Type numbers 19 and 24 have no length.
TEST(FieldDescriptorTest, StoredLengthComesFromTypeAndSize) {
  const struct {
    std::uint8_t type;
    std::uint8_t size;
    int stored;  // -1: no stored length
    int key;
  } cases[] = {
      {kTypeString, 60, 61, 61}, {kTypeDate, 0, 4, 4},   {kTypeBlob, 0, 8, 8},      {kTypeBoolean, 0, 2, 2},
      {kTypeSmallInt, 0, 2, 2},  {kTypeInteger, 0, 4, 4}, {kTypeFloat, 0, 8, 8},    {kTypeBcd, 0, 34, 8},
      {kTypeBytes, 7, 7, 7},     {kTypeTime, 0, 4, 4},    {kTypeTimeStamp, 0, 8, 8}, {kTypeWord, 0, 2, 2},
      {kTypeFourBytes, 0, 4, 4}, {kTypeTenBytes, 0, 10, 10}, {kTypeVarBytes, 9, 9, 9}, {kTypeLargeInt, 0, 8, 8},
      {kTypeNone, 5, 5, 5},      {kTypeNoStorage17, 3, 3, 3}, {kTypeDataSet, 2, 2, 2}, {19, 0, -1, -1},
      {24, 0, -1, -1},
  };
  for (const auto& c : cases) {
    const auto stored = StoredLengthOf(c.type, c.size);
    const auto key = KeyLengthOf(c.type, c.size);
    EXPECT_EQ(stored ? int(*stored) : -1, c.stored) << int(c.type);
    EXPECT_EQ(key ? int(*key) : -1, c.key) << int(c.type);
  }
  // A successful recompute writes the stored length to byte 88, next to the decimals at byte 89. A
  // failed one returns false and leaves that byte alone.
  TFieldDescriptor d;
  d.SetType(kTypeBcd);
  d.SetDecimals(3);
  ASSERT_TRUE(d.RecomputeStoredLength());
  EXPECT_EQ(d.Image()[88], 34);
  EXPECT_EQ(d.Image()[89], 3);
  d.SetType(19);
  EXPECT_FALSE(d.RecomputeStoredLength());
  EXPECT_EQ(d.Image()[88], 34) << "an unknown type leaves the descriptor as it was";
}

// The seventeen descriptors lie back to back, so the third starts at 2 × 768 = 1536. Its byte 0
// holds the field number and its byte 84 the type.
TEST(FieldDescriptorBlockTest, DescriptorsFollowEachOtherIn768ByteImages) {
  const auto descriptors = test::MakeDescriptors(test::EveryTypeFields());
  const auto block = EncodeFieldDescriptorBlock(descriptors, false);
  ASSERT_EQ(block.size(), 17u * 768);
  EXPECT_EQ(block[768 * 2], 3) << "field number of the third descriptor";
  EXPECT_EQ(block[768 * 2 + 84], kTypeBlob);
  EXPECT_EQ(DecodeFieldDescriptorBlock(block, false), descriptors);
}

// 256 descriptors take 256 × 768 = 196608 bytes, which is 3 × 65536, and are stored unscrambled.
// The block sizes for 1, 255 and 257 descriptors are not such multiples. Decoding with the flag
// set restores every case.
TEST(FieldDescriptorBlockTest, EncryptedBlocksAreScrambledUnlessAMultipleOf65536Bytes) {
  const struct {
    std::size_t fields;
    bool plain_on_disk;
  } cases[] = {{1, false}, {255, false}, {256, true}, {257, false}};
  for (const auto& c : cases) {
    const auto descriptors = ManyFields(c.fields);
    const auto plain = EncodeFieldDescriptorBlock(descriptors, false);
    const auto stored = EncodeFieldDescriptorBlock(descriptors, true);
    EXPECT_EQ(stored == plain, c.plain_on_disk) << c.fields;
    EXPECT_EQ(DecodeFieldDescriptorBlock(stored, true), descriptors) << c.fields;
  }
}

}  // namespace
}  // namespace telvora::storage
