/*
 * Converts a BLOB block's 18-byte header between its little-endian image and TBlobBlockHeader
 * fields, and scrambles whole block images. Unpack and Pack touch only the header bytes and leave
 * the data part as it is.
 */
#include "storage/blob/blob_block_header.h"

#include "storage/bytes/byte_image.h"
#include "storage/bytes/scrambler.h"

namespace telvora::storage {

TBlobBlockHeader TBlobBlockHeader::Unpack(std::span<const std::uint8_t> image) {
  TBlobBlockHeader header;
  header.previous = LoadLittle<std::int32_t>(image, kPreviousOffset);
  header.next = LoadLittle<std::int32_t>(image, kNextOffset);
  header.used_bytes = LoadLittle<std::uint16_t>(image, kUsedBytesOffset);
  header.blob_key = LoadLittle<std::int32_t>(image, kBlobKeyOffset);
  header.total_length = LoadLittle<std::int32_t>(image, kTotalLengthOffset);
  return header;
}

void TBlobBlockHeader::Pack(std::span<std::uint8_t> image) const {
  StoreLittle<std::int32_t>(image, kPreviousOffset, previous);
  StoreLittle<std::int32_t>(image, kNextOffset, next);
  StoreLittle<std::uint16_t>(image, kUsedBytesOffset, used_bytes);
  StoreLittle<std::int32_t>(image, kBlobKeyOffset, blob_key);
  StoreLittle<std::int32_t>(image, kTotalLengthOffset, total_length);
}

// The data part restarts from the key, so a single pass over the whole image would give different
// data bytes.
void ScrambleBlobBlockImage(std::span<std::uint8_t> image) {
  Scramble(image.first(kBlobBlockHeaderSize), kDataKey);
  Scramble(image.subspan(kBlobBlockHeaderSize), kDataKey);
}

}  // namespace telvora::storage
