/*
 * Answers HeldLockRanges queries over a multimap keyed by first byte. Add raises longest_, which
 * lets FirstReaching skip every range that ends before a probe, so Conflicts scans only from
 * there.
 */
#include "platform/held_lock_ranges.h"

namespace telvora::platform {

HeldLockRanges::Ranges::const_iterator HeldLockRanges::FirstReaching(std::uint64_t offset) const {
  // A range reaches offset when it starts after offset - longest_.
  const std::uint64_t lowest = offset >= longest_ ? offset - longest_ + 1 : 0;
  // Example: offset 100, longest_ 10 gives 91; a range at 90 covers at most bytes 90 to 99, so it
  // cannot reach 100.
  return ranges_.lower_bound(lowest);
}

HeldLockRanges::Ranges::iterator HeldLockRanges::Find(std::uint64_t offset, std::uint64_t length) {
  auto [it, last] = ranges_.equal_range(offset);
  while (it != last && it->second.length != length) ++it;
  return it == last ? ranges_.end() : it;
}

bool HeldLockRanges::Conflicts(std::uint64_t offset, std::uint64_t length, LockKind kind) const {
  const std::uint64_t end = offset + length;
  for (auto it = FirstReaching(offset); it != ranges_.end() && it->first < end; ++it) {
    // The loop already stops at ranges starting at or after end, so ending past offset means
    // overlapping.
    const bool overlaps = it->first + it->second.length > offset;
    if (overlaps && (kind == LockKind::kExclusive || it->second.kind == LockKind::kExclusive)) return true;
  }
  return false;
}

void HeldLockRanges::Add(std::uint64_t offset, std::uint64_t length, LockKind kind) {
  ranges_.emplace(offset, Held{length, kind});
  if (length > longest_) longest_ = length;
}

bool HeldLockRanges::Holds(std::uint64_t offset, std::uint64_t length) const {
  const auto [first, last] = ranges_.equal_range(offset);
  for (auto it = first; it != last; ++it) {
    if (it->second.length == length) return true;
  }
  return false;
}

}  // namespace telvora::platform
