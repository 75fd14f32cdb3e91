/*
 * Keeps the index file's 4096-byte header as one plain byte image and reads and writes each field
 * in place at its fixed offset, little-endian. Files are read through FromFileImage and written
 * through ImageForFile, the only two places that apply the data-key scramble of an encrypted
 * table. Each setter compares before storing, so the modified marker is set only by a real change.
 * MarkModified and PrepareWrite both step the change counter, but only MarkModified also sets the
 * marker.
 */
#include "storage/index/index_file_header.h"

#include <algorithm>
#include <cassert>

#include "storage/bytes/byte_image.h"
#include "storage/bytes/scrambler.h"
#include "storage/table/table_format.h"

namespace telvora::storage {

// An image shorter than the header leaves the rest zero; any bytes beyond 4096 are ignored.
TIndexFileHeader::TIndexFileHeader(std::span<const std::uint8_t> image) {
  image_.fill(0);
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
}

TIndexFileHeader TIndexFileHeader::New() {
  TIndexFileHeader header;
  header.image_[kVersionOffset] = kFormatVersion;
  StoreLittle<std::int32_t>(header.image_, kNextPageOffset, 1);

  TIndexDescriptor record_ids;
  record_ids.SetName(kRecordIdIndexName);
  record_ids.SetKeyLength(kRecordIdKeyLength);
  record_ids.SetCompression(KeyCompression::None);
  header.SetDescriptor(kRecordIdIndexSlot, record_ids);

  TIndexDescriptor text;
  text.SetName(kTextIndexName);
  text.SetKeyLength(kTextKeyLength);
  text.SetCompression(KeyCompression::Both);
  header.SetDescriptor(kTextIndexSlot, text);

  // Set outright, whatever the descriptor writes did, so a new header always starts modified.
  header.SetModifiedMarker();
  return header;
}

TIndexFileHeader TIndexFileHeader::FromFileImage(std::span<const std::uint8_t> file_image, bool encrypted) {
  TIndexFileHeader header(file_image);
  // The same Scramble call with the data key that ImageForFile applies, so the object holds the
  // plain image from here on.
  if (encrypted) Scramble(header.image_, kDataKey);
  return header;
}

std::array<std::uint8_t, kIndexFileHeaderSize> TIndexFileHeader::ImageForFile(bool encrypted) const {
  // Only a copy is scrambled; the object keeps its plain image for later reads and setters.
  std::array<std::uint8_t, kIndexFileHeaderSize> out = image_;
  if (encrypted) Scramble(out, kDataKey);
  return out;
}

std::int32_t TIndexFileHeader::ChangeCounter() const {
  return LoadLittle<std::int32_t>(image_, kChangeCounterOffset);
}

std::int32_t TIndexFileHeader::NextPageNumber() const {
  return LoadLittle<std::int32_t>(image_, kNextPageOffset);
}

void TIndexFileHeader::SetNextPageNumber(std::int32_t page) {
  // No change, no marker: storing the page number already held leaves Modified() as it was.
  if (page == NextPageNumber()) return;
  StoreLittle<std::int32_t>(image_, kNextPageOffset, page);
  SetModifiedMarker();
}

void TIndexFileHeader::SetSecondaryIndexCount(std::uint8_t count) {
  if (count == SecondaryIndexCount()) return;
  image_[kSecondaryCountOffset] = count;
  SetModifiedMarker();
}

std::size_t TIndexFileHeader::DescriptorOffset(int slot) {
  assert(slot >= 0 && slot < kIndexSlotCount);
  // Slot 0 starts at 14 and slot 32 at 14 + 120 × 32 = 3854, ending at 3974, where the active
  // record count begins.
  return kDescriptorsOffset + kIndexDescriptorSize * static_cast<std::size_t>(slot);
}

TIndexDescriptor TIndexFileHeader::Descriptor(int slot) const {
  return TIndexDescriptor(std::span(image_).subspan(DescriptorOffset(slot), kIndexDescriptorSize));
}

void TIndexFileHeader::SetDescriptor(int slot, const TIndexDescriptor& descriptor) {
  const auto target = std::span(image_).subspan(DescriptorOffset(slot), kIndexDescriptorSize);
  // Equal bytes return before the copy, so rewriting an unchanged descriptor does not mark the
  // header.
  if (std::equal(target.begin(), target.end(), descriptor.Image().begin())) return;
  std::copy(descriptor.Image().begin(), descriptor.Image().end(), target.begin());
  SetModifiedMarker();
}

std::int32_t TIndexFileHeader::ActiveRecordCount() const {
  return LoadLittle<std::int32_t>(image_, kActiveRecordsOffset);
}

void TIndexFileHeader::SetActiveRecordCount(std::int32_t count) {
  if (count == ActiveRecordCount()) return;
  StoreLittle<std::int32_t>(image_, kActiveRecordsOffset, count);
  SetModifiedMarker();
}

// Unsigned steps: a damaged count at either end of the range wraps instead
// of overflowing.
void TIndexFileHeader::IncrementActiveRecordCount() {
  SetActiveRecordCount(static_cast<std::int32_t>(static_cast<std::uint32_t>(ActiveRecordCount()) + 1u));
}

void TIndexFileHeader::DecrementActiveRecordCount() {
  // At 0 the count steps to -1 (0xFFFFFFFF read back as signed) rather than stopping at zero.
  SetActiveRecordCount(static_cast<std::int32_t>(static_cast<std::uint32_t>(ActiveRecordCount()) - 1u));
}

void TIndexFileHeader::SetPrimaryIndexUnavailable(bool unavailable) {
  if (unavailable) {
    // Done before the flag test below, so the descriptor is cleared and can mark the header even
    // when the flag was already 1.
    TIndexDescriptor primary = Descriptor(kPrimaryIndexSlot);
    primary.ClearForPrimaryUnavailable();
    SetDescriptor(kPrimaryIndexSlot, primary);
  }
  const std::uint8_t flag = unavailable ? 1 : 0;
  if (image_[kPrimaryUnavailableOffset] == flag) return;
  image_[kPrimaryUnavailableOffset] = flag;
  SetModifiedMarker();
}

void TIndexFileHeader::MarkModified() {
  // Stepped as uint32_t, so the largest int32 value wraps to the smallest instead of overflowing.
  StoreLittle<std::uint32_t>(image_, kChangeCounterOffset,
                             LoadLittle<std::uint32_t>(image_, kChangeCounterOffset) + 1);
  SetModifiedMarker();
}

void TIndexFileHeader::PrepareWrite() {
  // Leaves the modified marker untouched, unlike MarkModified, so a marker cleared by
  // ClearModified stays clear across this step.
  StoreLittle<std::uint32_t>(image_, kChangeCounterOffset,
                             LoadLittle<std::uint32_t>(image_, kChangeCounterOffset) + 1);
}

}  // namespace telvora::storage
