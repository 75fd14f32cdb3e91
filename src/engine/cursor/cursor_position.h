#pragma once
// TCursorPosition: where a cursor stands in its order.
//
// In an index order the position is the 1-based place of the current entry
// in the whole index (sequence_no), its key and its record; in natural
// order it is the physical record number and its rank among the visible
// records (sequence_no; the key stays empty there).
//
// The crack says whether the cursor stands on that record or on a crack
// beside it: before the first record or after the last one (the record next
// to the crack is the one held), or nowhere at all (no current record, the
// order is empty). AtBOF and AtEOF are both true without a current record,
// which is what the cursor's result codes and its callers expect of them.
//
// The crack changes only through SetCrack, so that every place that moves
// the cursor names the state it leaves it in.
//
// A plain value: copied to save a position and assigned to return to it.

#include <cstdint>
#include <vector>

namespace telvora::engine {

enum class TCrack : std::uint8_t { kOnRecord, kBeforeFirst, kAfterLast, kNoRecord };

class TCursorPosition {
 public:
  std::int64_t sequence_no = 0;
  std::int32_t physical_rec_no = 0;
  std::vector<std::uint8_t> key;

  TCrack crack() const { return crack_; }
  void SetCrack(TCrack crack) { crack_ = crack; }

  bool OnRecord() const { return crack_ == TCrack::kOnRecord; }
  bool NoRecord() const { return crack_ == TCrack::kNoRecord; }
  bool AtBOF() const { return crack_ == TCrack::kBeforeFirst || crack_ == TCrack::kNoRecord; }
  bool AtEOF() const { return crack_ == TCrack::kAfterLast || crack_ == TCrack::kNoRecord; }

 private:
  TCrack crack_ = TCrack::kNoRecord;
};

}  // namespace telvora::engine
