// Random inserts and deletes on index trees of every shape, checked against
// an ordered map after every batch: the in-order walk, the pages' counts,
// kinds and sibling links, and each key's ordinal position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "storage/errors/storage_errors.h"
#include "storage/index/index_key.h"
#include "storage/index/index_tree.h"
#include "storage/index_cache/index_cache.h"
#include "support/storage/memory_index_page_store.h"

namespace telvora::storage {
namespace {

using Key = std::vector<std::uint8_t>;

struct TreeCase {
  const char* name;
  std::size_t key_length;
  bool unique;
  bool descending;
  std::uint8_t compression;
  bool no_counts;
  int operations;
  int data_buffer_bytes = 16384;  // 2 cached pages, the default
};

// Reduces memcmp to -1, 0 or 1 and flips the sign for descending indexes, so the tree's comparator
// and the model's ordering always agree: comparing {1} with {2} gives -1 ascending and +1
// descending.
int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, bool descending) {
  const int result = std::memcmp(a, b, length);
  const int sign = result == 0 ? 0 : (result < 0 ? -1 : 1);
  return descending ? -sign : sign;
}

// Drives one TIndexTree with random inserts and deletes while mirroring every accepted change in
// an ordered multimap, then checks the tree's pages against that multimap after each batch.
class TreeModel {
 public:
  // Members are built in declaration order: case_, compare_, model_, file_, spares_, cache_,
  // tree_, random_. The cache needs the store and the spare stack, and the tree needs the cache
  // and the comparator. The four prefixes are drawn only after random_ has been seeded.
  explicit TreeModel(const TreeCase& c)
      : case_(c),
        compare_([descending = c.descending](const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
          return CompareBytes(a, b, n, descending);
        }),
        model_([descending = c.descending](const Key& a, const Key& b) {
          // The multimap compares a.size() bytes. Every generated key is key_length bytes long, so
          // both sides always have the same length.
          return CompareBytes(a.data(), b.data(), a.size(), descending) < 0;
        }),
        cache_(file_, spares_, 1, Format(c), c.data_buffer_bytes),
        tree_(cache_, compare_, "ByValue"),
        random_(static_cast<unsigned>(c.key_length * 7919 + c.compression * 31 + (c.unique ? 1 : 0))) {
    for (int i = 0; i < 4; ++i) prefixes_.push_back(RandomBytes(ValueLength()));
  }

  // Slot 1 is the slot that Check later reads through RootPage(1) and FreeChainHead(1). Attribute
  // 1 turns subtree counts off, which is why Check then expects branch counts of 0 and an ordinal
  // of -1.
  static TPageFormat Format(const TreeCase& c) {
    TPageFormat format;
    format.slot = 1;
    format.key_length = c.key_length;
    format.descending = c.descending;
    format.unique = c.unique;
    format.attribute = c.no_counts ? 1 : 0;
    format.compression = static_cast<KeyCompression>(c.compression);
    return format;
  }

  // Non-unique keys end in a record-id suffix. Only the bytes before that suffix are random.
  std::size_t ValueLength() const { return case_.key_length - (case_.unique ? 0 : kRecordIdSuffixLength); }

  Key RandomBytes(std::size_t n) {
    std::uniform_int_distribution<int> byte(1, 255);
    Key bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random_));
    return bytes;
  }

  // Keys with shared prefixes of random length and zero tails, from a small
  // alphabet so that equal values (duplicates) come often.
  Key RandomKey() {
    // Builds the key as a random-length piece of one prefix, then up to six letters from 1..12,
    // then zeros. For example, value length 2 with shared = 1 and a drawn tail of 4 is clipped to
    // 1 letter, giving [p0, letter].
    const std::size_t value_length = ValueLength();
    Key key(case_.key_length, 0);
    std::uniform_int_distribution<std::size_t> prefix_pick(0, prefixes_.size() - 1);
    std::uniform_int_distribution<std::size_t> prefix_length(0, value_length);
    const Key& prefix = prefixes_[prefix_pick(random_)];
    const std::size_t shared = prefix_length(random_);
    std::copy_n(prefix.begin(), shared, key.begin());
    std::uniform_int_distribution<std::size_t> tail_length(0, 6);
    std::uniform_int_distribution<int> letter(1, 12);
    const std::size_t tail = std::min(tail_length(random_), value_length - shared);
    for (std::size_t i = 0; i < tail; ++i) key[shared + i] = static_cast<std::uint8_t>(letter(random_));
    if (!case_.unique) {
      // Every call takes a fresh id, including calls made from Delete. Non-unique keys are
      // therefore never repeated, and only unique indexes can see a duplicate.
      EncodeSignedKey(next_record_id_++, std::span<std::uint8_t>(key).subspan(value_length));
    }
    return key;
  }

  // Presence is looked up before AddKey. Success must mean the model lacked the key. A throw must
  // be a key violation on a unique index. The record number grows on every call, so a wrong
  // pointer shows up in the walk.
  void Insert() {
    Key key = RandomKey();
    const std::int32_t record = next_record_++;
    const bool present = model_.count(key) != 0;
    try {
      tree_.AddKey(key.data(), record);
      ASSERT_FALSE(present) << "a duplicate key was accepted";
      // The model only learns the key after the tree has accepted it, so the two stay in step even
      // when a refusal throws.
      model_.emplace(std::move(key), record);
    } catch (const EVoraEngineError& error) {
      ASSERT_TRUE(present) << error.what();
      ASSERT_EQ(error.EngineCode, VORA_KEYVIOL);
      ASSERT_TRUE(case_.unique);
      duplicates_refused_++;
    }
  }

  void Delete() {
    // One delete in eight, and every delete on an empty model, tries a random key instead. With
    // the small alphabet such a key may already be held, so a refusal is only asserted when the
    // model lacks it.
    if (model_.empty() || random_() % 8 == 0) {
      // A key the index does not hold is refused without a change.
      Key key = RandomKey();
      if (model_.count(key) == 0) {
        ASSERT_FALSE(tree_.DeleteKey(key.data()));
      }
      return;
    }
    auto it = model_.begin();
    // Picks a uniformly random held key. Advancing a multimap iterator is linear in the distance.
    std::advance(it, static_cast<long>(random_() % model_.size()));
    ASSERT_TRUE(tree_.DeleteKey(it->first.data()));
    model_.erase(it);
  }

  // Every Page call is paired with a ReleasePage. The pin check at the end of Check would report
  // any page left pinned.
  TPage* Page(std::int32_t n) {
    TPage* page = cache_.GetPage(n);
    EXPECT_NE(page, nullptr);
    return page;
  }

  // Walks one subtree: checks kinds, first keys and counts; collects the
  // pages of each level in order. Returns the number of leaf entries.
  std::int64_t CheckSubtree(std::int32_t n, int level, bool root, std::vector<std::vector<std::int32_t>>& levels,
                            const Key* first_key) {
    TPage* page = Page(n);
    // Pages are pushed in pre-order, left child before right, so each level's list comes out in
    // key order. The sibling-link check depends on this.
    if (static_cast<int>(levels.size()) <= level) levels.resize(static_cast<std::size_t>(level) + 1);
    levels[static_cast<std::size_t>(level)].push_back(n);
    EXPECT_EQ(page->IsRoot(), root) << "page " << n;
    EXPECT_FALSE(page->freed());
    EXPECT_GT(page->count(), 0) << "an empty page stayed in the tree: " << n;
    if (page->IsCompressedLeaf()) {
      // Compressed leaves are limited by their packed size. Every other page is limited by its
      // entry count.
      EXPECT_LE(page->packed_size(), kPageDataSize);
    } else {
      EXPECT_LE(page->count(), page->Capacity());
    }
    if (first_key != nullptr && page->count() > 0) {
      // A parent's entry key must equal the first key of the child it points to.
      EXPECT_EQ(std::memcmp(page->Key(0), first_key->data(), case_.key_length), 0) << "parent key of page " << n;
    }
    std::int64_t total = 0;
    if (page->IsLeaf()) {
      total = page->count();
      for (int i = 0; i < page->count(); ++i) {
        // Leaves are visited left to right, so walk_ collects the whole index in key order.
        walk_.emplace_back(Key(page->Key(i), page->Key(i) + case_.key_length), page->Pointer(i));
      }
    } else {
      std::vector<std::pair<Key, std::pair<std::int32_t, std::int32_t>>> entries;
      for (int i = 0; i < page->count(); ++i) {
        entries.push_back({Key(page->Key(i), page->Key(i) + case_.key_length),
                           {page->Pointer(i), page->SubtreeCount(i)}});
      }
      // Entries are copied so the branch can be released before recursing. This keeps no page of
      // this walk pinned while its children are read.
      cache_.ReleasePage(page);
      page = nullptr;
      for (const auto& [key, child] : entries) {
        const std::int64_t below = CheckSubtree(child.first, level + 1, false, levels, &key);
        // Each subtree count must equal the leaf entries actually found below it, or must be 0
        // when counts are off.
        EXPECT_EQ(child.second, case_.no_counts ? 0 : below) << "count of child " << child.first;
        total += below;
      }
    }
    cache_.ReleasePage(page);
    return total;
  }

  void Check() {
    walk_.clear();
    const std::int32_t root = file_.RootPage(1);
    if (model_.empty()) {
      ASSERT_EQ(root, 0) << "an empty index keeps a root";
    } else {
      ASSERT_NE(root, 0);
      std::vector<std::vector<std::int32_t>> levels;
      CheckSubtree(root, 0, true, levels, nullptr);
      // Sibling links run through each level in key order.
      for (const auto& pages : levels) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
          TPage* page = Page(pages[i]);
          // The first page of a level must have a left link of 0, the last a right link of 0, and
          // every other page must link to its neighbours in the level list.
          EXPECT_EQ(page->left(), i == 0 ? 0 : pages[i - 1]) << "left link of " << pages[i];
          EXPECT_EQ(page->right(), i + 1 == pages.size() ? 0 : pages[i + 1]) << "right link of " << pages[i];
          cache_.ReleasePage(page);
        }
      }
    }
    ASSERT_EQ(walk_.size(), model_.size());
    auto expected = model_.begin();
    // Keys are compared entry by entry in order, along with their record numbers, so a misplaced
    // or wrongly pointing entry fails here.
    for (std::size_t i = 0; i < walk_.size(); ++i, ++expected) {
      ASSERT_EQ(walk_[i].first, expected->first) << "key " << i;
      ASSERT_EQ(walk_[i].second, expected->second) << "record of key " << i;
    }
    ASSERT_EQ(tree_.KeyCount(), static_cast<std::int64_t>(model_.size()));
    // Ordinal positions, forward and backward finds, for about 250 keys
    // spread over the index (the walk above saw every key already).
    const std::size_t stride = std::max<std::size_t>(1, model_.size() / 250);
    std::int64_t rank = -1;
    for (const auto& [key, record] : model_) {
      ++rank;
      if (static_cast<std::size_t>(rank) % stride != 0 && static_cast<std::size_t>(rank) + 1 != model_.size()) continue;
      const auto forward = tree_.Find(key.data(), key.size(), true);
      ASSERT_TRUE(forward.has_value());
      EXPECT_EQ(forward->record_number, record);
      // The ordinal must be the key's zero-based rank in the model, or -1 when counts are off.
      EXPECT_EQ(forward->ordinal, case_.no_counts ? -1 : rank);
      const auto backward = tree_.Find(key.data(), key.size(), false);
      ASSERT_TRUE(backward.has_value());
      // Each key occurs once, so the backward find must land on the same record as the forward
      // one.
      EXPECT_EQ(backward->record_number, record);
    }
    // Every page is unpinned again.
    for (int n = 1; n < file_.header().NextPageNumber(); ++n) {
      if (cache_.Contains(n)) {
        TPage* page = cache_.GetPage(n);
        // The only pin left should be the one this GetPage just took.
        EXPECT_EQ(page->pin_count(), 1) << "page " << n << " left pinned";
        cache_.ReleasePage(page);
      }
    }
  }

  // Writes every page and forgets the cache, so that the next batch reads
  // the images back.
  void Flush() {
    cache_.WriteModifiedPages();
    cache_.Drop();
  }

  void Run() {
    // Batches are at least 200 operations. For example, 12000 operations give batches of 800, so
    // 15 batches; 2000 operations give 10 batches of 200.
    const int batch = std::max(200, case_.operations / 15);
    for (int done = 0; done < case_.operations; done += batch) {
      // Grow during the first half, shrink during the second.
      const bool growing = done < case_.operations / 2;
      for (int i = 0; i < batch; ++i) {
        // Inserts are 75% of operations while growing and 25% while shrinking.
        const bool insert = (random_() % 100) < (growing ? 75u : 25u);
        if (insert) {
          ASSERT_NO_FATAL_FAILURE(Insert());
        } else {
          ASSERT_NO_FATAL_FAILURE(Delete());
        }
      }
      ASSERT_NO_FATAL_FAILURE(Check()) << "after " << done + batch << " operations";
      // Flushes after batches 0, 3, 6 and so on, so some checks run on pages read back from their
      // images and others on pages still in the cache.
      if ((done / batch) % 3 == 0) Flush();
    }
    // Empty it completely: the root goes and the pages join the free chain.
    while (!model_.empty()) {
      // Deletes always take the smallest key, so the tree is emptied from its left edge.
      ASSERT_TRUE(tree_.DeleteKey(model_.begin()->first.data()));
      model_.erase(model_.begin());
    }
    ASSERT_NO_FATAL_FAILURE(Check());
    EXPECT_NE(file_.FreeChainHead(1), 0);
    // Growing again takes the freed pages before new ones at the end.
    const std::int32_t end = file_.header().NextPageNumber();
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(Insert());
    ASSERT_NO_FATAL_FAILURE(Check());
    // The 50 new inserts must reuse freed pages without taking any page past the old end.
    EXPECT_EQ(file_.header().NextPageNumber(), end);
    if (case_.unique) {
      // Confirms that the duplicate-refusal path actually ran for unique shapes.
      EXPECT_GT(duplicates_refused_, 0);
    }
  }

 private:
  TreeCase case_;
  KeyComparator compare_;
  // Ordered by the same direction as the tree. Because no key repeats, iteration order equals the
  // tree's key order.
  std::multimap<Key, std::int32_t, std::function<bool(const Key&, const Key&)>> model_;
  test::TMemoryIndexPageStore file_;
  TPageStack spares_;
  TIndexCache cache_;
  TIndexTree tree_;
  std::mt19937 random_;
  std::vector<Key> prefixes_;
  // Filled by CheckSubtree with each leaf entry's key and pointer, in walk order.
  std::vector<std::pair<Key, std::int32_t>> walk_;
  // There are two counters: one for the record numbers given to AddKey, and one for the ids
  // written into non-unique key suffixes.
  std::int32_t next_record_ = 1;
  std::int32_t next_record_id_ = 1;
  int duplicates_refused_ = 0;
};

class IndexTreeModelTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(IndexTreeModelTest, MatchesOrderedModelThroughInsertsAndDeletes) {
  TreeModel model(GetParam());
  model.Run();
}

// The fields are, in order: name, key length, unique, descending, compression, no counts,
// operations, and optionally data buffer bytes. For example, k6_both is a 6-byte non-unique
// ascending index with compression 3, counts kept, 12000 operations and 65536 buffer bytes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IndexTreeModelTest,
    ::testing::Values(TreeCase{"k2_unique", 2, true, false, 0, false, 2000},
                      TreeCase{"k2_unique_desc_leading", 2, true, true, 1, false, 2000},
                      TreeCase{"k6_both", 6, false, false, 3, false, 12000, 65536},
                      TreeCase{"k12_desc_trailing", 12, false, true, 2, false, 3000},
                      TreeCase{"k20_unique_no_counts", 20, true, false, 0, true, 8000, 65536},
                      TreeCase{"k65_plain", 65, false, false, 0, false, 12000, 65536},
                      TreeCase{"k65_both", 65, false, false, 3, false, 12000, 65536},
                      TreeCase{"k65_unique_desc_both", 65, true, true, 3, false, 2000},
                      TreeCase{"k130_unique_leading", 130, true, false, 1, false, 2000},
                      TreeCase{"k300_desc_trailing_no_counts", 300, false, true, 2, true, 2000},
                      TreeCase{"k522_unique", 522, true, false, 0, false, 1500},
                      TreeCase{"k526_both", 526, false, false, 3, false, 1500}),
    [](const ::testing::TestParamInfo<TreeCase>& shape) { return std::string(shape.param.name); });

}  // namespace
}  // namespace telvora::storage
