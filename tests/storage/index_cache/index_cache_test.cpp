// The page cache of an index: capacity, recency eviction, pinning and
// growth, writing modified pages in runs, and the index's free page chain.

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "storage/bytes/byte_image.h"
#include "storage/errors/storage_errors.h"
#include "storage/index_cache/index_cache.h"
#include "support/storage/memory_index_page_store.h"

namespace telvora::storage {
namespace {

using test::TMemoryIndexPageStore;

// Page format handed to every cache in this file: slot 2 with 4-byte keys.
TPageFormat LeafFormat() {
  TPageFormat format;
  format.slot = 2;
  format.key_length = 4;
  return format;
}

// Runs the action and gives back the engine code of an EVoraEngineError it throws, or 0 when it
// finishes. So 0 means no error, and any other exception type passes through to the test.
std::uint16_t ErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVoraEngineError& error) {
    return static_cast<std::uint16_t>(error.EngineCode);
  }
  return 0;
}

// Each test starts from a file of six leaf pages and a cache of capacity 2, which is 16384 buffer
// bytes divided by 8192.
class IndexPageCacheTest : public ::testing::Test {
 protected:
  IndexPageCacheTest() {
    // Pages 1 to 6 exist in the file as leaves.
    for (std::int32_t n = 1; n <= 6; ++n) {
      auto& image = file_.pages[n];
      image.fill(0);
      image[kPageKindOffset] = static_cast<std::uint8_t>(PageKind::Leaf);
    }
    // New pages are numbered from 7, which is why the first NewPage calls below return 7, 8 and 9.
    file_.header().SetNextPageNumber(7);
  }

  // Gets and releases a page at once, so it ends unpinned and counts as the most recently used.
  // With modify set, it is left dirty for the write tests.
  void Touch(std::int32_t n, bool modify = false) {
    TPage* page = cache_.GetPage(n);
    ASSERT_NE(page, nullptr);
    if (modify) page->set_modified(true);
    cache_.ReleasePage(page);
  }

  TMemoryIndexPageStore file_;
  TPageStack spares_;
  // Declared after file_ and spares_ so that both exist before the cache is built on references to
  // them.
  TIndexCache cache_{file_, spares_, 2, LeafFormat(), 16384};
};

TEST_F(IndexPageCacheTest, CapacityIsDataBufferBytesPer8192) {
  EXPECT_EQ(cache_.capacity(), 2);
  // 65536 / 8192 = 8.
  TIndexCache larger(file_, spares_, 3, LeafFormat(), 65536);
  EXPECT_EQ(larger.capacity(), 8);
}

TEST_F(IndexPageCacheTest, LeastRecentlyUsedCleanPageLeaves) {
  Touch(1);
  Touch(2);
  Touch(1);  // 2 is now the least recently used
  Touch(3);
  EXPECT_EQ(cache_.size(), 2);
  EXPECT_TRUE(cache_.Contains(1));
  EXPECT_FALSE(cache_.Contains(2));
  EXPECT_TRUE(cache_.Contains(3));
  // Pages 1, 2 and 3 were each read once; the second touch of 1 was a hit.
  EXPECT_EQ(file_.reads, 3);
  Touch(1);
  EXPECT_EQ(file_.reads, 3) << "a cached page is not read again";
}

// Three pinned pages cannot fit in a capacity of 2. The cache grows by 4 to 6 rather than evict a
// pinned page.
TEST_F(IndexPageCacheTest, PinnedPagesMakeTheCacheGrowByFour) {
  TPage* one = cache_.GetPage(1);
  TPage* two = cache_.GetPage(2);
  TPage* three = cache_.GetPage(3);
  EXPECT_EQ(cache_.capacity(), 6);
  EXPECT_EQ(cache_.size(), 3);
  EXPECT_EQ(one->pin_count(), 1);
  cache_.ReleasePage(one);
  cache_.ReleasePage(two);
  cache_.ReleasePage(three);
  // A release past zero leaves the count at 0 instead of going negative.
  cache_.ReleasePage(three);  // not below 0
  EXPECT_EQ(three->pin_count(), 0);
  // Trimming evicts down to the capacity, which then stays where it is.
  cache_.Trim();
  EXPECT_EQ(cache_.capacity(), 6);
}

// Pages 1 and 2 are dirty and unpinned when page 3 needs room. Because they are consecutive, both
// go out in a single write. The capacity stays at 2, since writing made the room.
TEST_F(IndexPageCacheTest, ModifiedPagesAreWrittenToMakeRoom) {
  Touch(1, true);
  Touch(2, true);
  Touch(3);
  EXPECT_EQ(file_.writes, 1) << "pages 1 and 2 go in one write";
  EXPECT_EQ(file_.pages_written, 2);
  EXPECT_EQ(cache_.capacity(), 2);
  EXPECT_TRUE(cache_.Contains(3));
}

// While the table is locked, dirty pages are not written, so room for page 3 comes from growing 2
// to 6 instead.
TEST_F(IndexPageCacheTest, LockedTableKeepsModifiedPagesAndGrows) {
  file_.table_locked = true;
  Touch(1, true);
  Touch(2, true);
  Touch(3);
  EXPECT_EQ(file_.writes, 0);
  EXPECT_EQ(cache_.capacity(), 6);
  EXPECT_EQ(cache_.size(), 3);
}

// Pages 1 to 3 form one run and 5 another; 4 is clean and 6 is pinned, so that makes 2 writes of 4
// pages. The return value reports whether anything was written. After 6 is released it is written,
// and a third call finds nothing.
TEST_F(IndexPageCacheTest, WritesRunsOfConsecutiveUnpinnedPages) {
  file_.table_locked = true;  // keep everything cached while setting up
  for (std::int32_t n : {1, 2, 3, 5, 6}) Touch(n, true);
  TPage* pinned = cache_.GetPage(6);
  EXPECT_TRUE(cache_.WriteModifiedPages());
  EXPECT_EQ(file_.writes, 2) << "runs 1-3 and 5";
  EXPECT_EQ(file_.pages_written, 4);
  EXPECT_TRUE(pinned->modified()) << "a pinned page is not written";
  cache_.ReleasePage(pinned);
  EXPECT_TRUE(cache_.WriteModifiedPages());
  EXPECT_FALSE(cache_.WriteModifiedPages());
}

TEST_F(IndexPageCacheTest, APageHandleHoldsOnePinUntilItGoes) {
  TPage* page = nullptr;
  {
    // TPinnedPage owns one pin and gives it back when it is destroyed, reassigned or unwound by an
    // exception.
    TPinnedPage held = cache_.PinPage(1);
    page = held.get();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pin_count(), 1);
    TPinnedPage moved = std::move(held);
    EXPECT_FALSE(held);
    EXPECT_EQ(page->pin_count(), 1) << "a move hands the pin over, it does not take another";
    moved = cache_.PinPage(2);
    EXPECT_EQ(page->pin_count(), 0) << "assigning another page gives the first one back";
  }
  // An error thrown while the page is held gives it back too.
  EXPECT_THROW(
      {
        TPinnedPage held = cache_.PinPage(3);
        page = held.get();
        throw std::runtime_error("fault while the page is held");
      },
      std::runtime_error);
  EXPECT_EQ(page->pin_count(), 0);
  // With a change detected, PinPage obtains nothing and returns an empty handle instead of
  // throwing.
  file_.change_detected = true;
  EXPECT_FALSE(cache_.PinPage(5)) << "a page not obtained is an empty handle";
}

// Page 4 is pinned here and then set as index 2's free-chain head. PinNewPage refuses to reuse it
// and reports corruption. The pin count of 1 shows the failed call neither added nor dropped a
// pin.
TEST_F(IndexPageCacheTest, AFreeChainHeadPinnedElsewhereIsCorruptAndKeepsOnlyThatPin) {
  TPage* head = cache_.GetPage(4);
  file_.SetFreeChainHead(2, 4);
  EXPECT_EQ(ErrorCode([&] { cache_.PinNewPage(); }), VORA_INDEXCORRUPT);
  EXPECT_EQ(head->pin_count(), 1);
  cache_.ReleasePage(head);
}

// Page 0 is never a valid index page. A detected change makes GetPage return nullptr and cache
// nothing.
TEST_F(IndexPageCacheTest, PageZeroIsCorruptAndChangeDetectionGivesNothing) {
  EXPECT_EQ(ErrorCode([&] { cache_.GetPage(0); }), VORA_INDEXCORRUPT);
  file_.change_detected = true;
  EXPECT_EQ(cache_.GetPage(4), nullptr);
  EXPECT_FALSE(cache_.Contains(4));
}

// The cache is built for index 5, so its free chain is FreeChainHead(5).
TEST_F(IndexPageCacheTest, FreedPagesAreReusedLastFreedFirst) {
  TIndexCache cache(file_, spares_, 5, LeafFormat(), 16384);
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 3; ++i) {
    TPage* page = cache.NewPage();
    EXPECT_EQ(page->kind(), PageKind::RootBranch);
    EXPECT_EQ(page->count(), 0);
    EXPECT_TRUE(page->modified());
    numbers.push_back(page->number());
    cache.ReleasePage(page);
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{7, 8, 9}));
  // Freeing 8 and then 9 pushes each onto the chain head, giving 9 → 8.
  for (std::int32_t n : {8, 9}) {
    TPage* page = cache.GetPage(n);
    page->set_kind(PageKind::Leaf);
    page->set_left(7);
    cache.FreePage(page);
    EXPECT_EQ(page->left(), 0) << "links are cleared on the free chain";
    cache.ReleasePage(page);
  }
  EXPECT_EQ(file_.FreeChainHead(5), 9);
  // Writing makes the freed page reach file_.pages, so its stored image can be checked.
  cache.WriteModifiedPages();
  // The freed page is stored with its kind, no entries and the chain link.
  const auto& image = file_.pages[9];
  EXPECT_EQ(image[kPageKindOffset], static_cast<std::uint8_t>(PageKind::Leaf));
  EXPECT_EQ(LoadLittle<std::uint16_t>(image, kPageCountOffset), 0);
  // The chain link is stored in the right-link field: page 9 points to 8.
  EXPECT_EQ(LoadLittle<std::int32_t>(image, kPageRightOffset), 8);
  // Emptying the cache forces NewPage to read the chain pages back from the file.
  cache.Drop();  // the chain is followed through the file
  std::vector<std::int32_t> reused;
  for (int i = 0; i < 3; ++i) {
    TPage* page = cache.NewPage();
    EXPECT_FALSE(page->freed());
    EXPECT_EQ(page->right(), 0);
    reused.push_back(page->number());
    cache.ReleasePage(page);
  }
  // Reuse pops 9, then 8. The chain is then empty, so the file grows to page 10.
  EXPECT_EQ(reused, (std::vector<std::int32_t>{9, 8, 10}));
  EXPECT_EQ(file_.FreeChainHead(5), 0);
  // Each index keeps its own chain.
  EXPECT_EQ(file_.FreeChainHead(2), 0);
}

// A page ends at (n + 1) × 4096 − 1 bytes: (976561 + 1) × 4096 − 1 = 3,999,997,951, while page
// 976562 ends at 4,000,002,047.
TEST(IndexPageLimitTest, NewPagesStopAtTheFileLimits) {
  // Page 976,561 ends at byte 3,999,997,951; page 976,562 would pass
  // 4,000,000,000.
  EXPECT_EQ(ErrorCode([] { CheckNewPageNumber(976561, "Full"); }), 0);
  EXPECT_EQ(ErrorCode([] { CheckNewPageNumber(976562, "Full"); }), VORA_TABLEFULL);
  EXPECT_EQ(ErrorCode([] { CheckNewPageNumber(2'000'000'001, "Full"); }), VORA_TABLEFULL);
  TMemoryIndexPageStore file;
  TPageStack spares;
  TIndexCache cache(file, spares, 1, LeafFormat(), 16384);
  file.header().SetNextPageNumber(976562);
  EXPECT_EQ(ErrorCode([&] { cache.NewPage(); }), VORA_TABLEFULL);
  // A refused NewPage leaves the next page number where it was.
  EXPECT_EQ(file.header().NextPageNumber(), 976562);
}

TEST(PageStackTest, KeepsAtMostFourSparePages) {
  TPageStack stack;
  // Six pages are given but the stack keeps 4, so the last two are dropped.
  for (int i = 0; i < 6; ++i) stack.Give(std::make_unique<TPage>());
  EXPECT_EQ(stack.size(), 4u);
  auto page = stack.Take();
  EXPECT_NE(page, nullptr);
  EXPECT_EQ(stack.size(), 3u);
}

}  // namespace
}  // namespace telvora::storage
