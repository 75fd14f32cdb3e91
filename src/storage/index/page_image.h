#pragma once
// The 4,096-byte image of an index page in the index file, and how many
// entries a page holds.
//
//   Offset Width      Content
//   0      1          page kind: 0 root branch, 1 branch, 2 leaf, 3 root
//                     leaf, 4 data page
//   1      2 unsigned entry count; 0 for a freed page
//   3      4 signed   left sibling, 0 = none
//   7      4 signed   right sibling, 0 = none; a freed page: next free page
//   11     2 unsigned packed size of a compressed leaf's entries; else 0
//   13     4,083      entries (a data page: raw bytes), the rest zero
//
// The entries' layouts, and reading and writing them, are the page codec's
// (index_page_codec.h).
//
// The image is plain here; scrambling for encrypted tables is the page
// file's affair. Pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace telvora::storage {

inline constexpr std::size_t kIndexPageSize = 4096;
inline constexpr std::size_t kPageHeaderSize = 13;
inline constexpr std::size_t kPageDataSize = kIndexPageSize - kPageHeaderSize;  // 4,083

inline constexpr std::size_t kPageKindOffset = 0;
inline constexpr std::size_t kPageCountOffset = 1;
inline constexpr std::size_t kPageLeftOffset = 3;
inline constexpr std::size_t kPageRightOffset = 7;
inline constexpr std::size_t kPagePackedSizeOffset = 11;

inline constexpr std::size_t kEntryPointerLength = 4;
inline constexpr std::size_t kEntryCountLength = 4;
inline constexpr int kMaxCompressedRun = 254;  // the largest d or t

enum class PageKind : std::uint8_t { RootBranch = 0, Branch = 1, Leaf = 2, RootLeaf = 3, Data = 4 };

// Entries of an uncompressed leaf: 4,083 / (K + 4).
int LeafCapacity(std::size_t key_length);
// Entries of a branch page: 4,083 / (K + 8), or / (K + 4) without counts.
int BranchCapacity(std::size_t key_length, bool subtree_counts);

}  // namespace telvora::storage
