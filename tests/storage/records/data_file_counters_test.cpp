// The counters of the data file header: auto-increment values, BLOB keys,
// the deleted-record chain head and the change counter, with the modified
// marker each of them sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "storage/records/data_file_header.h"

namespace telvora::storage {
namespace {

// Table-driven tests of the header's 32-bit counters, each run on a fresh header. Each CounterCase
// pairs a next-value call and a setter with the image offset of its value. StoredAt reads that
// value from the raw image to confirm each call both returns it and stores it, and Modified() is
// checked after each kind of change. Other tests cover the record-number and chain-head setters,
// and MarkModified, which raises the change counter at offset 0 while the engine version and
// update stamp stay 0.
struct CounterCase {
  const char* what;
  std::function<std::int32_t(TDataFileHeader&)> next;
  std::function<void(TDataFileHeader&, std::int32_t)> set;
  std::size_t offset;
};

const CounterCase kCounters[] = {
    {"auto-increment", [](TDataFileHeader& h) { return h.NextAutoIncValue(); },
     [](TDataFileHeader& h, std::int32_t v) { h.SetLastAutoIncValue(v); }, 17},
    {"BLOB key", [](TDataFileHeader& h) { return h.NextBlobKey(); },
     [](TDataFileHeader& h, std::int32_t v) { h.SetLastBlobKey(v); }, 112},
};

// Reads four bytes little-endian, lowest first, then reinterprets them as signed; bytes 02 00 00
// 00 give 2.
std::int32_t StoredAt(const TDataFileHeader& header, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(header.Image()[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

TEST(DataFileCountersTest, NextValueCountsOnAndWrapsAfterTheLargestInteger) {
  for (const CounterCase& c : kCounters) {
    TDataFileHeader header;
    EXPECT_EQ(c.next(header), 1) << c.what;
    EXPECT_EQ(c.next(header), 2) << c.what;
    EXPECT_EQ(StoredAt(header, c.offset), 2) << c.what;
    EXPECT_TRUE(header.Modified()) << c.what;

    // Two below the int32 limit, so the next call returns 2147483647 and the one after must wrap
    // to 1.
    c.set(header, 2147483646);
    EXPECT_EQ(c.next(header), 2147483647) << c.what;
    EXPECT_EQ(c.next(header), 1) << c.what;
    EXPECT_EQ(StoredAt(header, c.offset), 1) << c.what;
  }
}

TEST(DataFileCountersTest, SettingTheLastValueMarksOnlyAChange) {
  for (const CounterCase& c : kCounters) {
    TDataFileHeader header;
    // A new header already holds 0, so this write leaves Modified false; only the write of 500
    // counts as a change.
    c.set(header, 0);
    EXPECT_FALSE(header.Modified()) << c.what;
    c.set(header, 500);
    EXPECT_TRUE(header.Modified()) << c.what;
    EXPECT_EQ(StoredAt(header, c.offset), 500) << c.what;
  }
}

TEST(DataFileCountersTest, ChainHeadAndNextRecordNumberSetTheMarker) {
  TDataFileHeader header;
  header.SetNextRecordNumber(5);
  EXPECT_TRUE(header.Modified());
  EXPECT_EQ(StoredAt(header, 13), 5);
  // The physical count is the next record number minus one: 5 gives 4.
  EXPECT_EQ(header.PhysicalRecordCount(), 4);
  // Cleared so the next check proves that SetDeletedChainHead sets the marker by itself.
  header.ClearModified();
  header.SetDeletedChainHead(3);
  EXPECT_TRUE(header.Modified());
  EXPECT_EQ(StoredAt(header, 9), 3);
}

TEST(DataFileCountersTest, MarkModifiedMovesTheChangeCounterWithoutStamping) {
  TDataFileHeader header;
  header.MarkModified();
  header.MarkModified();
  EXPECT_EQ(StoredAt(header, 0), 2);
  EXPECT_TRUE(header.Modified());
  EXPECT_EQ(header.EngineVersion(), 0);
  EXPECT_EQ(header.LastUpdateStamp(), 0.0);
}

}  // namespace
}  // namespace telvora::storage
