/*
 * Narrows a record set by testing each member record. Runs of consecutive slots are read in one
 * block read, and any slot the read does not return goes through the record cache. Narrow walks
 * the set in windows of at most per_block record numbers, each ending at the window's last set
 * record. KeepCached serves the slots past what a block held, and block_ is reused for every
 * window.
 */
#include "engine/cursor/record_set_pass.h"

#include <algorithm>

#include "storage/errors/table_changed.h"

namespace telvora::engine {

TRecordSetPass::TRecordSetPass(storage::TDataFile& data, std::size_t block_bytes)
    : data_(data), block_bytes_(block_bytes) {}

bool TRecordSetPass::KeepCached(std::int32_t n, const TRecordTest& keep) {
  const storage::TPinnedRecord record = data_.PinRecord(n, storage::ReadDirection::kForward, true);
  // An empty pin means the table was found changed by another program.
  if (!record) throw storage::ETableChanged{};
  return keep(record->Image(), n);
}

void TRecordSetPass::Narrow(TRecordsBitmap& set, const TRecordTest& keep) {
  const std::size_t record_size = std::max<std::size_t>(data_.RecordSize(), 1);
  // For example, 128 KiB blocks and 200-byte records give 655 slots per block, and a record larger
  // than a block still gets one.
  const auto per_block = static_cast<std::int32_t>(std::max<std::size_t>(block_bytes_ / record_size, 1));
  block_.resize(static_cast<std::size_t>(per_block) * record_size);
  for (std::int32_t first = set.NextSet(0); first != 0;) {
    // The block ends at the last record of the set within its reach.
    const std::int32_t reach = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{first} + per_block - 1, set.Size()));
    // Passing reach + 1 makes PriorSet include reach itself.
    const std::int32_t last = set.PriorSet(reach + 1);
    // Slots at or past the next record number are the cache's to refuse.
    const auto slots = static_cast<std::int32_t>(std::min<std::int64_t>(data_.PhysicalRecordCount(), last));
    std::int32_t held = 0;
    if (slots >= first) {
      const std::int32_t count = slots - first + 1;
      const std::optional<std::int32_t> read =
          data_.ReadSlotBlock(first, count, std::span(block_).first(static_cast<std::size_t>(count) * record_size));
      if (!read) throw storage::ETableChanged{};
      // held may be smaller than count, and slots from first + held on are tested through
      // KeepCached.
      held = *read;
    }
    for (std::int32_t n = first; n != 0 && n <= last; n = set.NextSet(n)) {
      const std::int32_t i = n - first;
      const bool kept = i < held ? keep(std::span<const std::uint8_t>(block_).subspan(
                                            static_cast<std::size_t>(i) * record_size, record_size),
                                        n)
                                 : KeepCached(n, keep);
      if (!kept) set.Clear(n);
    }
    first = set.NextSet(last);
  }
}

}  // namespace telvora::engine
