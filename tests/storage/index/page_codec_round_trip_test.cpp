// The page codec against a plain model of the entry layouts: random pages of
// every compression, unique and not, packed (also into a buffer that held
// another page), read back into a page object that held another page
// before, and packed again must give the same image byte for byte; and
// damaged images must be refused exactly when the model
// cannot read their entries, the rest read as the model reads them.
//
// The model reads an image one byte at a time, as index_page_codec.h
// describes the entries, with none of the codec's shortcuts: it is the
// reference the codec's word-wise copies are held to.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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

struct ModelEntry {
  Key key;
  std::int32_t pointer = 0;
  std::int32_t subtree_count = 0;
  int d = 0;
  int t = 0;
};

std::int32_t ModelInt(const Image& image, std::size_t at) {
  return LoadLittle<std::int32_t>(std::span<const std::uint8_t>(image), at);
}

// The entries of an index page image, or nothing when they cannot be read.
std::optional<std::vector<ModelEntry>> ModelRead(const Image& image, const TPageFormat& format) {
  const int kind = image[kPageKindOffset];
  if (kind > static_cast<int>(PageKind::Data)) return std::nullopt;
  const std::size_t count = LoadLittle<std::uint16_t>(std::span<const std::uint8_t>(image), kPageCountOffset);
  std::vector<ModelEntry> entries;
  if (kind == static_cast<int>(PageKind::Data)) return entries;
  const std::size_t k = format.key_length;
  const bool branch = kind <= static_cast<int>(PageKind::Branch);
  std::size_t at = kPageHeaderSize;
  if (branch || format.compression == KeyCompression::None) {
    const bool counts = branch && format.HasSubtreeCounts();
    const std::size_t size = k + 4 + (counts ? 4 : 0);
    if (kPageHeaderSize + count * size > kIndexPageSize) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i, at += size) {
      ModelEntry entry;
      entry.key.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at + k));
      entry.pointer = ModelInt(image, at + k);
      entry.subtree_count = counts ? ModelInt(image, at + k + 4) : (branch ? 0 : 1);
      entries.push_back(entry);
    }
    return entries;
  }
  const bool leading = format.compression == KeyCompression::Leading || format.compression == KeyCompression::Both;
  const bool trailing = format.compression == KeyCompression::Trailing || format.compression == KeyCompression::Both;
  // Where the zeros counted by t end: before the 4-byte record id of a
  // non-unique key.
  const std::size_t zone_end = !format.unique && k >= 4 ? k - 4 : k;
  Key previous(k, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + (leading ? 1 : 0) + (trailing ? 1 : 0) > kIndexPageSize) return std::nullopt;
    const std::size_t d = leading ? image[at++] : 0;
    const std::size_t t = trailing ? image[at++] : 0;
    if (d > 254 || t > 254 || d + t > k || (i == 0 && d > 0)) return std::nullopt;
    if (t > 0 && d + t > zone_end) return std::nullopt;
    if (at + (k - d - t) + 4 > kIndexPageSize) return std::nullopt;
    ModelEntry entry;
    entry.d = static_cast<int>(d);
    entry.t = static_cast<int>(t);
    for (std::size_t j = 0; j < k; ++j) {
      if (j < d) {
        entry.key.push_back(previous[j]);
      } else if (t > 0 && j >= zone_end - t && j < zone_end) {
        entry.key.push_back(0);
      } else {
        entry.key.push_back(image[at++]);
      }
    }
    entry.pointer = ModelInt(image, at);
    entry.subtree_count = 1;
    at += 4;
    previous = entry.key;
    entries.push_back(entry);
  }
  return entries;
}

TPageFormat Format(std::size_t k, bool unique, KeyCompression compression, std::uint8_t attribute = 0) {
  TPageFormat format;
  format.slot = 1;
  format.key_length = k;
  format.unique = unique;
  format.compression = compression;
  format.attribute = attribute;
  return format;
}

// Sorted distinct keys that share long leading runs and end in long zero
// runs (both past 254 bytes when K allows), each following the one before.
std::vector<Key> RandomKeys(std::mt19937& random, std::size_t k, bool unique, int n) {
  std::vector<Key> keys;
  Key key(k, 0);
  const std::size_t body = unique || k < 4 ? k : k - 4;
  for (int i = 0; i < n; ++i) {
    if (body > 0) {
      // From a random position on (often near the end, for long shared
      // runs), new bytes of a small alphabet, then zeros.
      const std::size_t from = random() % 2 == 0 ? body - 1 - random() % std::min<std::size_t>(body, 6) : random() % body;
      const std::size_t zeros_from = from + 1 + random() % (body - from);
      for (std::size_t j = from; j < body; ++j) key[j] = j < zeros_from ? static_cast<std::uint8_t>(random() % 4) : 0;
    }
    if (body < k) {
      // The record id, big-endian as keys store it.
      const std::uint32_t id = static_cast<std::uint32_t>(random());
      for (std::size_t j = 0; j < 4; ++j) key[body + j] = static_cast<std::uint8_t>(id >> (24 - 8 * j));
    }
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// A page of as many of the keys as fit, so that its last entries end close
// to the end of the image.
void Fill(TPage& page, PageKind kind, const std::vector<Key>& keys, std::mt19937& random) {
  page.set_kind(kind);
  for (const Key& key : keys) {
    const int at = page.count();
    page.InsertEntry(at, key.data(), static_cast<std::int32_t>(random()), static_cast<std::int32_t>(random() % 100000));
    page.RecomputeCompressionAfterInsert(at);
    if (page.Overfull()) {
      page.RemoveEntryKeepingCompression(at);
      break;
    }
  }
}

struct Shape {
  std::size_t k;
  bool unique;
};

// Key lengths around the 8-byte words the codec copies in and the 254-byte
// limit of d and t, with and without the record-id suffix.
const Shape kShapes[] = {
    {1, true},    {3, true},   {4, true},    {5, true},   {7, true},    {8, true},    {9, true},
    {16, true},   {17, true},  {61, true},   {300, true}, {526, true},  {4, false},   {5, false},
    {8, false},   {9, false},  {12, false},  {13, false}, {68, false},  {261, false}, {300, false},
    {526, false},
};

const KeyCompression kCompressions[] = {KeyCompression::None, KeyCompression::Leading, KeyCompression::Trailing,
                                        KeyCompression::Both};

bool Refused(const Image& image, TPage& page) {
  try {
    DecodeIndexPageInto(image, page, "Pages");
  } catch (const EVoraEngineError& error) {
    EXPECT_EQ(error.EngineCode, VORA_INDEXCORRUPT);
    return true;
  }
  return false;
}

void ExpectEntriesAsModel(const TPage& page, const std::vector<ModelEntry>& model, bool compressed_leaf) {
  ASSERT_EQ(page.count(), static_cast<int>(model.size()));
  const std::size_t k = page.key_length();
  for (int i = 0; i < page.count(); ++i) {
    const ModelEntry& entry = model[static_cast<std::size_t>(i)];
    ASSERT_EQ(Key(page.Key(i), page.Key(i) + k), entry.key) << "entry " << i;
    ASSERT_EQ(page.Pointer(i), entry.pointer) << "entry " << i;
    if (page.IsBranch() && page.format().HasSubtreeCounts()) {
      ASSERT_EQ(page.SubtreeCount(i), entry.subtree_count) << "entry " << i;
    }
    if (compressed_leaf) {
      ASSERT_EQ(page.Leading(i), entry.d) << "entry " << i;
      ASSERT_EQ(page.Trailing(i), entry.t) << "entry " << i;
    }
  }
}

TEST(PageCodecRoundTripTest, PackReadAndPackAgainGiveTheSameImage) {
  std::mt19937 random(20261214);
  // One object for every read, as the cache reuses its page objects: what
  // an earlier page left in it must not show.
  TPage reader;
  reader.Reset(1, Format(526, true, KeyCompression::Both));
  reader.set_kind(PageKind::Leaf);
  int d_at_limit = 0;
  int t_at_limit = 0;
  // One buffer for every page too, as the cache packs its writes, told
  // where the page before left it zero.
  Image reused;
  reused.fill(0xA5);
  std::size_t reused_zero_from = kIndexPageSize;
  for (const Shape& shape : kShapes) {
    for (const KeyCompression compression : kCompressions) {
      for (const PageKind kind : {PageKind::Leaf, PageKind::RootBranch}) {
        for (const std::uint8_t attribute : {0, 1}) {
          if (kind == PageKind::Leaf && attribute == 1) continue;
          SCOPED_TRACE("K " + std::to_string(shape.k) + (shape.unique ? " unique" : " non-unique") + " compression " +
                       std::to_string(static_cast<int>(compression)) + " kind " + std::to_string(static_cast<int>(kind)) +
                       " attribute " + std::to_string(attribute));
          const TPageFormat format = Format(shape.k, shape.unique, compression, attribute);
          for (int trial = 0; trial < 6; ++trial) {
            TPage page;
            page.Reset(9, format);
            Fill(page, kind, RandomKeys(random, shape.k, shape.unique, 1200), random);
            page.set_left(static_cast<std::int32_t>(random()));
            page.set_right(static_cast<std::int32_t>(random()));
            for (int i = 0; page.IsCompressedLeaf() && i < page.count(); ++i) {
              d_at_limit += page.Leading(i) == kMaxCompressedRun ? 1 : 0;
              t_at_limit += page.Trailing(i) == kMaxCompressedRun ? 1 : 0;
            }
            Image first;
            first.fill(0xA5);
            EncodeIndexPage(page, first, "Pages");

            reused_zero_from = EncodeIndexPage(page, reused, "Pages", reused_zero_from);
            ASSERT_TRUE(reused == first) << "trial " << trial;

            const std::optional<std::vector<ModelEntry>> model = ModelRead(first, format);
            ASSERT_TRUE(model.has_value());
            ExpectEntriesAsModel(page, *model, page.IsCompressedLeaf());

            // Filling the object's buffer first leaves bytes the read must
            // overwrite wherever it depends on them.
            for (int i = 0; i < reader.count(); ++i) std::fill_n(reader.MutableKey(i), reader.key_length(), 0xEE);
            reader.Reset(9, format);
            ASSERT_FALSE(Refused(first, reader));
            ExpectEntriesAsModel(reader, *model, page.IsCompressedLeaf());
            ASSERT_EQ(reader.packed_size(), page.packed_size());
            ASSERT_EQ(reader.left(), page.left());
            ASSERT_EQ(reader.right(), page.right());

            Image second;
            second.fill(0x5A);
            EncodeIndexPage(reader, second, "Pages");
            ASSERT_TRUE(first == second) << "trial " << trial;
          }
        }
      }
    }
  }
  // The runs reached the largest d and t a byte may carry.
  EXPECT_GT(d_at_limit, 0);
  EXPECT_GT(t_at_limit, 0);
}

TEST(PageCodecRoundTripTest, DamagedImagesAreRefusedWhenTheModelCannotReadThem) {
  std::mt19937 random(1412);
  TPage reader;
  reader.Reset(1, Format(526, true, KeyCompression::Both));
  int refused = 0;
  int read = 0;
  for (const Shape& shape : kShapes) {
    for (const KeyCompression compression : kCompressions) {
      SCOPED_TRACE("K " + std::to_string(shape.k) + (shape.unique ? " unique" : " non-unique") + " compression " +
                   std::to_string(static_cast<int>(compression)));
      const TPageFormat format = Format(shape.k, shape.unique, compression);
      TPage page;
      page.Reset(9, format);
      Fill(page, PageKind::Leaf, RandomKeys(random, shape.k, shape.unique, 1200), random);
      Image sound{};
      EncodeIndexPage(page, sound, "Pages");
      // Where the entries start, for damage aimed at the d and t bytes.
      std::vector<std::size_t> starts;
      std::size_t at = kPageHeaderSize;
      for (int i = 0; i < page.count(); ++i) {
        starts.push_back(at);
        at += page.DiskEntrySize(i);
      }
      for (int trial = 0; trial < 60; ++trial) {
        Image image = sound;
        switch (random() % 4) {
          case 0:  // the entry count
            StoreLittle<std::uint16_t>(image, kPageCountOffset,
                                       static_cast<std::uint16_t>(page.count() + static_cast<int>(random() % 5) - 2));
            break;
          case 1:  // the page kind
            image[kPageKindOffset] = static_cast<std::uint8_t>(random() % 6);
            break;
          default: {  // a d or t byte, near or at its limits
            const std::size_t start = starts[random() % starts.size()] + random() % 2;
            const std::uint8_t values[] = {0, 1, 3, 4, 5, 8, 253, 254, 255, static_cast<std::uint8_t>(random())};
            image[start] = values[random() % std::size(values)];
            break;
          }
        }
        const std::optional<std::vector<ModelEntry>> model = ModelRead(image, format);
        const bool compressed_leaf = image[kPageKindOffset] >= static_cast<std::uint8_t>(PageKind::Leaf) &&
                                     image[kPageKindOffset] <= static_cast<std::uint8_t>(PageKind::RootLeaf) &&
                                     compression != KeyCompression::None;
        reader.Reset(9, format);
        const bool cache_refused = Refused(image, reader);
        ASSERT_EQ(cache_refused, !model.has_value()) << "trial " << trial;
        const TDecodedIndexPage checked = DecodeIndexPage(image, format);
        if (cache_refused) {
          ++refused;
          EXPECT_FALSE(checked.problems.empty()) << "trial " << trial;
          continue;
        }
        ++read;
        if (image[kPageKindOffset] == static_cast<std::uint8_t>(PageKind::Data)) continue;
        ExpectEntriesAsModel(reader, *model, compressed_leaf);
        ASSERT_EQ(checked.entries.size(), model->size());
        for (std::size_t i = 0; i < model->size(); ++i) ASSERT_EQ(checked.entries[i].key, (*model)[i].key);
      }
    }
  }
  // Both verdicts came up often enough for the comparison to mean something.
  EXPECT_GT(refused, 200);
  EXPECT_GT(read, 200);
}

}  // namespace
}  // namespace telvora::storage
