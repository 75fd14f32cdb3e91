// The shapes an index takes at its edges: the first key, the first split,
// emptying and refilling, duplicates in unique indexes, compressed leaves,
// searches with short keys, and the 64-level path limit.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "storage/errors/storage_errors.h"
#include "storage/index/index_key.h"
#include "storage/index/index_tree.h"
#include "support/storage/memory_index_page_store.h"

namespace telvora::storage {
namespace {

using test::TMemoryIndexPageStore;

// Reduces memcmp to -1, 0 or 1 in ascending order. This is the comparator every Index here uses.
int CompareAscending(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  const int result = std::memcmp(a, b, n);
  return result == 0 ? 0 : (result < 0 ? -1 : 1);
}

// Bundles a memory page store, a spare-page stack, a cache with 16384 data buffer bytes and a tree
// named "ByName". The fields are declared in the order that each one's constructor needs the ones
// before it.
struct Index {
  explicit Index(std::size_t k, std::uint8_t compression = 0, bool unique = true)
      : cache(file, spares, 1, Format(k, compression, unique), 16384), tree(cache, CompareAscending, "ByName") {}

  static TPageFormat Format(std::size_t k, std::uint8_t compression, bool unique) {
    TPageFormat format;
    format.slot = 1;
    format.key_length = k;
    format.compression = static_cast<KeyCompression>(compression);
    format.unique = unique;
    return format;
  }

  // Pins the page only long enough to read its kind, then releases it.
  PageKind Kind(std::int32_t n) {
    TPage* page = cache.GetPage(n);
    const PageKind kind = page->kind();
    cache.ReleasePage(page);
    return kind;
  }
  int Count(std::int32_t n) {
    TPage* page = cache.GetPage(n);
    const int count = page->count();
    cache.ReleasePage(page);
    return count;
  }
  // Returns the root of slot 1, which the tests expect to be 0 when the index is empty.
  std::int32_t Root() const { return file.RootPage(1); }

  TMemoryIndexPageStore file;
  TPageStack spares;
  TIndexCache cache;
  TIndexTree tree;
};

// Puts the number in the first four bytes and leaves the rest zero, so k must be at least 4. The
// tests expect these keys to sort in numeric order, including -1 before 0.
std::vector<std::uint8_t> NumberKey(std::size_t k, std::int32_t n) {
  std::vector<std::uint8_t> key(k, 0);
  EncodeSignedKey(n, std::span<std::uint8_t>(key).first(4));
  return key;
}

// With K = 60, 63 keys are expected to stay in one root leaf. The 64th must split it into two
// plain leaves of 32 under a root branch with exactly two entries, whose subtree counts add up to
// 64.
TEST(IndexTreeShapeTest, FirstKeyMakesRootLeafAndOverflowMakesRootBranch) {
  Index index(60);
  index.tree.AddKey(NumberKey(60, 1).data(), 1);
  ASSERT_NE(index.Root(), 0);
  EXPECT_EQ(index.Kind(index.Root()), PageKind::RootLeaf);
  for (int i = 2; i <= 63; ++i) index.tree.AddKey(NumberKey(60, i).data(), i);
  EXPECT_EQ(index.Kind(index.Root()), PageKind::RootLeaf) << "63 entries fit a leaf of K = 60";
  index.tree.AddKey(NumberKey(60, 64).data(), 64);
  const std::int32_t root = index.Root();
  ASSERT_EQ(index.Kind(root), PageKind::RootBranch);
  TPage* page = index.cache.GetPage(root);
  ASSERT_EQ(page->count(), 2);
  const std::int32_t left = page->Pointer(0);
  const std::int32_t right = page->Pointer(1);
  EXPECT_EQ(page->SubtreeCount(0), 32);
  EXPECT_EQ(page->SubtreeCount(1), 32);
  index.cache.ReleasePage(page);
  EXPECT_EQ(index.Kind(left), PageKind::Leaf);
  EXPECT_EQ(index.Kind(right), PageKind::Leaf);
  EXPECT_EQ(index.tree.KeyCount(), 64);
}

// Removing the only key must clear the root and put its page at the head of slot 1's free chain. A
// second delete and a find then see an empty index, and the next insert must take that same page
// and leave the chain empty.
TEST(IndexTreeShapeTest, DeletingTheLastKeyFreesTheRootForReuse) {
  Index index(8);
  const auto key = NumberKey(8, 5);
  index.tree.AddKey(key.data(), 5);
  const std::int32_t page = index.Root();
  EXPECT_TRUE(index.tree.DeleteKey(key.data()));
  EXPECT_EQ(index.Root(), 0);
  EXPECT_EQ(index.file.FreeChainHead(1), page);
  EXPECT_FALSE(index.tree.DeleteKey(key.data()));
  EXPECT_FALSE(index.tree.Find(key.data(), 8, true).has_value());
  index.tree.AddKey(key.data(), 6);
  EXPECT_EQ(index.Root(), page) << "the freed page is taken again";
  EXPECT_EQ(index.file.FreeChainHead(1), 0);
}

// The refusal must name the index and table in the error. The store's change counter must not
// move, so nothing was written.
TEST(IndexTreeShapeTest, UniqueIndexRefusesAnEqualKeyWithItsName) {
  Index index(5);
  const auto key = NumberKey(5, 9);
  index.tree.AddKey(key.data(), 1);
  const int changes = index.file.changes;
  try {
    index.tree.AddKey(key.data(), 2);
    FAIL() << "accepted";
  } catch (const EVoraEngineError& error) {
    EXPECT_EQ(error.EngineCode, VORA_KEYVIOL);
    EXPECT_EQ(error.ContextIndex, "ByName");
    EXPECT_EQ(error.ContextTable, "Tree");
  }
  EXPECT_EQ(index.file.changes, changes);
  EXPECT_EQ(index.tree.KeyCount(), 1);
}

// A refused insert, a delete of a missing key and an insert stopped by a
// broken leaf take back the counts they changed on the way down; a cache of
// two pages writes those pages to make room for the leaf, so the file must
// get the restored counts too.
TEST(IndexTreeShapeTest, RefusedChangesLeaveTheCountsRightInTheFile) {
  // The keys are the even numbers 2..600, so every odd key is absent. This lets two of the
  // refusals aim at keys the index does not hold.
  constexpr std::size_t kWide = 400;  // ten entries a page: three levels soon
  constexpr int kKeys = 300;
  Index index(kWide);
  for (std::int32_t n = 1; n <= kKeys; ++n) index.tree.AddKey(NumberKey(kWide, n * 2).data(), n);
  ASSERT_GE(index.tree.path().depth(), 3);
  index.cache.WriteModifiedPages();
  index.cache.Drop();
  // The splits grew the first cache; a fresh one holds two pages again.
  TIndexCache cache(index.file, index.spares, 1, Index::Format(kWide, 0, true), 16384);
  TIndexTree tree(cache, CompareAscending, "ByName");
  const std::function<void()> refusals[] = {
      [&] { EXPECT_THROW(tree.AddKey(NumberKey(kWide, 2 * (kKeys / 2)).data(), 9999), EVoraEngineError); },
      [&] { EXPECT_FALSE(tree.DeleteKey(NumberKey(kWide, 2 * (kKeys / 3) + 1).data())); },
      [&] {
        // A leaf that reads as a data page stops the insert with 8965.
        const auto key = NumberKey(kWide, 2 * (kKeys / 4) + 1);
        // The forward find of the absent key 151 gives the leaf the insert is expected to reach.
        // Dropping the cache makes the damaged kind byte be read from the file, and restoring that
        // byte afterwards keeps the next refusals on a sound tree.
        const auto place = tree.Find(key.data(), kWide, true);
        ASSERT_TRUE(place.has_value());
        cache.Drop();
        auto& kind = index.file.pages[place->leaf][kPageKindOffset];
        const std::uint8_t leaf_kind = kind;
        kind = static_cast<std::uint8_t>(PageKind::Data);
        EXPECT_THROW(tree.AddKey(key.data(), 9999), EVoraEngineError);
        cache.WriteModifiedPages();
        cache.Drop();
        kind = leaf_kind;
      },
  };
  for (const auto& refuse : refusals) {
    refuse();
    cache.WriteModifiedPages();
    cache.Drop();
    EXPECT_EQ(tree.KeyCount(), kKeys);
    // Ordinals come from the subtree counts along the path, so a count left changed by a refused
    // operation would shift n - 1 for these sampled keys.
    for (std::int32_t n : {1, kKeys / 3, kKeys / 2, kKeys}) {
      const auto found = tree.Find(NumberKey(kWide, n * 2).data(), kWide, true);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->record_number, n);
      EXPECT_EQ(found->ordinal, n - 1);
    }
  }
}

// The keys are 9 bytes: value 7 in four bytes, a 1 in byte 4, and the id in the last four. The ids
// are inserted as 3, 1, 2 with records 30, 10, 20, but the 5-byte search must still find id 1
// first at ordinal 0 and id 3 last at ordinal 2.
TEST(IndexTreeShapeTest, NonUniqueIndexKeepsEqualValuesInRecordIdOrder) {
  Index index(9, 0, false);
  for (std::int32_t id : {3, 1, 2}) {
    std::vector<std::uint8_t> key(9, 0);
    EncodeSignedKey(7, std::span<std::uint8_t>(key).first(4));
    key[4] = 1;
    EncodeSignedKey(id, std::span<std::uint8_t>(key).subspan(5));
    index.tree.AddKey(key.data(), id * 10);
  }
  // A search over the value alone finds the first and the last of them.
  const auto value = NumberKey(5, 7);
  std::vector<std::uint8_t> prefix(value);
  prefix[4] = 1;
  const auto first = index.tree.Find(prefix.data(), 5, true);
  const auto last = index.tree.Find(prefix.data(), 5, false);
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->record_number, 10);
  EXPECT_EQ(first->ordinal, 0);
  EXPECT_EQ(last->record_number, 30);
  EXPECT_EQ(last->ordinal, 2);
}

TEST(IndexTreeShapeTest, ShortKeySearchesCrossLeafBoundaries) {
  Index index(8);
  // Key i carries group i/100 followed by i itself. For example, group 3 covers ordinals 300..399
  // and records 301..400, which is what the prefix searches below expect.
  for (std::int32_t i = 0; i < 2000; ++i) {
    std::vector<std::uint8_t> key(8, 0);
    EncodeSignedKey(i / 100, std::span<std::uint8_t>(key).first(4));  // 100 equal prefixes each
    EncodeSignedKey(i, std::span<std::uint8_t>(key).subspan(4));
    index.tree.AddKey(key.data(), i + 1);
  }
  for (std::int32_t group = 0; group < 20; ++group) {
    const auto prefix = NumberKey(4, group);
    const auto first = index.tree.Find(prefix.data(), 4, true);
    const auto last = index.tree.Find(prefix.data(), 4, false);
    ASSERT_TRUE(first && last) << group;
    EXPECT_EQ(first->ordinal, group * 100);
    EXPECT_EQ(first->record_number, group * 100 + 1);
    EXPECT_EQ(last->ordinal, group * 100 + 99);
    EXPECT_EQ(last->record_number, group * 100 + 100);
  }
  // Past the ends.
  const auto beyond = NumberKey(4, 20);
  // A forward search above the largest group and a backward search below the smallest must both
  // find nothing.
  EXPECT_FALSE(index.tree.Find(beyond.data(), 4, true).has_value());
  const auto before = NumberKey(4, -1);
  EXPECT_FALSE(index.tree.Find(before.data(), 4, false).has_value());
}

TEST(IndexTreeShapeTest, CompressedLeavesHoldMoreThanUncompressedCapacity) {
  // Both indexes get the same 200 keys: 50 'M' bytes, a 4-byte number, then zeros. Only the index
  // with compression 3 is expected to keep all of them in a single root leaf.
  Index plain(61);
  Index packed(61, 3);
  for (std::int32_t i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> key(61, 0);
    std::fill_n(key.begin(), 50, 'M');  // a long shared prefix
    EncodeSignedKey(i, std::span<std::uint8_t>(key).subspan(50, 4));
    plain.tree.AddKey(key.data(), i);
    packed.tree.AddKey(key.data(), i);
  }
  EXPECT_EQ(plain.Kind(plain.Root()), PageKind::RootBranch);
  EXPECT_EQ(packed.Kind(packed.Root()), PageKind::RootLeaf);
  EXPECT_EQ(packed.Count(packed.Root()), 200);
  EXPECT_GT(200, LeafCapacity(61));
}

TEST(PagePathTest, MoreThan64LevelsIsCorrupt) {
  TPagePath path;
  // Exactly kMaxPathLevels pushes are accepted. The next one must throw and leave the depth
  // unchanged.
  for (int i = 0; i < kMaxPathLevels; ++i) path.Push(i + 1, 0, "Deep");
  try {
    path.Push(65, 0, "Deep");
    FAIL() << "accepted";
  } catch (const EVoraEngineError& error) {
    EXPECT_EQ(error.EngineCode, VORA_INDEXCORRUPT);
  }
  EXPECT_EQ(path.depth(), kMaxPathLevels);
}

TEST(IndexTreeShapeTest, ACycleOfBranchPagesIsCorrupt) {
  // A root branch whose child is a branch pointing back at it: the descent
  // must stop with 8965, not loop.
  Index index(4);
  // The cycle is built by hand: a root branch points to a branch child that points back to the
  // root. Both pages are released before the insert descends, and slot 1 is made to use the root.
  TPage* root = index.cache.NewPage();
  TPage* child = index.cache.NewPage();
  const std::uint8_t key[4] = {0, 0, 0, 1};
  root->set_kind(PageKind::RootBranch);
  root->InsertEntry(0, key, child->number(), 1);
  child->set_kind(PageKind::Branch);
  child->InsertEntry(0, key, root->number(), 1);
  index.file.SetRootPage(1, root->number());
  index.cache.ReleasePage(root);
  index.cache.ReleasePage(child);
  try {
    index.tree.AddKey(key, 1);
    FAIL() << "accepted";
  } catch (const EVoraEngineError& error) {
    EXPECT_EQ(error.EngineCode, VORA_INDEXCORRUPT);
  }
}

}  // namespace
}  // namespace telvora::storage
