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

// The entry loops move key bytes in blocks: K and the pieces of a
// compressed key are run-time sizes, for which a library call per piece
// cost more than the copying. From 16 bytes on, 16-byte blocks, the last one
// overlapping the one before; from 8, two overlapping 8-byte words; below 8,
// one word. So a piece of n bytes reads and writes exactly n bytes, or 8
// when n is below 8: up to 7 bytes past it, which each caller says are its
// own. Every piece that is not empty writes at least its first 8 bytes.
using Word = std::uint64_t;
constexpr std::size_t kWord = sizeof(Word);
constexpr std::size_t kBlock = 2 * kWord;

inline void CopyWords(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  // The short pieces first: most pieces of a compressed key are.
  if (n <= kWord) {
    if (n != 0) std::memcpy(to, from, kWord);
  } else if (n <= kBlock) {
    Word head;
    Word tail;
    std::memcpy(&head, from, kWord);
    std::memcpy(&tail, from + n - kWord, kWord);
    std::memcpy(to, &head, kWord);
    std::memcpy(to + n - kWord, &tail, kWord);
  } else {
    for (std::size_t j = 0; j + kBlock < n; j += kBlock) std::memcpy(to + j, from + j, kBlock);
    std::memcpy(to + n - kBlock, from + n - kBlock, kBlock);
  }
}

inline void ZeroWords(std::uint8_t* to, std::size_t n) {
  if (n <= kWord) {
    if (n != 0) std::memset(to, 0, kWord);
  } else if (n <= kBlock) {
    std::memset(to, 0, kWord);
    std::memset(to + n - kWord, 0, kWord);
  } else {
    for (std::size_t j = 0; j + kBlock < n; j += kBlock) std::memset(to + j, 0, kBlock);
    std::memset(to + n - kBlock, 0, kBlock);
  }
}

// The record id at the end of a non-unique key, whose bytes a compressed
// entry always stores: TPageFormat::TrailingZoneEnd leaves this many.
constexpr std::size_t kRecordIdLength = kEntryPointerLength;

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

// An expanded entry in the page's buffer (page.h): the key, then the
// pointer, the subtree count, d and t. Word copies into the key may run 7
// bytes past it, into these 10 bytes, which are set after the key.
void FinishEntry(std::uint8_t* entry, std::size_t k, std::int32_t pointer, std::int32_t subtree, std::uint8_t d,
                 std::uint8_t t) {
  std::memcpy(entry + k, &pointer, sizeof pointer);
  std::memcpy(entry + k + kEntryPointerLength, &subtree, sizeof subtree);
  entry[k + 8] = d;
  entry[k + 9] = t;
}

// Reads `count` entries of a branch or of a leaf without compression from
// `at` into the page's buffer from `entry` on; the caller has checked that
// they fit the image.
void ReadPlainEntries(const std::uint8_t* in, std::size_t at, std::uint8_t* entry, int count, const TPage& page) {
  const std::size_t k = page.key_length();
  const bool branch = page.IsBranch();
  const bool counts = branch && page.format().HasSubtreeCounts();
  const std::size_t size = k + kEntryPointerLength + (counts ? kEntryCountLength : 0);
  const std::size_t stride = page.EntryStride();
  for (int i = 0; i < count; ++i, entry += stride, at += size) {
    // A word copy reads up to 7 bytes past the key, which stay inside the
    // image but for the last entries of a full page.
    if (at + k + kWord <= kIndexPageSize) {
      CopyWords(entry, in + at, k);
    } else {
      std::memcpy(entry, in + at, k);
    }
    const std::int32_t subtree = counts ? LoadInt32(in + at + k + kEntryPointerLength) : (branch ? 0 : 1);
    FinishEntry(entry, k, LoadInt32(in + at + k), subtree, 0, 0);
  }
}

// Expands up to `count` entries of a compressed leaf from `at` into the
// page's buffer from `entry` on, stopping at the first entry that cannot be
// read; returns how many were read, with `at` just past them. kLeading and
// kTrailing say which of d and t the entries store.
template <bool kLeading, bool kTrailing, typename Problem>
int ReadPackedEntries(const std::uint8_t* in, std::size_t& at, std::uint8_t* entry, int count, const TPage& page,
                      Problem& problem) {
  const std::size_t k = page.key_length();
  const std::size_t stride = page.EntryStride();
  const std::size_t zone_end = page.format().TrailingZoneEnd();
  const std::size_t suffix = k - zone_end;  // the record id's bytes, or none
  constexpr std::size_t kCountsSize = (kLeading ? 1 : 0) + (kTrailing ? 1 : 0);
  const std::size_t run_max = std::min<std::size_t>(kMaxCompressedRun, k);
  std::size_t d_max = 0;  // the first entry has no entry before it to share with
  int i = 0;
  for (; i < count; ++i, entry += stride, d_max = run_max) {
    if (at + kCountsSize > kIndexPageSize) {
      problem([i] { return EntryName(i) + " starts beyond the entry area"; });
      break;
    }
    const std::size_t d = kLeading ? in[at] : 0;
    const std::size_t t = kTrailing ? in[at + kCountsSize - 1] : 0;
    at += kCountsSize;
    // One test for every bad d and t on the way of sound pages (t <= K - d
    // follows from the zeros ending before the record id); which rule broke
    // is worked out only for the report.
    if (d > d_max || t > run_max || (t != 0 && d + t > zone_end)) {
      if (d > static_cast<std::size_t>(kMaxCompressedRun) || t > static_cast<std::size_t>(kMaxCompressedRun) || d > k ||
          t > k - d || (i == 0 && d != 0)) {
        problem([i, d, t] {
          return EntryName(i) + ": counts d=" + std::to_string(d) + " t=" + std::to_string(t) + " impossible here";
        });
      } else {
        problem([i] { return EntryName(i) + ": trailing count leaves no room for the record id"; });
      }
      break;
    }
    const std::size_t stored = k - d - t;
    const std::size_t end = at + stored + kEntryPointerLength;
    if (end > kIndexPageSize) {
      problem([i] { return EntryName(i) + " ends beyond the entry area"; });
      break;
    }
    const std::uint8_t* const from = in + at;
    // The shared bytes from the entry before (none for the first), then the
    // stored bytes, the zeros and the record id over whatever the words
    // wrote past each piece. Each piece that is not empty writes at least 8
    // bytes from its start, or (the record id) every byte to the key's end,
    // so every byte a word ran over is written again, by a later piece or
    // by FinishEntry.
    CopyWords(entry, entry - stride, d);
    const std::size_t zone = kTrailing && t != 0 ? zone_end - t : k;  // where the zeros start
    const std::size_t middle = zone - d;
    if (end + kWord <= kIndexPageSize) {
      // The words read stay inside the image: at most 3 bytes past this
      // entry's end.
      CopyWords(entry + d, from, middle);
      if (kTrailing && t != 0) {
        ZeroWords(entry + zone, t);
        if (suffix != 0) std::memcpy(entry + zone_end, from + middle, kRecordIdLength);
      }
    } else {
      std::memcpy(entry + d, from, middle);
      if (kTrailing && t != 0) {
        std::memset(entry + zone, 0, t);
        std::memcpy(entry + zone_end, from + middle, suffix);
      }
    }
    // A compressed leaf keeps the counts it was stored with: working them
    // out again from the keys cost a third of an index search's time.
    FinishEntry(entry, k, LoadInt32(from + stored), 1, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(t));
    at = end;
  }
  return i;
}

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
  if (!page.IsCompressedLeaf()) {
    const bool counts = page.IsBranch() && format.HasSubtreeCounts();
    const std::size_t size = format.key_length + kEntryPointerLength + (counts ? kEntryCountLength : 0);
    if (at + static_cast<std::size_t>(count) * size > kIndexPageSize) {
      problem([count, size] {
        return std::to_string(count) + " entries of " + std::to_string(size) + " bytes do not fit 4,083 bytes";
      });
      count = static_cast<int>(kPageDataSize / size);
    }
    ReadPlainEntries(in, at, page.AppendEntries(count), count, page);
    at += static_cast<std::size_t>(count) * size;
    if constexpr (Problem::kChecksWholeImage) {
      const std::size_t packed_field = LoadLittle<std::uint16_t>(view, kPagePackedSizeOffset);
      if (packed_field != 0) {
        problem([packed_field] { return "packed size " + std::to_string(packed_field) + " on a page without compression"; });
      }
    }
    check_rest();
    return;
  }
  std::uint8_t* const first = page.AppendEntries(count);
  int read = 0;
  switch (format.compression) {
    case KeyCompression::Leading:
      read = ReadPackedEntries<true, false>(in, at, first, count, page, problem);
      break;
    case KeyCompression::Trailing:
      read = ReadPackedEntries<false, true>(in, at, first, count, page, problem);
      break;
    default:
      read = ReadPackedEntries<true, true>(in, at, first, count, page, problem);
      break;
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

// Writes the entries of a branch or of a leaf without compression into the
// image from the header on; returns where they end.
std::size_t WritePlainEntries(const TPage& page, std::uint8_t* out, const std::string& table_name) {
  const std::size_t k = page.key_length();
  const bool counts = page.IsBranch() && page.format().HasSubtreeCounts();
  const std::size_t size = k + kEntryPointerLength + (counts ? kEntryCountLength : 0);
  const std::size_t stride = page.EntryStride();
  const std::uint8_t* entry = page.count() > 0 ? page.Key(0) : nullptr;
  std::size_t at = kPageHeaderSize;
  for (int i = 0; i < page.count(); ++i, entry += stride, at += size) {
    if (at + size > kIndexPageSize) RaiseTableError(VORA_INDEXCORRUPT, table_name);
    // The words run at most 7 bytes past the key, over the pointer written
    // next and the start of the next entry, or past the last entry, which
    // the caller zeroes; while they stay inside the image.
    if (at + size + kWord <= kIndexPageSize) {
      CopyWords(out + at, entry, k);
    } else {
      std::memcpy(out + at, entry, k);
    }
    std::int32_t pointer;
    std::memcpy(&pointer, entry + k, sizeof pointer);
    StoreInt32(out + at + k, pointer);
    if (counts) {
      std::int32_t subtree;
      std::memcpy(&subtree, entry + k + kEntryPointerLength, sizeof subtree);
      StoreInt32(out + at + k + kEntryPointerLength, subtree);
    }
  }
  return at;
}

// Writes the entries of a compressed leaf into the image from the header
// on, under their current d and t; returns where they end. kLeading and
// kTrailing say which of d and t the entries store.
template <bool kLeading, bool kTrailing>
std::size_t WritePackedEntries(const TPage& page, std::uint8_t* out, const std::string& table_name) {
  const std::size_t k = page.key_length();
  const std::size_t stride = page.EntryStride();
  const std::size_t zone_end = page.format().TrailingZoneEnd();
  const std::size_t suffix = k - zone_end;
  constexpr std::size_t kCountsSize = (kLeading ? 1 : 0) + (kTrailing ? 1 : 0);
  const std::uint8_t* key = page.count() > 0 ? page.Key(0) : nullptr;
  std::size_t at = kPageHeaderSize;
  for (int i = 0; i < page.count(); ++i, key += stride) {
    const std::size_t d = kLeading ? key[k + 8] : 0;
    const std::size_t t = kTrailing ? key[k + 9] : 0;
    const std::size_t stored = k - d - t;
    const std::size_t end = at + kCountsSize + stored + kEntryPointerLength;
    if (end > kIndexPageSize) RaiseTableError(VORA_INDEXCORRUPT, table_name);
    std::uint8_t* const entry = out + at;
    if (kLeading) entry[0] = static_cast<std::uint8_t>(d);
    if (kTrailing) entry[kCountsSize - 1] = static_cast<std::uint8_t>(t);
    std::uint8_t* const bytes = entry + kCountsSize;
    const std::size_t zone = kTrailing && t != 0 ? zone_end - t : k;  // where the zeros start
    const std::size_t middle = zone - d;
    // The words run at most 7 bytes past a piece: over the next piece or
    // the pointer, both written after it, or at most 3 bytes past the
    // entry, over the next entry or past the last one, which the caller
    // zeroes; while they stay inside the image.
    if (end + kWord <= kIndexPageSize) {
      CopyWords(bytes, key + d, middle);
      if (kTrailing && t != 0 && suffix != 0) std::memcpy(bytes + middle, key + zone_end, kRecordIdLength);
    } else {
      std::memcpy(bytes, key + d, middle);
      if (kTrailing && t != 0) std::memcpy(bytes + middle, key + zone_end, suffix);
    }
    std::int32_t pointer;
    std::memcpy(&pointer, key + k, sizeof pointer);
    StoreInt32(bytes + stored, pointer);
    at = end;
  }
  return at;
}

}  // namespace

std::size_t EncodeIndexPage(const TPage& page, std::span<std::uint8_t, kIndexPageSize> image,
                            const std::string& table_name, std::size_t zero_from) {
  // Every byte is written: the header, the entries, then zeros up to where
  // the image is known to be zero (the buffer may hold an earlier page).
  const std::span<std::uint8_t> view(image);
  image[kPageKindOffset] = static_cast<std::uint8_t>(page.kind());
  const int count = page.freed() ? 0 : page.count();
  StoreLittle<std::uint16_t>(view, kPageCountOffset, static_cast<std::uint16_t>(count));
  StoreLittle<std::int32_t>(view, kPageLeftOffset, page.left());
  StoreLittle<std::int32_t>(view, kPageRightOffset, page.right());
  StoreLittle<std::uint16_t>(view, kPagePackedSizeOffset, 0);
  std::uint8_t* const out = image.data();
  zero_from = std::clamp(zero_from, kPageHeaderSize, kIndexPageSize);
  if (page.freed()) {
    std::fill(image.begin() + kPageHeaderSize, image.begin() + static_cast<std::ptrdiff_t>(zero_from), 0);
    return kPageHeaderSize;
  }
  if (page.kind() == PageKind::Data) {
    const auto data = page.Data();
    std::copy(data.begin(), data.end(), image.begin() + kPageHeaderSize);
    return kIndexPageSize;
  }
  std::size_t at = kPageHeaderSize;
  const bool packed = page.IsCompressedLeaf();
  if (!packed) {
    at = WritePlainEntries(page, out, table_name);
  } else {
    switch (page.format().compression) {
      case KeyCompression::Leading:
        at = WritePackedEntries<true, false>(page, out, table_name);
        break;
      case KeyCompression::Trailing:
        at = WritePackedEntries<false, true>(page, out, table_name);
        break;
      default:
        at = WritePackedEntries<true, true>(page, out, table_name);
        break;
    }
  }
  // The words the entries were written in may have run up to 7 bytes past
  // the last one.
  const std::size_t written = std::min(at + kWord, kIndexPageSize);
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(std::max(written, zero_from)), 0);
  if (packed) StoreLittle<std::uint16_t>(view, kPagePackedSizeOffset, static_cast<std::uint16_t>(at - kPageHeaderSize));
  return at;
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
