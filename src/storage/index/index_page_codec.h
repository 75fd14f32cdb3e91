#pragma once
// The entries of an index page image (page_image.h), read and written in
// one place: the page cache reads and writes pages through it, and the table
// check reads them through it too, so that both hold a page to the same
// rules.
//
// Entries (K = key length; integers little-endian):
//   branch            K key bytes, child page, subtree count (the count is
//                     left out for the text index and for indexes whose
//                     attribute byte is set)
//   leaf, none        K key bytes, record number
//   leaf, leading     d, K - d key bytes, record number
//   leaf, trailing    t, K - t key bytes, record number
//   leaf, both        d, t, K - d - t key bytes, record number
// d counts leading bytes equal to the previous entry's key (0 for the first
// entry), t trailing zero bytes; both at most 254. When the keys end with the
// record-id suffix (non-unique indexes), t counts the zeros before the suffix
// and the suffix is always stored; so with both compressions t is 0 once the
// leading bytes reach into the suffix (K - d < 5).
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/index/page_image.h"

namespace telvora::storage {

class TPage;
struct TPageFormat;

// Writes the page into image (4,096 bytes, zero-filled after the entries)
// and returns the offset from which the image is zero. The bytes from
// zero_from on are taken to be zero already, as the image of an earlier
// call holds them from the offset it returned: a buffer kept between writes
// need not be cleared again (kIndexPageSize, the default: none). Raises VORA_INDEXCORRUPT (with the table name)
// when the entries do not fit.
std::size_t EncodeIndexPage(const TPage& page, std::span<std::uint8_t, kIndexPageSize> image,
                            const std::string& table_name, std::size_t zero_from = kIndexPageSize);

// Reads an image into the page, whose number, slot and index properties are
// set already, for use: raises VORA_INDEXCORRUPT at the first problem that leaves the
// entries unreadable (an unknown kind, a count or d/t that leaves the data
// area, a d or t the format does not allow). What only the whole-image
// check below reports (the packed size field, bytes after the entries) is
// not looked at: the entries do not depend on it and the cache reads pages
// on every search.
void DecodeIndexPageInto(std::span<const std::uint8_t, kIndexPageSize> image, TPage& page,
                         const std::string& table_name);

// One entry as the image holds it.
struct TIndexPageEntry {
  std::vector<std::uint8_t> key;  // K bytes, compression undone
  std::int32_t pointer = 0;       // child page in a branch, record number in a leaf
  std::optional<std::int32_t> subtree_count;  // branches of indexes with counts
};

// An image read to be checked: its header as stored, the entries that could
// be read, and every problem found, each a sentence such as "entry 3 ends
// beyond the entry area". Reading stops at the first entry that cannot be
// read; an entry count that does not fit is reported and the entries that
// fit are read.
struct TDecodedIndexPage {
  std::uint8_t kind = 0;  // as stored; a value above 4 is reported
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::vector<TIndexPageEntry> entries;
  std::vector<std::string> problems;
};

TDecodedIndexPage DecodeIndexPage(std::span<const std::uint8_t, kIndexPageSize> image, const TPageFormat& format);

}  // namespace telvora::storage
