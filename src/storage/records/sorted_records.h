#pragma once
// The records a data file's cache holds, in record-number order, for the
// binary search of a lookup and for writing runs of modified records in
// file order. The list owns its records.
//
// The list holds plain pointers so that inserting, removing and moving an
// entry shifts the entries after it in one memory move: a cache holds
// thousands of records, and shifting owning handles one by one showed in
// the profile of every write that evicts a record.
//
// Not thread-safe: the data file guards it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/records/record.h"

namespace telvora::storage {

class TSortedRecords {
 public:
  TSortedRecords() = default;
  TSortedRecords(const TSortedRecords&) = delete;
  TSortedRecords& operator=(const TSortedRecords&) = delete;
  ~TSortedRecords();

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  TRecord* operator[](std::size_t i) const { return records_[i]; }
  std::vector<TRecord*>::const_iterator begin() const { return records_.begin(); }
  std::vector<TRecord*>::const_iterator end() const { return records_.end(); }

  // The position of the first record numbered n or higher.
  std::size_t LowerBound(std::int32_t n) const;
  // The record numbered n, or null.
  TRecord* Find(std::int32_t n) const;
  // Takes the record into the list at the place of its number.
  void Insert(std::unique_ptr<TRecord> record);
  // Gives the record back; null when it is not in the list.
  std::unique_ptr<TRecord> Remove(TRecord* record);
  // Moves the record to the place number n takes, before it is given that
  // number; false when it is not in the list. REQUIRES: no record numbered n.
  bool Move(TRecord* record, std::int32_t n);
  // Gives every record back, in order, and empties the list.
  std::vector<std::unique_ptr<TRecord>> ReleaseAll();

 private:
  // The position of the record, or size() when it is not in the list.
  std::size_t PositionOf(const TRecord* record) const;

  std::vector<TRecord*> records_;
};

}  // namespace telvora::storage
