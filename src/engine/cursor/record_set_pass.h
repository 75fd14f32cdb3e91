#pragma once
// TRecordSetPass: the records of a record set, visited in slot order for a
// filter that reads records. The data file is read in large blocks of
// consecutive slots outside the record cache (TDataFile::ReadSlotBlock), so
// that a pass over a whole table costs about one sequential read of its
// data file rather than one cache lookup, insertion and eviction per record.
//
// Each record is seen as the record cache would give it: a record this
// process holds in its cache (changed and not yet written, or kept in
// memory by a transaction) is seen as cached, not as the file holds it; a
// slot a block cannot hold (past the end of a file whose appends are not
// written yet) is read through the cache one by one. A sparse set reads
// only the slots between its records, never a whole block per record.
//
// A read that finds the table changed by another program throws
// ETableChanged (the caller rebuilds), as a record read through the cache
// does. Used by the cursor's thread.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/cursor/records_bitmap.h"
#include "storage/records/data_file.h"

namespace telvora::engine {

// A question about one record image: keep the record or not.
using TRecordTest = std::function<bool(std::span<const std::uint8_t> record, std::int32_t record_number)>;

// Bytes of data file read at a time: large enough that the system call per
// block is lost in the copy, small enough to stay in the processor's cache
// while its slots are tested.
inline constexpr std::size_t kRecordPassBlockBytes = 128 * 1024;

class TRecordSetPass {
 public:
  explicit TRecordSetPass(storage::TDataFile& data, std::size_t block_bytes = kRecordPassBlockBytes);

  // Clears from `set` every record that `keep` does not keep.
  void Narrow(TRecordsBitmap& set, const TRecordTest& keep);

 private:
  // Record n read and tested through the record cache.
  bool KeepCached(std::int32_t n, const TRecordTest& keep);

  storage::TDataFile& data_;
  std::size_t block_bytes_;
  std::vector<std::uint8_t> block_;
};

}  // namespace telvora::engine
