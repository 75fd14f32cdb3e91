#include "storage/page_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/byte_image.h"
#include "storage/page.h"
#include "storage/storage_errors.h"

namespace telvora::storage {
namespace {

constexpr std::uint8_t kHighestPageKind = static_cast<std::uint8_t>(PageKind::Data);

// The key bytes an entry stores: [d, zone_start) and [zone_start + t, K),
// where the left-out zeros start at K - t, or before the suffix.
std::size_t TrailingZoneStart(const TPageFormat& format, std::size_t t) {
  const std::size_t k = format.key_length;
  const std::size_t zone_end = format.HasRecordIdSuffix() && k >= kEntryPointerLength ? k - kEntryPointerLength : k;
  return zone_end - t;
}

// Entry pointers and counts are little-endian on disk and in host order in
// memory: on a little-endian host a plain move, which the general byte-wise
// helpers did not compile to.
inline std::int32_t LoadInt32(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return LoadLittle<std::int32_t>(std::span<const std::uint8_t>(at, sizeof(std::int32_t)), 0);
  }
}

inline void StoreInt32(std::uint8_t* at, std::int32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    StoreLittle<std::int32_t>(std::span<std::uint8_t>(at, sizeof(std::int32_t)), 0, value);
  }
}

// Copies n bytes, Word <= n <= 2 * Word, as two overlapping words.
template <typename Word>
inline void CopyTwoWords(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies the few bytes a compressed entry stores (most of its key is
// shared with the entry before it) without a library call for each piece.
inline void CopyFew(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    CopyTwoWords<std::uint64_t>(to, from, n);
  } else if (n >= 4 && n < 8) {
    CopyTwoWords<std::uint32_t>(to, from, n);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

int LeafCapacity(std::size_t key_length) {
  return static_cast<int>(kPageDataSize / (key_length + kEntryPointerLength));
}

int BranchCapacity(std::size_t key_length, bool subtree_counts) {
  return static_cast<int>(kPageDataSize /
                          (key_length + kEntryPointerLength + (subtree_counts ? kEntryCountLength : 0)));
}

void PackPage(const TPage& page, std::span<std::uint8_t, kIndexPageSize> image, const std::string& table_name) {
  // Every byte is written once: the header, the entries, then zeros to the
  // end (the image buffer may hold an earlier page).
  const std::span<std::uint8_t> view(image);
  image[kPageKindOffset] = static_cast<std::uint8_t>(page.kind());
  const int count = page.freed() ? 0 : page.count();
  StoreLittle<std::uint16_t>(view, kPageCountOffset, static_cast<std::uint16_t>(count));
  StoreLittle<std::int32_t>(view, kPageLeftOffset, page.left());
  StoreLittle<std::int32_t>(view, kPageRightOffset, page.right());
  StoreLittle<std::uint16_t>(view, kPagePackedSizeOffset, 0);
  std::uint8_t* const out = image.data();
  if (page.freed()) {
    std::fill(image.begin() + kPageHeaderSize, image.end(), 0);
    return;
  }
  if (page.kind() == PageKind::Data) {
    const auto data = page.Data();
    std::copy(data.begin(), data.end(), image.begin() + kPageHeaderSize);
    return;
  }
  const TPageFormat& format = page.format();
  const std::size_t k = format.key_length;
  const bool branch = page.IsBranch();
  const bool counts = branch && format.HasSubtreeCounts();
  // An entry's size on disk, as TPage::DiskEntrySize gives it; worked out
  // here from its parts, which the loop has at hand.
  const std::size_t fixed_size = branch || format.compression == 0
                                     ? k + kEntryPointerLength + (counts ? kEntryCountLength : 0)
                                     : (format.compression == 3 ? 2 : 1) + k + kEntryPointerLength;
  std::size_t at = kPageHeaderSize;
  for (int i = 0; i < count; ++i) {
    const bool packed = !branch && format.compression != 0;
    const std::size_t size =
        packed ? fixed_size - static_cast<std::size_t>(page.Leading(i)) - static_cast<std::size_t>(page.Trailing(i))
               : fixed_size;
    if (at + size > kIndexPageSize) RaiseTableError(VORA_INDEXCORRUPT, table_name);
    std::uint8_t* entry = out + at;
    at += size;
    const std::uint8_t* key = page.Key(i);
    if (branch || format.compression == 0) {
      std::memcpy(entry, key, k);
      entry += k;
    } else {
      const std::size_t d = static_cast<std::size_t>(page.Leading(i));
      const std::size_t t = static_cast<std::size_t>(page.Trailing(i));
      if (format.compression != 2) *entry++ = static_cast<std::uint8_t>(d);
      if (format.compression != 1) *entry++ = static_cast<std::uint8_t>(t);
      const std::size_t first = format.compression == 2 ? 0 : d;
      const std::size_t zone = TrailingZoneStart(format, t);
      if (t > 0) {
        CopyFew(entry, key + first, zone - first);
        entry += zone - first;
        CopyFew(entry, key + zone + t, k - zone - t);
        entry += k - zone - t;
      } else {
        CopyFew(entry, key + first, k - first);
        entry += k - first;
      }
    }
    StoreInt32(entry, page.Pointer(i));
    if (counts) StoreInt32(entry + kEntryPointerLength, page.SubtreeCount(i));
  }
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(), 0);
  if (page.IsCompressedLeaf()) {
    StoreLittle<std::uint16_t>(view, kPagePackedSizeOffset, static_cast<std::uint16_t>(at - kPageHeaderSize));
  }
}

void UnpackPage(std::span<const std::uint8_t, kIndexPageSize> image, TPage& page, const std::string& table_name) {
  const std::span<const std::uint8_t> view(image);
  const std::uint8_t kind = image[kPageKindOffset];
  if (kind > kHighestPageKind) RaiseTableError(VORA_INDEXCORRUPT, table_name);
  page.RemoveAll();
  page.set_kind(static_cast<PageKind>(kind));
  page.set_left(LoadLittle<std::int32_t>(view, kPageLeftOffset));
  page.set_right(LoadLittle<std::int32_t>(view, kPageRightOffset));
  const int count = LoadLittle<std::uint16_t>(view, kPageCountOffset);
  if (page.kind() == PageKind::Data) {
    const auto data = page.Data();
    std::copy_n(image.begin() + kPageHeaderSize, kPageDataSize, data.begin());
    return;
  }
  const TPageFormat& format = page.format();
  const std::size_t k = format.key_length;
  std::size_t at = kPageHeaderSize;
  // Entries are expanded straight into the page's buffer, one after the
  // other; a compressed key's leading bytes come from the entry before it.
  const std::uint8_t* const in = image.data();
  auto corrupt = [&] { RaiseTableError(VORA_INDEXCORRUPT, table_name); };
  auto load_int = [&](std::size_t offset) {
    return LoadInt32(in + offset);
  };
  auto finish = [k](std::uint8_t* entry, std::int32_t pointer, std::int32_t subtree, std::uint8_t d, std::uint8_t t) {
    std::memcpy(entry + k, &pointer, sizeof pointer);
    std::memcpy(entry + k + kEntryPointerLength, &subtree, sizeof subtree);
    entry[k + 8] = d;
    entry[k + 9] = t;
  };
  const std::size_t stride = page.EntryStride();
  std::uint8_t* entry = page.AppendEntries(count);
  if (!page.IsCompressedLeaf()) {
    const bool branch = page.IsBranch();
    const bool counts = branch && format.HasSubtreeCounts();
    const std::size_t size = k + kEntryPointerLength + (counts ? kEntryCountLength : 0);
    if (at + static_cast<std::size_t>(count) * size > kIndexPageSize) corrupt();
    for (int i = 0; i < count; ++i, entry += stride, at += size) {
      std::memcpy(entry, in + at, k);
      const std::int32_t subtree = counts ? load_int(at + k + kEntryPointerLength) : (branch ? 0 : 1);
      finish(entry, load_int(at + k), subtree, 0, 0);
    }
    return;
  }
  const bool leading = format.compression == 1 || format.compression == 3;
  const bool trailing = format.compression == 2 || format.compression == 3;
  const std::size_t counts_size = (leading ? 1 : 0) + (trailing ? 1 : 0);
  const std::size_t zone_end = TrailingZoneStart(format, 0);
  for (int i = 0; i < count; ++i, entry += stride) {
    if (at + counts_size > kIndexPageSize) corrupt();
    const std::uint8_t d = leading ? in[at++] : 0;
    const std::uint8_t t = trailing ? in[at++] : 0;
    if (d > kMaxCompressedRun || t > kMaxCompressedRun || d > k || t > zone_end || (i == 0 && d != 0) ||
        (t > 0 && d + t > zone_end)) {
      corrupt();
    }
    if (at + (k - d - t) + kEntryPointerLength > kIndexPageSize) corrupt();
    // The previous key whole and the rest of the key cleared whole, then the
    // stored bytes over them: sizes the compiler cannot bound by the one-byte
    // d and t make library calls, where copies of d or t bytes were inlined
    // as string instructions whose start-up cost was half the time of
    // expanding a page.
    if (i > 0) std::memcpy(entry, entry - stride, k);
    if (t > 0) {
      const std::size_t zone = zone_end - t;
      std::memset(entry + d, 0, k - d);
      CopyFew(entry + d, in + at, zone - d);
      at += zone - d;
      CopyFew(entry + zone + t, in + at, k - zone - t);
      at += k - zone - t;
    } else {
      CopyFew(entry + d, in + at, k - d);
      at += k - d;
    }
    // A compressed leaf keeps the counts it was stored with: working them
    // out again from the keys cost a third of an index search's time.
    finish(entry, load_int(at), 1, d, t);
    at += kEntryPointerLength;
  }
  page.set_packed_size(at - kPageHeaderSize);
}

}  // namespace telvora::storage
