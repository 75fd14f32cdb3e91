#pragma once
// HeldLockRanges: the byte ranges one OsFile holds locked, with their kinds,
// kept in order of their first byte.
//
// The kernel merges the locks of one open file description, so OsFile keeps
// its own list to refuse overlapping requests through the same object and to
// release only the bytes no other held range still covers. A table shared by
// several programs keeps one record lock per edited record until its
// transaction ends, so the list grows with every write: lookups here cost a
// logarithmic search plus the ranges that can reach the probe, not a walk of
// every range held, and nothing is allocated to answer them.
//
// Ranges are [offset, offset + length) with length >= 1 and no overflow; the
// same range may be held more than once (shared ranges overlap freely).
// Not thread-safe: OsFile guards it with its own mutex.

#include <cstdint>
#include <map>

#include "platform/os_file.h"

namespace telvora::platform {

class HeldLockRanges {
 public:
  // Whether a range held overlaps [offset, offset + length) and either of the
  // two is exclusive.
  bool Conflicts(std::uint64_t offset, std::uint64_t length, LockKind kind) const;

  void Add(std::uint64_t offset, std::uint64_t length, LockKind kind);

  // Whether exactly this range (start and length) is held.
  bool Holds(std::uint64_t offset, std::uint64_t length) const;

  // Calls release(from, to) for each run of bytes of the held range
  // [offset, offset + length) that no other held range covers, from the
  // lowest up, and stops at the first call that returns false. When every
  // call succeeds one holding of the range is forgotten and true returned;
  // otherwise the range stays held and false is returned.
  // REQUIRES: Holds(offset, length).
  template <typename Release>
  bool ReleaseUncovered(std::uint64_t offset, std::uint64_t length, Release release);

 private:
  struct Held {
    std::uint64_t length;
    LockKind kind;
  };
  using Ranges = std::multimap<std::uint64_t, Held>;  // by first byte

  // The first range that may overlap one starting at offset: none that
  // starts earlier reaches it, since no range held is longer than longest_.
  Ranges::const_iterator FirstReaching(std::uint64_t offset) const;
  Ranges::iterator Find(std::uint64_t offset, std::uint64_t length);

  Ranges ranges_;
  // The longest range ever held: never lowered, so that it bounds every
  // range held without a scan when one goes.
  std::uint64_t longest_ = 0;
};

template <typename Release>
bool HeldLockRanges::ReleaseUncovered(std::uint64_t offset, std::uint64_t length, Release release) {
  const auto found = Find(offset, length);
  const std::uint64_t end = offset + length;
  std::uint64_t cursor = offset;  // bytes below it are released or covered
  // The ranges come in order of their first byte, so the covered runs do
  // too, and the gaps between them are released from the lowest up.
  for (auto it = FirstReaching(offset); it != ranges_.end() && it->first < end; ++it) {
    if (it == found || it->first + it->second.length <= offset) continue;
    const std::uint64_t start = it->first > offset ? it->first : offset;
    const std::uint64_t stop = it->first + it->second.length < end ? it->first + it->second.length : end;
    if (cursor < start && !release(cursor, start)) return false;
    if (stop > cursor) cursor = stop;
  }
  if (cursor < end && !release(cursor, end)) return false;
  ranges_.erase(found);
  return true;
}

}  // namespace telvora::platform
