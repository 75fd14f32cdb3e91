// Reading a page image to check it: the problems reported for each way an
// image can be wrong, which of them the page cache refuses, and that the
// check and the cache read the same entries from any image the cache takes.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "storage/bytes/byte_image.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/storage_errors.h"
#include "storage/index/index_page_codec.h"
#include "storage/index_cache/page.h"

namespace telvora::storage {
namespace {

using Image = std::array<std::uint8_t, kIndexPageSize>;
using Key = std::vector<std::uint8_t>;

// Only key length, uniqueness and compression vary between cases; the slot is always 1.
TPageFormat Format(std::size_t k, bool unique, KeyCompression compression) {
  TPageFormat format;
  format.slot = 1;
  format.key_length = k;
  format.unique = unique;
  format.compression = compression;
  return format;
}

// A zero image with its header set.
Image Header(PageKind kind, int count, std::uint16_t packed = 0) {
  // Count and packed size are stored as little-endian 16-bit values. Every entry byte stays zero,
  // so an uncompressed entry reads as an all-zero key and pointer.
  Image image{};
  image[kPageKindOffset] = static_cast<std::uint8_t>(kind);
  StoreLittle<std::uint16_t>(image, kPageCountOffset, static_cast<std::uint16_t>(count));
  StoreLittle<std::uint16_t>(image, kPagePackedSizeOffset, packed);
  return image;
}

// Returns true only when the cache read throws VORA_INDEXCORRUPT. An accepted image, or any other
// engine code, gives false, so a wrong code shows up as a mismatch in cache_refuses.
bool CacheRefuses(const Image& image, const TPageFormat& format) {
  TPage page;
  page.Reset(5, format);
  try {
    DecodeIndexPageInto(image, page, "Pages");
  } catch (const EVoraEngineError& error) {
    return error.EngineCode == VORA_INDEXCORRUPT;
  }
  return false;
}

// entries_read counts the entries the check still decodes before, or despite, the problem.
struct ProblemCase {
  const char* name;
  TPageFormat format;
  std::function<Image()> image;
  std::vector<std::string> problems;
  std::size_t entries_read;
  bool cache_refuses;  // the entries cannot be read as stored
};

// Sizes used below, taken from the messages: the header takes 13 bytes and the entry area the
// remaining 4,083. A plain entry with K = 4 is 8 bytes, and a Leading one is 9, with one count
// byte ahead of key and pointer. For 600 plain entries, 4,083 / 8 leaves 510 whole entries read.
std::vector<ProblemCase> ProblemCases() {
  const TPageFormat plain = Format(4, true, KeyCompression::None);
  const TPageFormat leading = Format(4, true, KeyCompression::Leading);
  const TPageFormat trailing = Format(4, true, KeyCompression::Trailing);
  return {
      {"unknown_kind", plain, [] { return Header(static_cast<PageKind>(9), 0); },
       {"page kind 9 is not a page kind"}, 0, true},
      {"count_past_the_page", plain, [] { return Header(PageKind::Leaf, 600); },  // 600 × 8 bytes
       {"600 entries of 8 bytes do not fit 4,083 bytes"}, 510, true},
      {"first_entry_with_leading_count", leading,
       [] {
         // The first entry has no earlier key to share leading bytes with, so a leading count of 2
         // cannot be right, and decoding stops before this entry.
         Image image = Header(PageKind::Leaf, 1, 1);
         image[kPageHeaderSize] = 2;
         return image;
       },
       {"entry 1: counts d=2 t=0 impossible here"}, 0, true},
      {"trailing_count_past_the_key", trailing,
       [] {
         // A trailing count of 5 would drop more bytes than the 4-byte key has.
         Image image = Header(PageKind::Leaf, 1, 1);
         image[kPageHeaderSize] = 5;
         return image;
       },
       {"entry 1: counts d=0 t=5 impossible here"}, 0, true},
      // K = 8 with the record-id suffix: t may cover 4 bytes at most.
      {"trailing_count_into_the_suffix", Format(8, false, KeyCompression::Trailing),
       [] {
         Image image = Header(PageKind::Leaf, 1, 1);
         image[kPageHeaderSize] = 5;
         return image;
       },
       {"entry 1: trailing count leaves no room for the record id"}, 0, true},
      // 453 entries of 9 bytes end at 4,090; the 454th needs 9 more.
      {"entry_ends_past_the_page", leading, [] { return Header(PageKind::Leaf, 500, 4078); },
       {"entry 454 ends beyond the entry area"}, 453, true},
      // 453 entries of 9 bytes and one of 6 (d = 3) fill the page exactly.
      {"entry_starts_past_the_page", leading,
       [] {
         // The 454th entry's count byte says 3 shared leading bytes, so it takes 6 bytes. 13 +
         // 4,077 + 6 = 4,096, so entry 455 would start at the page end.
         Image image = Header(PageKind::Leaf, 455, 4083);
         image[kPageHeaderSize + 453 * 9] = 3;
         return image;
       },
       {"entry 455 starts beyond the entry area"}, 454, true},
      {"packed_size_on_an_uncompressed_page", plain, [] { return Header(PageKind::Leaf, 1, 12); },
       {"packed size 12 on a page without compression"}, 1, false},
      {"packed_size_that_differs", leading, [] { return Header(PageKind::Leaf, 2, 7); },  // 2 × 9 bytes
       {"packed size field 7, the entries take 18 bytes"}, 2, false},
      {"bytes_after_the_entries", plain,
       [] {
         // One plain entry ends at 13 + 8 = 21. The non-zero last byte is reported, yet the cache
         // takes the page because its entries are readable.
         Image image = Header(PageKind::Leaf, 1);
         image[kIndexPageSize - 1] = 1;
         return image;
       },
       {"bytes after the entries (from offset 21) not zero"}, 1, false},
  };
}

class IndexPageProblemsTest : public ::testing::TestWithParam<ProblemCase> {};

// The cache takes only the images whose problems are a packed-size mismatch or stray bytes after
// the entries; each other case leaves some entry unreadable.
TEST_P(IndexPageProblemsTest, CheckReportsAndCacheRefusesWhatLeavesEntriesUnreadable) {
  const ProblemCase& c = GetParam();
  const Image image = c.image();
  const TDecodedIndexPage decoded = DecodeIndexPage(image, c.format);
  EXPECT_EQ(decoded.problems, c.problems);
  EXPECT_EQ(decoded.entries.size(), c.entries_read);
  EXPECT_EQ(CacheRefuses(image, c.format), c.cache_refuses);
}

INSTANTIATE_TEST_SUITE_P(Images, IndexPageProblemsTest, ::testing::ValuesIn(ProblemCases()),
                         [](const ::testing::TestParamInfo<ProblemCase>& image_case) { return std::string(image_case.param.name); });

TEST(IndexPageDecodeTest, SoundPagesHaveNoProblemsAndTheirEntriesWhole) {
  // A branch with subtree counts, and a compressed leaf of keys ending in
  // the record id.
  TPage branch;
  branch.Reset(3, Format(4, true, KeyCompression::Both));
  branch.set_kind(PageKind::RootBranch);
  const Key low = {1, 2, 0, 0};
  const Key high = {1, 3, 0, 0};
  // Branch entries carry subtree counts (40 and 2 here). Leaf entries have none, which the decoded
  // entry shows as an empty optional.
  branch.InsertEntry(0, low.data(), 17, 40);
  branch.InsertEntry(1, high.data(), 18, 2);
  TPage leaf;
  leaf.Reset(4, Format(8, false, KeyCompression::Both));
  leaf.set_kind(PageKind::Leaf);
  // Each leaf key ends in the record-id suffix 80 00 00 0n. RecomputeCompression sets the counts
  // the page is then encoded with.
  const std::vector<Key> keys = {{0x41, 0, 0, 0, 0x80, 0, 0, 1}, {0x41, 0x42, 0, 0, 0x80, 0, 0, 2}};
  for (int i = 0; i < 2; ++i) leaf.InsertEntry(i, keys[static_cast<std::size_t>(i)].data(), 30 + i, 1);
  leaf.RecomputeCompression();

  for (const TPage* page : {&branch, &leaf}) {
    Image image{};
    EncodeIndexPage(*page, image, "Pages");
    const TDecodedIndexPage decoded = DecodeIndexPage(image, page->format());
    // The streamed front() is evaluated only when the check fails, that is, only when problems is
    // not empty.
    EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
    EXPECT_EQ(decoded.kind, static_cast<std::uint8_t>(page->kind()));
    ASSERT_EQ(decoded.entries.size(), static_cast<std::size_t>(page->count()));
    for (int i = 0; i < page->count(); ++i) {
      const TIndexPageEntry& entry = decoded.entries[static_cast<std::size_t>(i)];
      EXPECT_EQ(entry.key, Key(page->Key(i), page->Key(i) + page->key_length()));
      EXPECT_EQ(entry.pointer, page->Pointer(i));
      if (page->IsBranch()) {
        EXPECT_EQ(entry.subtree_count, page->SubtreeCount(i));
      } else {
        EXPECT_FALSE(entry.subtree_count.has_value());
      }
    }
  }
}

// The check and the cache must never disagree about a page: whatever the
// cache takes, the check reads the same entries; whatever the cache refuses,
// the check reports.
TEST(IndexPageDecodeTest, CheckAndCacheReadDamagedImagesAlike) {
  // A fixed seed makes all 1,200 trials (300 for each of the four compressions) the same on every
  // run.
  std::mt19937 random(11);
  for (const KeyCompression compression :
       {KeyCompression::None, KeyCompression::Leading, KeyCompression::Trailing, KeyCompression::Both}) {
    const TPageFormat format = Format(9, false, compression);
    TPage page;
    page.Reset(2, format);
    page.set_kind(PageKind::Leaf);
    Key key(9, 0);
    // Keys come in groups of eight that share byte 1, byte 2 is zero for the first key of each
    // group, and the last byte always differs. Neighbouring keys therefore share differing numbers
    // of leading and trailing bytes.
    for (int i = 0; i < 40; ++i) {
      key[1] = static_cast<std::uint8_t>(i / 8);
      key[2] = static_cast<std::uint8_t>(i % 8 == 0 ? 0 : i);
      key[8] = static_cast<std::uint8_t>(i);
      page.InsertEntry(i, key.data(), 100 + i, 1);
    }
    page.RecomputeCompression();
    Image sound{};
    EncodeIndexPage(page, sound, "Pages");
    for (int trial = 0; trial < 300; ++trial) {
      Image image = sound;
      // A few bytes of the header or the entries changed.
      for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
        // Changes land in the header or the first 400 entry bytes. Most new values are below 12,
        // and one change in seven writes any byte value.
        image[random() % (kPageHeaderSize + 400)] = static_cast<std::uint8_t>(random() % 7 == 0 ? random() : random() % 12);
      }
      const TDecodedIndexPage checked = DecodeIndexPage(image, format);
      TPage cached;
      cached.Reset(2, format);
      try {
        DecodeIndexPageInto(image, cached, "Pages");
      } catch (const EVoraEngineError&) {
        EXPECT_FALSE(checked.problems.empty()) << "trial " << trial;
        continue;
      }
      // When the cache takes the image, the check must read the same count, and the same 9-byte
      // key and pointer for each entry. ASSERT ends the test at the first difference.
      ASSERT_EQ(checked.entries.size(), static_cast<std::size_t>(cached.count())) << "trial " << trial;
      for (int i = 0; i < cached.count(); ++i) {
        const TIndexPageEntry& entry = checked.entries[static_cast<std::size_t>(i)];
        ASSERT_EQ(entry.key, Key(cached.Key(i), cached.Key(i) + 9)) << "trial " << trial << " entry " << i;
        ASSERT_EQ(entry.pointer, cached.Pointer(i)) << "trial " << trial << " entry " << i;
      }
    }
  }
}

}  // namespace
}  // namespace telvora::storage
