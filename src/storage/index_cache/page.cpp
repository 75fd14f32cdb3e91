/*
 * Implements the in-memory index page, whose entries are fixed-stride records in a growable byte
 * buffer with the two compression counts at key_length+8 and +9. Keys stay whole in memory. For
 * compressed leaves, packed_size_ tracks the bytes the page would take on disk. Insertions and
 * removals shift the buffer with memmove. The compression-aware variants update packed_size_ for
 * only the touched entry and its successor, which keeps Overfull correct without a full recount.
 */
#include "storage/index_cache/page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "storage/index/index_file_header.h"

namespace telvora::storage {

TPageFormat TPageFormat::Of(int slot, const TIndexDescriptor& descriptor) {
  TPageFormat format;
  format.slot = slot;
  // A negative key length from the descriptor becomes 0.
  format.key_length = static_cast<std::size_t>(std::max<std::int16_t>(descriptor.KeyLength(), 0));
  format.descending = descriptor.Descending();
  format.unique = descriptor.Unique();
  format.attribute = descriptor.NoSubtreeCounts() ? 1 : 0;
  format.compression = descriptor.Compression();
  return format;
}

// The text index slot never has subtree counts, whatever its attribute.
bool TPageFormat::HasSubtreeCounts() const { return attribute == 0 && slot != kTextIndexSlot; }

void TPage::Reset(std::int32_t number, const TPageFormat& format) {
  number_ = number;
  format_ = format;
  kind_ = PageKind::RootBranch;
  count_ = 0;
  left_ = 0;
  // Pins, the modified and freed marks and the links are all cleared, so a page object reused from
  // the spares starts out unpinned and clean.
  right_ = 0;
  packed_size_ = 0;
  modified_ = false;
  pin_count_ = 0;
  freed_ = false;
  // Not cleared: entries are written whole before they are read, and only
  // a data page reads bytes past its entries, which set_kind clears. Clearing
  // here cost every page read from the file a 4 KB fill.
  if (entries_.size() < kPageDataSize) entries_.resize(kBufferStep);
}

void TPage::set_kind(PageKind kind) {
  // The data area is zeroed only on the change into Data kind. Setting Data again on a data page
  // keeps its bytes.
  if (kind == PageKind::Data && kind_ != PageKind::Data) std::fill_n(Data().begin(), kPageDataSize, 0);
  kind_ = kind;
}

void TPage::Reserve(int entries) {
  // The buffer never shrinks and is never smaller than kPageDataSize. The needed size is rounded
  // up to whole kBufferStep units, so a need of 2.5 steps becomes 3 steps, and new bytes are
  // zeroed.
  const std::size_t needed = std::max<std::size_t>(static_cast<std::size_t>(entries) * Stride(), kPageDataSize);
  if (entries_.size() >= needed) return;
  const std::size_t steps = (needed + kBufferStep - 1) / kBufferStep;
  entries_.resize(steps * kBufferStep, 0);
}

void TPage::SetCompressionCounts(int i, int leading, int trailing) {
  // Each count is truncated to one byte. ComputeCompressionCounts caps them at kMaxCompressedRun.
  Entry(i)[format_.key_length + 8] = static_cast<std::uint8_t>(leading);
  Entry(i)[format_.key_length + 9] = static_cast<std::uint8_t>(trailing);
}

void TPage::InsertEntry(int at, const std::uint8_t* key, std::int32_t pointer, std::int32_t subtree_count) {
  assert(at >= 0 && at <= count_);
  // Reserve runs before Entry(at) is taken because a resize can reallocate the buffer and
  // invalidate that pointer. The same order holds in AppendEntries and InsertEntries.
  Reserve(count_ + 1);
  std::uint8_t* place = Entry(at);
  // The tail moves one stride to the right. When at == count_, nothing moves.
  std::memmove(place + Stride(), place, static_cast<std::size_t>(count_ - at) * Stride());
  std::memcpy(place, key, format_.key_length);
  ++count_;
  SetPointer(at, pointer);
  SetSubtreeCount(at, subtree_count);
  // The new entry's counts start at 0. On a compressed leaf, the caller must follow with
  // RecomputeCompressionAfterInsert to fix them and packed_size_.
  SetCompressionCounts(at, 0, 0);
}

std::uint8_t* TPage::AppendEntries(int n) {
  assert(n >= 0);
  Reserve(count_ + n);
  std::uint8_t* first = Entry(count_);
  // The n new entries hold whatever bytes the buffer had there, so the caller must fill them
  // through the returned pointer.
  count_ += n;
  return first;
}

void TPage::InsertEntries(int at, const TPage& from, int from_first, int n) {
  assert(at >= 0 && at <= count_ && n >= 0 && from_first + n <= from.count_);
  // Entries are copied as raw bytes, so both pages must use the same stride.
  assert(from.Stride() == Stride());
  if (n == 0) return;
  Reserve(count_ + n);
  std::uint8_t* place = Entry(at);
  std::memmove(place + static_cast<std::size_t>(n) * Stride(), place,
               static_cast<std::size_t>(count_ - at) * Stride());
  std::memcpy(place, from.Entry(from_first), static_cast<std::size_t>(n) * Stride());
  count_ += n;
}

void TPage::RemoveEntries(int at, int n) {
  assert(at >= 0 && n >= 0 && at + n <= count_);
  if (n == 0) return;
  std::uint8_t* place = Entry(at);
  std::memmove(place, place + static_cast<std::size_t>(n) * Stride(),
               static_cast<std::size_t>(count_ - at - n) * Stride());
  count_ -= n;
  // The n strides vacated past the new end are zeroed.
  std::fill(Entry(count_), Entry(count_) + static_cast<std::size_t>(n) * Stride(), 0);
}

// memmove allows key to point into this page's own entry bytes.
void TPage::ReplaceKey(int i, const std::uint8_t* key) { std::memmove(MutableKey(i), key, format_.key_length); }

// Entry i's d and t as the writer packs them: the bytes it shares with
// entry i-1 (at most kMaxCompressedRun), then the zeros ending the rest of
// its key before the record-id suffix, which is always stored.
void TPage::ComputeCompressionCounts(int i) {
  // Example, with kMaxCompressedRun above 2, k=6 and zone_end=4. The previous key is 41 42 43 00
  // 00 07 and this key is 41 42 00 00 00 09. Then d=2, and t counts the zeros at bytes 3 and 2 and
  // stops at the limit zone_end-d = 2, so t=2.
  const std::size_t k = format_.key_length;
  const bool leading = format_.StoresLeading();
  const bool trailing = format_.StoresTrailing();
  const std::size_t zone_end = format_.TrailingZoneEnd();
  const std::uint8_t* key = Key(i);
  std::size_t d = 0;
  if (leading && i > 0) {
    const std::uint8_t* previous = Key(i - 1);
    while (d < k && d < static_cast<std::size_t>(kMaxCompressedRun) && key[d] == previous[d]) ++d;
  }
  std::size_t t = 0;
  // Trailing zeros are counted only in the part not covered by d, so d + t never exceeds zone_end.
  if (trailing && d < zone_end) {
    while (t < zone_end - d && t < static_cast<std::size_t>(kMaxCompressedRun) && key[zone_end - 1 - t] == 0) ++t;
  }
  SetCompressionCounts(i, static_cast<int>(d), static_cast<int>(t));
}

void TPage::RecomputeCompression() {
  packed_size_ = 0;
  // Pages that are not compressed leaves store zero counts, and their packed_size_ stays 0.
  const bool compressed = IsCompressedLeaf();
  for (int i = 0; i < count_; ++i) {
    if (compressed) {
      ComputeCompressionCounts(i);
      packed_size_ += DiskEntrySize(i);
    } else {
      SetCompressionCounts(i, 0, 0);
    }
  }
}

void TPage::RecomputeCompressionAfterInsert(int at) {
  assert(at >= 0 && at < count_);
  if (!IsCompressedLeaf()) return;  // the new entry's counts are 0 already
  // The entry after the new one was packed against a different neighbour.
  const bool next = at + 1 < count_;
  // The old size is subtracted before the recount because DiskEntrySize reads the stored counts.
  if (next) packed_size_ -= DiskEntrySize(at + 1);
  ComputeCompressionCounts(at);
  packed_size_ += DiskEntrySize(at);
  if (next) {
    ComputeCompressionCounts(at + 1);
    packed_size_ += DiskEntrySize(at + 1);
  }
}

void TPage::RemoveEntryKeepingCompression(int at) {
  assert(at >= 0 && at < count_);
  if (!IsCompressedLeaf()) {
    RemoveEntries(at, 1);
    return;
  }
  // The sizes are subtracted before the removal, while at and at+1 still name the old entries.
  packed_size_ -= DiskEntrySize(at);
  const bool next = at + 1 < count_;
  if (next) packed_size_ -= DiskEntrySize(at + 1);
  RemoveEntries(at, 1);
  if (next) {
    // The old next entry now follows the removed one's predecessor.
    ComputeCompressionCounts(at);
    packed_size_ += DiskEntrySize(at);
  }
}

void TPage::RecomputePackedSize() {
  packed_size_ = 0;
  if (!IsCompressedLeaf()) return;
  for (int i = 0; i < count_; ++i) packed_size_ += DiskEntrySize(i);
}

std::size_t TPage::DiskEntrySize(int i) const {
  const std::size_t k = format_.key_length;
  // Branch entries are never compressed: each holds the key, the pointer and, where the format
  // keeps them, a subtree count.
  if (IsBranch()) return k + kEntryPointerLength + (format_.HasSubtreeCounts() ? kEntryCountLength : 0);
  const std::size_t d = static_cast<std::size_t>(Leading(i));
  const std::size_t t = static_cast<std::size_t>(Trailing(i));
  // A compressed entry stores one byte per kept count. For example, Both with k=10, d=3 and t=2
  // takes 2+10-3-2 = 7 bytes plus the pointer.
  switch (format_.compression) {
    case KeyCompression::Leading: return 1 + k - d + kEntryPointerLength;
    case KeyCompression::Trailing: return 1 + k - t + kEntryPointerLength;
    case KeyCompression::Both: return 2 + k - d - t + kEntryPointerLength;
    default: return k + kEntryPointerLength;
  }
}

int TPage::Capacity() const {
  if (IsBranch()) return BranchCapacity(format_.key_length, format_.HasSubtreeCounts());
  return LeafCapacity(format_.key_length);
}

bool TPage::Overfull() const {
  // A compressed leaf is judged by its packed bytes, and any other page by its entry count.
  if (IsCompressedLeaf()) return packed_size_ > kPageDataSize;
  return count_ > Capacity();
}

std::int64_t TPage::TotalSubtreeCount() const { return CountBefore(count_); }

std::int64_t TPage::CountBefore(int i) const {
  // Each leaf entry counts as one, so CountBefore(i) on a leaf is i.
  if (!IsBranch()) return i;
  std::int64_t sum = 0;
  for (int j = 0; j < i; ++j) sum += SubtreeCount(j);
  return sum;
}

int TPage::ConsecutiveRecordRun(int i, int direction) const {
  int run = 1;
  // The run includes entry i. For example, pointers 5,6,7,9 with i=0 and direction +1 give 3. With
  // i=2 and direction -1, pointers 7,6,5 also give 3.
  for (int j = i + direction; j >= 0 && j < count_; j += direction) {
    if (Pointer(j) != Pointer(j - direction) + direction) break;
    ++run;
  }
  return run;
}

std::span<std::uint8_t> TPage::Data() {
  // Reserve(0) ensures the buffer holds at least kPageDataSize bytes, so first() is in range.
  Reserve(0);
  return std::span<std::uint8_t>(entries_).first(kPageDataSize);
}

std::span<const std::uint8_t> TPage::Data() const {
  // The const version cannot grow the buffer, so it returns a shorter span when the buffer is
  // smaller than kPageDataSize.
  return std::span<const std::uint8_t>(entries_).first(std::min(entries_.size(), kPageDataSize));
}

}  // namespace telvora::storage
