#include "storage/index/index_page_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/bytes/byte_image.h"
#include "storage/errors/storage_errors.h"
#include "storage/index_cache/page.h"

namespace telvora::storage {
namespace {

constexpr std::uint8_t kHighestPageKind = static_cast<std::uint8_t>(PageKind::Data);

// The d and t bytes a compressed leaf entry starts with.
std::size_t CountBytes(const TPageFormat& format) {
  return (format.StoresLeading() ? 1 : 0) + (format.StoresTrailing() ? 1 : 0);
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

// What reading does with a problem. The cache stops at the first one with
// VORA_INDEXCORRUPT and never builds its text; the table check collects every text and
// also checks what the entries do not depend on.
class RaiseAtFirstProblem {
 public:
  static constexpr bool kChecksWholeImage = false;
  explicit RaiseAtFirstProblem(const std::string& table_name) : table_name_(table_name) {}
  template <typename Text>
  [[noreturn]] void operator()(const Text&) const {
    RaiseTableError(VORA_INDEXCORRUPT, table_name_);
  }

 private:
  const std::string& table_name_;
};

class CollectProblems {
 public:
  static constexpr bool kChecksWholeImage = true;
  explicit CollectProblems(std::vector<std::string>& problems) : problems_(problems) {}
  template <typename Text>
  void operator()(const Text& text) {
    problems_.push_back(text());
  }

 private:
  std::vector<std::string>& problems_;
};

std::string EntryName(int i) { return "entry " + std::to_string(i + 1); }

// The one reading of an image into a page, for both kinds of reader. Entries
// are expanded straight into the page's buffer, one after the other; a
// compressed key's leading bytes come from the entry before it.
template <typename Problem>
void Decode(std::span<const std::uint8_t, kIndexPageSize> image, TPage& page, Problem& problem) {
  const std::span<const std::uint8_t> view(image);
  const std::uint8_t kind = image[kPageKindOffset];
  if (kind > kHighestPageKind) {
    problem([kind] { return "page kind " + std::to_string(kind) + " is not a page kind"; });
    return;
  }
  page.RemoveAll();
  page.set_kind(static_cast<PageKind>(kind));
  page.set_left(LoadLittle<std::int32_t>(view, kPageLeftOffset));
  page.set_right(LoadLittle<std::int32_t>(view, kPageRightOffset));
  int count = LoadLittle<std::uint16_t>(view, kPageCountOffset);
  if (page.kind() == PageKind::Data) {
    const auto data = page.Data();
    std::copy_n(image.begin() + kPageHeaderSize, kPageDataSize, data.begin());
    return;
  }
  const TPageFormat& format = page.format();
  const std::size_t k = format.key_length;
  std::size_t at = kPageHeaderSize;
  const std::uint8_t* const in = image.data();
  // Bytes after the entries are zero in a sound image; the entries do not
  // depend on them.
  auto check_rest = [&] {
    if constexpr (Problem::kChecksWholeImage) {
      if (std::any_of(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(), [](std::uint8_t b) { return b != 0; })) {
        problem([at] { return "bytes after the entries (from offset " + std::to_string(at) + ") not zero"; });
      }
    }
  };
  auto finish = [k](std::uint8_t* entry, std::int32_t pointer, std::int32_t subtree, std::uint8_t d, std::uint8_t t) {
    std::memcpy(entry + k, &pointer, sizeof pointer);
    std::memcpy(entry + k + kEntryPointerLength, &subtree, sizeof subtree);
    entry[k + 8] = d;
    entry[k + 9] = t;
  };
  const std::size_t stride = page.EntryStride();
  if (!page.IsCompressedLeaf()) {
    const bool branch = page.IsBranch();
    const bool counts = branch && format.HasSubtreeCounts();
    const std::size_t size = k + kEntryPointerLength + (counts ? kEntryCountLength : 0);
    if (at + static_cast<std::size_t>(count) * size > kIndexPageSize) {
      problem([count, size] {
        return std::to_string(count) + " entries of " + std::to_string(size) + " bytes do not fit 4,083 bytes";
      });
      count = static_cast<int>(kPageDataSize / size);
    }
    std::uint8_t* entry = page.AppendEntries(count);
    for (int i = 0; i < count; ++i, entry += stride, at += size) {
      std::memcpy(entry, in + at, k);
      const std::int32_t subtree = counts ? LoadInt32(in + at + k + kEntryPointerLength) : (branch ? 0 : 1);
      finish(entry, LoadInt32(in + at + k), subtree, 0, 0);
    }
    if constexpr (Problem::kChecksWholeImage) {
      const std::size_t packed_field = LoadLittle<std::uint16_t>(view, kPagePackedSizeOffset);
      if (packed_field != 0) {
        problem([packed_field] { return "packed size " + std::to_string(packed_field) + " on a page without compression"; });
      }
    }
    check_rest();
    return;
  }
  const bool leading = format.StoresLeading();
  const bool trailing = format.StoresTrailing();
  const std::size_t counts_size = CountBytes(format);
  const std::size_t zone_end = format.TrailingZoneEnd();
  std::uint8_t* entry = page.AppendEntries(count);
  int read = 0;
  for (; read < count; ++read, entry += stride) {
    const int i = read;
    if (at + counts_size > kIndexPageSize) {
      problem([i] { return EntryName(i) + " starts beyond the entry area"; });
      break;
    }
    const std::uint8_t d = leading ? in[at++] : 0;
    const std::uint8_t t = trailing ? in[at++] : 0;
    if (d > kMaxCompressedRun || t > kMaxCompressedRun || d > k || t > k - d || (i == 0 && d != 0)) {
      problem([i, d, t] {
        return EntryName(i) + ": counts d=" + std::to_string(d) + " t=" + std::to_string(t) + " impossible here";
      });
      break;
    }
    if (t > 0 && d + t > zone_end) {
      problem([i] { return EntryName(i) + ": trailing count leaves no room for the record id"; });
      break;
    }
    if (at + (k - d - t) + kEntryPointerLength > kIndexPageSize) {
      problem([i] { return EntryName(i) + " ends beyond the entry area"; });
      break;
    }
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
    finish(entry, LoadInt32(in + at), 1, d, t);
    at += kEntryPointerLength;
  }
  if (read < count) page.RemoveEntries(read, count - read);
  page.set_packed_size(at - kPageHeaderSize);
  if constexpr (Problem::kChecksWholeImage) {
    const std::size_t packed_field = LoadLittle<std::uint16_t>(view, kPagePackedSizeOffset);
    if (packed_field != at - kPageHeaderSize) {
      problem([packed_field, at] {
        return "packed size field " + std::to_string(packed_field) + ", the entries take " +
               std::to_string(at - kPageHeaderSize) + " bytes";
      });
    }
  }
  check_rest();
}

}  // namespace

void EncodeIndexPage(const TPage& page, std::span<std::uint8_t, kIndexPageSize> image, const std::string& table_name) {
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
  const bool packed = page.IsCompressedLeaf();
  const bool leading = format.StoresLeading();
  const bool trailing = format.StoresTrailing();
  // An entry's size on disk, as TPage::DiskEntrySize gives it; worked out
  // here from its parts, which the loop has at hand.
  const std::size_t fixed_size = packed ? CountBytes(format) + k + kEntryPointerLength
                                        : k + kEntryPointerLength + (counts ? kEntryCountLength : 0);
  const std::size_t zone_end = format.TrailingZoneEnd();
  std::size_t at = kPageHeaderSize;
  for (int i = 0; i < count; ++i) {
    const std::size_t size =
        packed ? fixed_size - static_cast<std::size_t>(page.Leading(i)) - static_cast<std::size_t>(page.Trailing(i))
               : fixed_size;
    if (at + size > kIndexPageSize) RaiseTableError(VORA_INDEXCORRUPT, table_name);
    std::uint8_t* entry = out + at;
    at += size;
    const std::uint8_t* key = page.Key(i);
    if (!packed) {
      std::memcpy(entry, key, k);
      entry += k;
    } else {
      const std::size_t d = static_cast<std::size_t>(page.Leading(i));
      const std::size_t t = static_cast<std::size_t>(page.Trailing(i));
      if (leading) *entry++ = static_cast<std::uint8_t>(d);
      if (trailing) *entry++ = static_cast<std::uint8_t>(t);
      const std::size_t first = leading ? d : 0;
      const std::size_t zone = zone_end - t;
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
  if (packed) StoreLittle<std::uint16_t>(view, kPagePackedSizeOffset, static_cast<std::uint16_t>(at - kPageHeaderSize));
}

void DecodeIndexPageInto(std::span<const std::uint8_t, kIndexPageSize> image, TPage& page,
                         const std::string& table_name) {
  RaiseAtFirstProblem problem(table_name);
  Decode(image, page, problem);
}

TDecodedIndexPage DecodeIndexPage(std::span<const std::uint8_t, kIndexPageSize> image, const TPageFormat& format) {
  TDecodedIndexPage decoded;
  const std::span<const std::uint8_t> view(image);
  decoded.kind = image[kPageKindOffset];
  decoded.left = LoadLittle<std::int32_t>(view, kPageLeftOffset);
  decoded.right = LoadLittle<std::int32_t>(view, kPageRightOffset);
  TPage page;
  page.Reset(0, format);
  CollectProblems problem(decoded.problems);
  Decode(image, page, problem);
  const bool counts = page.IsBranch() && format.HasSubtreeCounts();
  for (int i = 0; i < page.count(); ++i) {
    TIndexPageEntry& entry = decoded.entries.emplace_back();
    entry.key.assign(page.Key(i), page.Key(i) + format.key_length);
    entry.pointer = page.Pointer(i);
    if (counts) entry.subtree_count = page.SubtreeCount(i);
  }
  return decoded;
}

}  // namespace telvora::storage
