/*
 * Keeps one field's 768-byte descriptor image and reads and writes each property in place at a
 * fixed offset: 16-bit numbers little-endian, texts as short strings of fixed width, flags and
 * codes as single bytes. The block functions join the images of a table's descriptors into one
 * buffer, scrambled as a whole when the table is encrypted, and split such a buffer back into
 * descriptors.
 */
#include "storage/fields/field_descriptor.h"

#include <algorithm>

#include "storage/bytes/byte_image.h"
#include "storage/bytes/scrambler.h"
#include "storage/fields/field_types.h"

namespace telvora::storage {

TFieldDescriptor::TFieldDescriptor(std::span<const std::uint8_t> image) {
  // Zeroing first means a short input leaves every byte after it zero, for example 100 input bytes
  // leave bytes 100 to 767 at 0.
  image_.fill(0);
  // Input longer than 768 bytes is cut at 768, so the image size never changes.
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
}

std::uint16_t TFieldDescriptor::FieldNumber() const {
  return LoadLittle<std::uint16_t>(image_, kNumberOffset);
}

void TFieldDescriptor::SetFieldNumber(std::uint16_t number) {
  StoreLittle<std::uint16_t>(image_, kNumberOffset, number);
}

std::string TFieldDescriptor::Name() const { return LoadShortString(image_, kNameOffset, kFieldNameWidth); }

void TFieldDescriptor::SetName(std::string_view name) {
  StoreShortString(image_, kNameOffset, kFieldNameWidth, name);
}

std::uint16_t TFieldDescriptor::FieldOffset() const {
  return LoadLittle<std::uint16_t>(image_, kFieldOffsetOffset);
}

void TFieldDescriptor::SetFieldOffset(std::uint16_t offset) {
  StoreLittle<std::uint16_t>(image_, kFieldOffsetOffset, offset);
}

std::string TFieldDescriptor::MinimumText() const {
  return LoadShortString(image_, kMinimumOffset, kValueTextWidth);
}

void TFieldDescriptor::SetMinimumText(std::string_view text) {
  StoreShortString(image_, kMinimumOffset, kValueTextWidth, text);
}

std::string TFieldDescriptor::MaximumText() const {
  return LoadShortString(image_, kMaximumOffset, kValueTextWidth);
}

void TFieldDescriptor::SetMaximumText(std::string_view text) {
  StoreShortString(image_, kMaximumOffset, kValueTextWidth, text);
}

std::string TFieldDescriptor::DefaultText() const {
  return LoadShortString(image_, kDefaultOffset, kValueTextWidth);
}

void TFieldDescriptor::SetDefaultText(std::string_view text) {
  StoreShortString(image_, kDefaultOffset, kValueTextWidth, text);
}

bool TFieldDescriptor::IsAutoInc() const { return storage::IsAutoInc(Type(), Subtype()); }

bool TFieldDescriptor::RecomputeStoredLength() {
  // The length is derived from type and declared size, never read from the image; a String of
  // declared size 20 gets 21, a BCD field 34.
  const auto length = StoredLengthOf(Type(), DeclaredSize());
  // For a code StoredLengthOf does not know, such as 19, this returns before either byte is
  // written, so the image stays as it was.
  if (!length) return false;
  image_[kStoredLengthOffset] = *length;
  // Offset 89 holds the same decimals byte as offset 87, so the two agree after every recompute.
  image_[kDecimalsCopyOffset] = image_[kDecimalsOffset];
  return true;
}

std::vector<std::uint8_t> EncodeFieldDescriptorBlock(std::span<const TFieldDescriptor> descriptors,
                                                     bool encrypted) {
  std::vector<std::uint8_t> block;
  block.reserve(descriptors.size() * kFieldDescriptorSize);
  for (const TFieldDescriptor& descriptor : descriptors) {
    block.insert(block.end(), descriptor.Image().begin(), descriptor.Image().end());
  }
  // The whole joined block is scrambled in one call, not each descriptor on its own.
  if (encrypted) Scramble(block, kDataKey);
  return block;
}

std::vector<TFieldDescriptor> DecodeFieldDescriptorBlock(std::span<const std::uint8_t> block, bool encrypted) {
  // Works on a copy so the caller's bytes are left untouched by Scramble.
  std::vector<std::uint8_t> plain(block.begin(), block.end());
  // Decoding makes the same Scramble call with the same key as encoding.
  if (encrypted) Scramble(plain, kDataKey);
  std::vector<TFieldDescriptor> descriptors;
  descriptors.reserve(plain.size() / kFieldDescriptorSize);
  // Only whole 768-byte pieces become descriptors: a 1,600-byte block yields two and its last 64
  // bytes are ignored.
  for (std::size_t start = 0; start + kFieldDescriptorSize <= plain.size(); start += kFieldDescriptorSize) {
    descriptors.emplace_back(std::span<const std::uint8_t>(plain).subspan(start, kFieldDescriptorSize));
  }
  return descriptors;
}

}  // namespace telvora::storage
