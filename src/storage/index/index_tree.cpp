/*
 * Implements a B-tree over index pages held in a page cache, with lookup, insertion, deletion and
 * key counting. The free search functions binary-search one page with a caller's comparator over a
 * given key length and return a 1-based position, whether it matched, and the subtree counts
 * before it. TIndexTree walks from the root and records each page and chosen entry in path_.
 * AddKey and DeleteKey then use that path to split, merge, redistribute or free pages from the
 * leaf upward, and to refresh parents' first keys. When the index keeps subtree counts, Descend
 * changes each branch's count on the way down, and UndoCounts reverses this when the key proves
 * duplicate or missing, or a page below is broken.
 */
#include "storage/index/index_tree.h"

#include <algorithm>
#include <utility>

#include "storage/errors/storage_errors.h"

namespace telvora::storage {
namespace {

// The number of entries less than the key (lower bound) and not greater
// (upper bound), over the compared length, and whether the entry at the
// bound (lower) or before it (upper) was found equal on the way, which saves
// comparing it once more.
struct TBound {
  // LowerBound returns the 0-based index of the first entry not less than the key; UpperBound
  // returns the number of entries not greater than it.
  int position = 0;
  bool equal = false;
};

// Example: keys 10, 20, 20, 30 and key 20 give position 1 with equal set (entry 1). Key 25 gives
// position 3 with equal clear.
TBound LowerBound(const TPage& page, const std::uint8_t* key, std::size_t length, const KeyComparator& compare) {
  TBound bound;
  int high = page.count();
  while (bound.position < high) {
    const int middle = bound.position + (high - bound.position) / 2;
    const int order = compare(page.Key(middle), key, length);
    if (order < 0) {
      bound.position = middle + 1;
    } else {
      high = middle;
      // high only shrinks, down to the returned position, so the last entry that set equal is the
      // one at that position.
      bound.equal = order == 0;
    }
  }
  return bound;
}

TBound UpperBound(const TPage& page, const std::uint8_t* key, std::size_t length, const KeyComparator& compare) {
  TBound bound;
  int high = page.count();
  while (bound.position < high) {
    const int middle = bound.position + (high - bound.position) / 2;
    const int order = compare(page.Key(middle), key, length);
    if (order <= 0) {
      bound.position = middle + 1;
      // For keys 10, 20, 20, 30 and key 20, this returns 3 with equal set from entry 2, the entry
      // just before the position.
      bound.equal = order == 0;
    } else {
      high = middle;
    }
  }
  return bound;
}

// The counts of the entries before the 1-based position's entry.
std::int64_t CountsBeforePosition(const TPage& page, int position) {
  // The entry at 1-based position p has p - 1 entries before it. Positions 0 and 1 have none, so
  // no count is read.
  return position <= 1 ? 0 : page.CountBefore(position - 1);
}

}  // namespace

TPageSearch SearchForInsert(const TPage& page, const std::uint8_t* key, std::size_t length,
                            const KeyComparator& compare) {
  TPageSearch result;
  // As a 1-based index, upper.position is the last entry not greater than the key, and 0 when the
  // key is below every entry. For keys 10, 20, 30 and key 25 it is 2, and inserting at 0-based
  // index 2 puts 25 before 30.
  const TBound upper = UpperBound(page, key, length, compare);
  result.position = upper.position;
  result.found = upper.equal;
  result.counts_before = CountsBeforePosition(page, result.position);
  return result;
}

TPageSearch SearchExact(const TPage& page, const std::uint8_t* key, std::size_t length,
                        const KeyComparator& compare) {
  TPageSearch result;
  const TBound lower = LowerBound(page, key, length, compare);
  // When an equal entry exists, position is its 1-based index (the first of equals); otherwise it
  // is the last entry less than the key, or 0.
  if (lower.equal) {
    result.position = lower.position + 1;
    result.found = true;
  } else {
    result.position = lower.position;
  }
  result.counts_before = CountsBeforePosition(page, result.position);
  return result;
}

TPageSearch SearchForPosition(const TPage& page, const std::uint8_t* key, std::size_t length,
                              const KeyComparator& compare, bool first_at_or_after) {
  TPageSearch result;
  if (first_at_or_after) {
    const TBound lower = LowerBound(page, key, length, compare);
    // Here position is the first entry not less than the key, and count + 1 when there is none.
    // CountBefore(lower.position) equals CountBefore(position - 1), so no guard is needed.
    result.position = lower.position + 1;
    result.found = lower.equal;
    result.counts_before = page.CountBefore(lower.position);
  } else {
    const TBound upper = UpperBound(page, key, length, compare);
    result.position = upper.position;
    result.found = upper.equal;
    result.counts_before = CountsBeforePosition(page, result.position);
  }
  return result;
}

TIndexTree::TIndexTree(TIndexCache& cache, KeyComparator compare, std::string index_name)
    : cache_(cache), compare_(std::move(compare)), index_name_(std::move(index_name)) {}

void TIndexTree::Corrupt() const { RaiseTableError(VORA_INDEXCORRUPT, cache_.file().TableName()); }

// A root page number of 0 stands for an empty tree throughout.
std::int32_t TIndexTree::Root() const { return cache_.file().RootPage(cache_.slot()); }

TPinnedPage TIndexTree::Get(std::int32_t n) {
  TPinnedPage page = cache_.PinPage(n);
  // Changes run under the write lock, where change detection never fires;
  // a page that cannot be had there is a broken cache.
  if (!page) Corrupt();
  // A freed or data page reached through the tree's links means the links are broken.
  if (page->freed() || page->kind() == PageKind::Data) Corrupt();
  return page;
}

std::int32_t TIndexTree::CountFor(const TPage& page) const {
  // Returns 0 without counts, so callers can pass the result whether or not the index keeps
  // counts.
  return Counts() ? static_cast<std::int32_t>(page.TotalSubtreeCount()) : 0;
}

void TIndexTree::Descend(const std::uint8_t* key, std::int32_t count_delta, TCountsBefore& counts_before) {
  try {
    DescendCounting(key, count_delta, counts_before);
  } catch (...) {
    // A broken page below (VORA_INDEXCORRUPT) leaves the counts above as they were; a
    // failure while putting them back must not hide the first.
    try {
      // path_.depth() covers exactly the branch levels pushed so far, and each had its count
      // changed before the next page was fetched. The leaf is pushed last, and nothing fails after
      // that push.
      UndoCounts(path_.depth(), count_delta, counts_before);
    } catch (...) {
    }
    throw;
  }
}

void TIndexTree::DescendCounting(const std::uint8_t* key, std::int32_t count_delta, TCountsBefore& counts_before) {
  // path_ is rebuilt on every descent. Only the first page may be a root.
  path_.Clear();
  std::int32_t n = Root();
  const bool counting = count_delta != 0 && Counts();
  while (true) {
    TPinnedPage page = Get(n);
    if (page->IsRoot() != path_.empty()) Corrupt();
    if (page->IsLeaf()) {
      path_.Push(n, 0, cache_.file().TableName());
      return;
    }
    if (page->count() == 0) Corrupt();
    const TPageSearch search = SearchForInsert(*page, key, K(), compare_);
    // Picks the last entry whose key is not greater, or the first entry when the key is below all.
    // With branch keys 10, 40, 70: key 5 gives entry 0, 40 gives entry 1, and 55 gives entry 1.
    const int entry = std::max(search.position, 1) - 1;
    path_.Push(n, entry, cache_.file().TableName());
    if (counting) {
      // The count changes while the page is at hand: with a cache of a few
      // pages a second visit after the leaf would read it again.
      counts_before[static_cast<std::size_t>(path_.depth() - 1)] = page->modified();
      page->AddToSubtreeCount(entry, count_delta);
      page->set_modified(true);
    }
    n = page->Pointer(entry);
  }
}

void TIndexTree::UndoCounts(int below_level, std::int32_t count_delta, const TCountsBefore& counts_before) {
  if (count_delta == 0 || !Counts()) return;
  // Only branch levels above below_level are undone; leaf entries carry no subtree count.
  for (int level = 0; level < below_level; ++level) {
    TPinnedPage page = Get(path_[level].page);
    page->AddToSubtreeCount(path_[level].position, -count_delta);
    // A page written since its change (to make room in the cache) holds the
    // changed count in the file and must be written again.
    page->set_modified(!page->modified() || counts_before[static_cast<std::size_t>(level)]);
  }
}

void TIndexTree::UpdateParentKeys(int level) {
  // A parent holds each child's first key. A change climbs only while the child is its parent's
  // first entry.
  for (int l = level; l > 0; --l) {
    TPinnedPage child = Get(path_[l].page);
    TPinnedPage parent = Get(path_[l - 1].page);
    const int entry = path_[l - 1].position;
    // The path must still agree with the pages, or the tree is corrupt.
    if (child->count() == 0 || entry >= parent->count() || parent->Pointer(entry) != child->number()) Corrupt();
    parent->ReplaceKey(entry, child->Key(0));
    parent->set_modified(true);
    if (entry != 0) return;
  }
}

void TIndexTree::AddKey(const std::uint8_t* key, std::int32_t record_number) {
  TIndexPageStore& file = cache_.file();
  // With an empty tree, the key becomes the single entry of a new root leaf and no descent is
  // made.
  if (Root() == 0) {
    TPinnedPage page = cache_.PinNewPage();
    page->set_kind(PageKind::RootLeaf);
    page->InsertEntry(0, key, record_number, 1);
    page->RecomputeCompression();
    file.SetRootPage(cache_.slot(), page->number());
    path_.Clear();
    path_.Push(page->number(), 0, file.TableName());
    return;
  }
  TCountsBefore counts_before{};
  Descend(key, 1, counts_before);
  const int leaf_level = path_.depth() - 1;
  int position = 0;
  bool overfull = false;
  bool duplicate = false;
  {
    TPinnedPage leaf = Get(path_[leaf_level].page);
    const TPageSearch search = SearchForInsert(*leaf, key, K(), compare_);
    // An equal key is refused whatever record number comes with it.
    duplicate = search.found;
    position = search.position;
    if (!duplicate) {
      // The key goes after every entry not greater than it. With 10, 20, 30 and key 25, it goes at
      // index 2.
      leaf->InsertEntry(position, key, record_number, 1);
      leaf->RecomputeCompressionAfterInsert(position);
      leaf->set_modified(true);
      overfull = leaf->Overfull();
    }
  }
  // The leaf was unpinned when the block above closed, before the undo, UpdateParentKeys or Split
  // pin other pages.
  if (duplicate) {
    // Nothing may have changed: the counts go back as they were.
    UndoCounts(leaf_level, 1, counts_before);
    RaiseTableError(VORA_KEYVIOL, file.TableName(), {}, index_name_);
  }
  // The path now points at the new entry rather than the search bound.
  path_[leaf_level].position = position;
  // A new first entry in a non-root leaf changes the key its parent holds.
  if (position == 0 && leaf_level > 0) UpdateParentKeys(leaf_level);
  if (overfull) Split(leaf_level);
  file.PagesChanged();
}

void TIndexTree::Split(int level) {
  TIndexPageStore& file = cache_.file();
  bool parent_overfull = false;
  {
    TPinnedPage page = Get(path_[level].page);
    const bool root = page->IsRoot();
    if (root && level != 0) RaiseTableError(VORA_TABLEFULL, file.TableName());
    // A non-root page at the top of the path means the path and the tree disagree.
    if (!root && level == 0) Corrupt();
    TPinnedPage fresh = cache_.PinNewPage();
    // Both halves lose any root kind, because a splitting root becomes a child under a new root
    // below.
    const PageKind kind = page->IsBranch() ? PageKind::Branch : PageKind::Leaf;
    page->set_kind(kind);
    fresh->set_kind(kind);
    const int count = page->count();
    // The old page keeps the larger half: from 7 entries it keeps 4 and moves 3 to the new right
    // page.
    const int keep = count - count / 2;
    fresh->InsertEntries(0, *page, keep, count - keep);
    page->RemoveEntries(keep, count - keep);
    page->RecomputeCompression();
    fresh->RecomputeCompression();
    if (page->IsCompressedLeaf()) {
      // Halves by count may still not pack: move entries one at a time from
      // the fuller side until both fit.
      for (int guard = count; guard > 0; --guard) {
        const bool left_over = page->packed_size() > kPageDataSize;
        const bool right_over = fresh->packed_size() > kPageDataSize;
        if (!left_over && !right_over) break;
        if (page->packed_size() > fresh->packed_size()) {
          if (page->count() <= 1) break;
          fresh->InsertEntries(0, *page, page->count() - 1, 1);
          page->RemoveEntries(page->count() - 1, 1);
        } else {
          if (fresh->count() <= 1) break;
          page->InsertEntries(page->count(), *fresh, 0, 1);
          fresh->RemoveEntries(0, 1);
        }
        page->RecomputeCompression();
        fresh->RecomputeCompression();
      }
      if (page->packed_size() > kPageDataSize || fresh->packed_size() > kPageDataSize) Corrupt();
    }
    // The new page is linked between the split page and its old right neighbour.
    fresh->set_left(page->number());
    fresh->set_right(page->right());
    if (page->right() != 0) {
      TPinnedPage right = Get(page->right());
      right->set_left(fresh->number());
      right->set_modified(true);
    }
    page->set_right(fresh->number());
    page->set_modified(true);
    fresh->set_modified(true);
    // A split root gets a new root branch over the two halves. path_ is not updated for the added
    // level.
    if (root) {
      TPinnedPage top = cache_.PinNewPage();
      top->set_kind(PageKind::RootBranch);
      top->InsertEntry(0, page->Key(0), page->number(), CountFor(*page));
      top->InsertEntry(1, fresh->Key(0), fresh->number(), CountFor(*fresh));
      file.SetRootPage(cache_.slot(), top->number());
      return;
    }
    TPinnedPage parent = Get(path_[level - 1].page);
    const int entry = path_[level - 1].position;
    if (entry >= parent->count() || parent->Pointer(entry) != page->number()) Corrupt();
    // The page's count drops to its kept half, and the new page's entry goes right after it in the
    // parent.
    parent->SetSubtreeCount(entry, CountFor(*page));
    parent->InsertEntry(entry + 1, fresh->Key(0), fresh->number(), CountFor(*fresh));
    parent->set_modified(true);
    parent_overfull = parent->Overfull();
  }
  // Runs after the block has released its pins, and can climb to the root, where a new level is
  // added.
  if (parent_overfull) Split(level - 1);
}

bool TIndexTree::DeleteKey(const std::uint8_t* key) {
  // With an empty tree there is nothing to find, and counts are not touched.
  if (Root() == 0) return false;
  TCountsBefore counts_before{};
  Descend(key, -1, counts_before);
  const int leaf_level = path_.depth() - 1;
  int entry = 0;
  int remaining = 0;
  bool compressed = false;
  int capacity = 0;
  bool found = false;
  {
    TPinnedPage leaf = Get(path_[leaf_level].page);
    const TPageSearch search = SearchExact(*leaf, key, K(), compare_);
    found = search.found;
    if (found) {
      // SearchExact found the first equal entry; position - 1 is its 0-based index.
      entry = search.position - 1;
      path_[leaf_level].position = entry;
      leaf->RemoveEntryKeepingCompression(entry);
      leaf->set_modified(true);
      remaining = leaf->count();
      compressed = leaf->IsCompressedLeaf();
      capacity = leaf->Capacity();
      // An emptied root leaf is freed and the tree becomes empty. An emptied non-root leaf stays
      // linked until handled below.
      if (remaining == 0 && leaf_level == 0) {
        cache_.FreePage(&*leaf);
        cache_.file().SetRootPage(cache_.slot(), 0);
      }
    }
  }
  if (!found) {
    // Nothing may have changed: the counts go back as they were.
    UndoCounts(leaf_level, -1, counts_before);
    return false;
  }
  if (leaf_level > 0) {
    // Compressed leaves are never balanced; only an empty one is removed. Uncompressed leaves
    // below half capacity go to Balance, which also removes an empty one.
    if (remaining == 0 && compressed) {
      RemoveEmptyPage(leaf_level);
    } else {
      // Removing the first entry changes the leaf's first key, which its parent holds.
      if (entry == 0 && remaining > 0) UpdateParentKeys(leaf_level);
      if (!compressed && remaining < capacity / 2) Balance(leaf_level);
    }
  }
  cache_.file().PagesChanged();
  return true;
}

void TIndexTree::RemoveEmptyPage(int level) {
  {
    TPinnedPage page = Get(path_[level].page);
    // The page is unlinked from both neighbours at its level, then freed, and its entry is dropped
    // from the parent through the path position.
    const std::int32_t left = page->left();
    const std::int32_t right = page->right();
    if (left != 0) {
      TPinnedPage neighbour = Get(left);
      neighbour->set_right(right);
      neighbour->set_modified(true);
    }
    if (right != 0) {
      TPinnedPage neighbour = Get(right);
      neighbour->set_left(left);
      neighbour->set_modified(true);
    }
    cache_.FreePage(&*page);
  }
  RemoveFromBranch(level - 1, path_[level - 1].position);
}

void TIndexTree::RemoveFromBranch(int level, int entry) {
  int remaining = 0;
  int capacity = 0;
  {
    TPinnedPage page = Get(path_[level].page);
    if (entry >= page->count()) Corrupt();
    page->RemoveEntries(entry, 1);
    page->set_modified(true);
    remaining = page->count();
    capacity = page->Capacity();
    // A root with two or more entries stays. With one entry, its child becomes the root and the
    // tree loses a level; with none, the tree becomes empty.
    if (page->IsRoot()) {
      if (remaining > 1) return;
      const std::int32_t child = remaining == 1 ? page->Pointer(0) : 0;
      cache_.FreePage(&*page);
      if (child != 0) {
        // The only child becomes the root.
        TPinnedPage only = Get(child);
        only->set_kind(only->IsBranch() ? PageKind::RootBranch : PageKind::RootLeaf);
        only->set_left(0);
        only->set_right(0);
        only->set_modified(true);
      }
      cache_.file().SetRootPage(cache_.slot(), child);
      return;
    }
  }
  // An emptied non-root branch is removed from its own parent in turn, which can repeat up the
  // path.
  if (remaining == 0) {
    RemoveEmptyPage(level);
    return;
  }
  // Removing the first entry gives the branch a new first key for its parent.
  if (entry == 0) UpdateParentKeys(level);
  if (remaining < capacity / 2) Balance(level);
}

void TIndexTree::Balance(int level) {
  // entry is this page's 0-based position in its parent.
  const int entry = path_[level - 1].position;
  bool lone = false;
  bool empty = false;
  {
    TPinnedPage parent = Get(path_[level - 1].page);
    TPinnedPage page = Get(path_[level].page);
    lone = parent->count() < 2;
    empty = page->count() == 0;
  }
  if (lone) {
    // No sibling under the same parent; an empty page still has to go.
    if (empty) RemoveEmptyPage(level);
    return;
  }
  if (MergeOrRedistribute(level, entry)) {
    // After a merge the page is freed but its entry is still in the parent. Removing it can empty
    // or shrink the parent in turn.
    RemoveFromBranch(level - 1, entry);
  } else if (entry == 0) {
    // An empty first child took its new entries from its right sibling: the
    // parent's first key changed, and so may the keys above it.
    UpdateParentKeys(level - 1);
  }
}

bool TIndexTree::MergeOrRedistribute(int level, int entry) {
  TPinnedPage parent = Get(path_[level - 1].page);
  bool merged = false;
  // The left sibling is used, except for a first child, which uses its right sibling.
  const bool use_left = entry > 0;
  const int sibling_entry = use_left ? entry - 1 : entry + 1;
  TPinnedPage page = Get(path_[level].page);
  const std::int32_t sibling_number = parent->Pointer(sibling_entry);
  // The sibling taken from the parent must match the page's own link, or the tree is corrupt.
  if ((use_left ? page->left() : page->right()) != sibling_number || sibling_number == 0) Corrupt();
  TPinnedPage sibling = Get(sibling_number);
  const int total = page->count() + sibling->count();
  // Merges only when the combined entries stay below one page's capacity.
  if (total < page->Capacity()) {
    // Merge this page into its sibling and free it.
    if (use_left) {
      sibling->InsertEntries(sibling->count(), *page, 0, page->count());
      sibling->set_right(page->right());
      if (page->right() != 0) {
        TPinnedPage right = Get(page->right());
        right->set_left(sibling->number());
        right->set_modified(true);
      }
    } else {
      sibling->InsertEntries(0, *page, 0, page->count());
      sibling->set_left(page->left());
      if (page->left() != 0) {
        TPinnedPage left = Get(page->left());
        left->set_right(sibling->number());
        left->set_modified(true);
      }
      // Merging into the right sibling puts this page's entries first, so the parent's key for the
      // sibling changes.
      parent->ReplaceKey(sibling_entry, sibling->Key(0));
    }
    page->RemoveAll();
    sibling->RecomputeCompression();
    sibling->set_modified(true);
    parent->SetSubtreeCount(sibling_entry, CountFor(*sibling));
    parent->set_modified(true);
    cache_.FreePage(&*page);
    merged = true;
  } else {
    // Redistribute: the sibling takes the larger half.
    const int sibling_target = (total + 1) / 2;
    if (use_left) {
      const int surplus = sibling->count() - sibling_target;
      if (surplus > 0) {
        page->InsertEntries(0, *sibling, sibling->count() - surplus, surplus);
        sibling->RemoveEntries(sibling->count() - surplus, surplus);
      } else if (surplus < 0) {
        sibling->InsertEntries(sibling->count(), *page, 0, -surplus);
        page->RemoveEntries(0, -surplus);
      }
    } else {
      const int page_target = total - sibling_target;
      const int surplus = page->count() - page_target;
      if (surplus > 0) {
        sibling->InsertEntries(0, *page, page->count() - surplus, surplus);
        page->RemoveEntries(page->count() - surplus, surplus);
      } else if (surplus < 0) {
        page->InsertEntries(page->count(), *sibling, 0, -surplus);
        sibling->RemoveEntries(0, -surplus);
      }
    }
    page->RecomputeCompression();
    sibling->RecomputeCompression();
    page->set_modified(true);
    sibling->set_modified(true);
    // Both pages may have new first keys and counts, so the parent's entries for both are
    // rewritten.
    parent->ReplaceKey(entry, page->Key(0));
    parent->SetSubtreeCount(entry, CountFor(*page));
    parent->ReplaceKey(sibling_entry, sibling->Key(0));
    parent->SetSubtreeCount(sibling_entry, CountFor(*sibling));
    parent->set_modified(true);
  }
  return merged;
}

// Returns the first entry not less than the key (forward) or the last not greater (backward), with
// its leaf, record number and ordinal. It returns nothing for an empty tree, when no such entry
// exists, or when a page cannot be pinned.
std::optional<TKeyPosition> TIndexTree::Find(const std::uint8_t* key, std::size_t length, bool first_at_or_after) {
  std::int32_t n = Root();
  if (n == 0) return std::nullopt;
  path_.Clear();
  std::int64_t ordinal = 0;
  while (true) {
    TPinnedPage page = cache_.PinPage(n);
    if (!page) return std::nullopt;
    if (page->freed() || page->kind() == PageKind::Data) Corrupt();
    if (page->IsBranch()) {
      if (page->count() == 0) Corrupt();
      // Equal keys over a short length may begin in the child before the
      // first equal branch key, so a forward search enters the last child
      // whose first key is less.
      const int bound = first_at_or_after ? LowerBound(*page, key, length, compare_).position
                                          : UpperBound(*page, key, length, compare_).position;
      const int entry = std::max(bound, 1) - 1;
      // The ordinal gains the subtree counts of the children before the one entered.
      ordinal += page->CountBefore(entry);
      path_.Push(n, entry, cache_.file().TableName());
      n = page->Pointer(entry);
      continue;
    }
    const TPageSearch search = SearchForPosition(*page, key, length, compare_, first_at_or_after);
    int entry = search.position - 1;
    std::int32_t leaf = n;
    TKeyPosition result;
    if (first_at_or_after) {
      // The ordinal is the count of keys before the entry. When the bound passes a leaf of 5
      // entries, entry 5 becomes entry 0 of the right leaf with the same ordinal.
      ordinal += entry;
      if (entry >= page->count()) {
        leaf = page->right();
        if (leaf == 0) return std::nullopt;
        entry = 0;
      }
    } else {
      // A key below the whole leaf selects the last entry of the left leaf, whose ordinal is one
      // less than this leaf's first.
      if (entry < 0) {
        leaf = page->left();
        if (leaf == 0) return std::nullopt;
        ordinal -= 1;
        entry = -1;
      } else {
        ordinal += entry;
      }
    }
    if (leaf != n) {
      TPinnedPage next = Get(leaf);
      if (next->count() == 0) Corrupt();
      if (entry < 0) entry = next->count() - 1;
      result.record_number = next->Pointer(entry);
    } else {
      result.record_number = page->Pointer(entry);
    }
    path_.Push(leaf, entry, cache_.file().TableName());
    result.leaf = leaf;
    result.entry = entry;
    // Without counts the branch ordinals are all zero, so -1 is returned instead.
    result.ordinal = Counts() ? ordinal : -1;
    return result;
  }
}

std::int64_t TIndexTree::KeyCount() {
  std::int32_t n = Root();
  if (n == 0) return 0;
  // With counts, the root's total over its entries is the number of keys in the tree.
  if (Counts()) {
    TPinnedPage root = Get(n);
    return root->TotalSubtreeCount();
  }
  // Without counts: down the first entries to the leftmost leaf, then along
  // the leaves.
  while (true) {
    TPinnedPage page = Get(n);
    if (page->IsLeaf()) break;
    if (page->count() == 0) Corrupt();
    n = page->Pointer(0);
  }
  std::int64_t total = 0;
  // Each leaf's entry count is summed along the right links, starting from the leftmost leaf.
  for (std::int64_t pages = 0; n != 0; ++pages) {
    if (pages > kMaxIndexPagesInFile) Corrupt();  // the leaves' links run in a circle
    TPinnedPage page = Get(n);
    total += page->count();
    n = page->right();
  }
  return total;
}

}  // namespace telvora::storage
