/*
 * Keeps owned record objects as raw pointers in a vector sorted by record number, found by binary
 * search. Insert takes ownership, Remove and ReleaseAll hand it back, and the destructor deletes
 * whatever is still listed. Lookups assume each record number appears once.
 */
#include "storage/records/sorted_records.h"

#include <algorithm>

namespace telvora::storage {

TSortedRecords::~TSortedRecords() {
  for (TRecord* record : records_) delete record;
}

std::size_t TSortedRecords::LowerBound(std::int32_t n) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), n,
                                   [](const TRecord* r, std::int32_t v) { return r->RecordNumber() < v; });
  return static_cast<std::size_t>(it - records_.begin());
}

TRecord* TSortedRecords::Find(std::int32_t n) const {
  const std::size_t at = LowerBound(n);
  // LowerBound gives the first entry not below n, so the record is found only if that entry has
  // exactly n.
  return at < records_.size() && records_[at]->RecordNumber() == n ? records_[at] : nullptr;
}

std::size_t TSortedRecords::PositionOf(const TRecord* record) const {
  const std::size_t at = LowerBound(record->RecordNumber());
  // Returns the list size, not a position, when the record is not listed or another entry with its
  // number stands first.
  return at < records_.size() && records_[at] == record ? at : records_.size();
}

void TSortedRecords::Insert(std::unique_ptr<TRecord> record) {
  const std::size_t at = LowerBound(record->RecordNumber());
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), record.get());
  record.release();  // owned by the list from here on
}

std::unique_ptr<TRecord> TSortedRecords::Remove(TRecord* record) {
  const std::size_t at = PositionOf(record);
  if (at == records_.size()) return nullptr;
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
  return std::unique_ptr<TRecord>(record);
}

bool TSortedRecords::Move(TRecord* record, std::int32_t n) {
  const std::size_t from = PositionOf(record);
  if (from == records_.size()) return false;
  // The target is computed while the record still sits at from; moving up, removing it shifts the
  // target down by one, hence to - 1. Move leaves the record's own number unchanged.
  const std::size_t to = LowerBound(n);
  TRecord** const first = records_.data();
  // Only the entries between the two places shift, by one, in one memory
  // move (std::rotate moves them one at a time).
  if (to > from) {
    std::copy(first + from + 1, first + to, first + from);
    first[to - 1] = record;
  } else {
    std::copy_backward(first + to, first + from, first + from + 1);
    first[to] = record;
  }
  return true;
}

std::vector<std::unique_ptr<TRecord>> TSortedRecords::ReleaseAll() {
  std::vector<std::unique_ptr<TRecord>> all;
  all.reserve(records_.size());
  for (TRecord* record : records_) all.emplace_back(record);
  records_.clear();
  return all;
}

}  // namespace telvora::storage
