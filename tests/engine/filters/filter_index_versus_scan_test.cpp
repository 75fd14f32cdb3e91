// The main proof of the filters: a filter answered from the indexes gives
// exactly the records that reading every record gives. Two tables hold the
// same random records (same slots, same deleted ones); one has indexes of
// each case rule on Name and a descending one on Code, the other none. A
// few hundred random filters are set on both and the visible sets compared
// bit by bit, once with every indexed test taken from its index and once
// with cost estimates (some tests then read records) and complement ranges.
//
// The seed is printed with every failure; TELVORA_FILTER_SEED repeats one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "storage/fields/field_types.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

using test::FilterTables;
using test::IndexDef;

// Field numbers follow the order of Fields() from 1. MakeRecord and the index definitions name
// columns by these numbers, not by their texts.
constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kName = 2;
constexpr std::uint16_t kCode = 3;
constexpr std::uint16_t kCity = 4;
constexpr int kRecords = 1500;
// Delete i picks from record numbers 1 to kRecords - i, so the range narrows from 1..1500 on the
// first delete to 1..1421 on the last.
constexpr int kDeletes = 80;
constexpr int kFilters = 300;
// The language id given to MakeDescription for the Farsi cases. The byte-order cases pass 0.
constexpr std::uint16_t kFarsi = 0x0429;

const std::vector<storage::test::FieldDef>& Fields() {
  // Built once and shared by both tables, so their record layouts match and the same MakeRecord
  // input fills either table.
  static const std::vector<storage::test::FieldDef> fields = {{"Id", storage::kTypeInteger, 0, 0, 0},
                                                                 {"Name", storage::kTypeString, 0, 6, 0},
                                                                 {"Code", storage::kTypeSmallInt, 0, 0, 0},
                                                                 {"City", storage::kTypeString, 0, 6, 0}};
  return fields;
}

std::uint64_t Seed() {
  const char* text = std::getenv("TELVORA_FILTER_SEED");
  // A decimal seed from the environment repeats a run. Text strtoull cannot parse becomes 0, which
  // is still a fixed seed. Without the variable, each run draws a fresh seed.
  return text != nullptr ? std::strtoull(text, nullptr, 10) : std::random_device{}();
}

class TRandomFilters {
 public:
  explicit TRandomFilters(std::uint64_t seed) : random_(seed) {}

  // Uniform over 0 to n - 1, so n must be at least 1. For example, Below(4) picks one of the four
  // letters.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // 0 to 3 characters of a, b, A, B ("" is NULL in a record and a NULL
  // constant in a filter).
  std::string Text(int max_length = 3) {
    static const char kLetters[] = {'a', 'b', 'A', 'B'};
    std::string s;
    // The length runs from 0 to max_length inclusive, so Text() yields up to 3 letters and Text(2)
    // up to 2.
    const int length = Below(max_length + 1);
    for (int i = 0; i < length; ++i) s.push_back(kLetters[Below(4)]);
    return s;
  }
  std::string Quoted(const std::string& s) { return "'" + s + "'"; }
  // Below(9) - 4 spans -4 to 4; a draw of 0 gives "-4". The same range fills the Code column, so
  // these constants hit stored values.
  std::string Code() { return std::to_string(Below(9) - 4); }

  std::string Atom() {
    static const char* kComparisons[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = kComparisons[Below(6)];
    // Sixteen equally likely shapes; the default is only draw 15. Case 1 appends one to three
    // stars (for example 'ab**'). Case 13 puts the constant on the left. Case 14 puts arithmetic
    // on the column side.
    switch (Below(16)) {
      case 0: return "Name " + op + " " + Quoted(Text());
      case 1: return "Name = " + Quoted(Text() + std::string(static_cast<std::size_t>(1 + Below(3)), '*'));
      case 2: return "Name <> " + Quoted(Text(2) + "*");
      case 3: return "Name " + std::string(Below(2) ? "NOT " : "") + "LIKE " + Quoted(Text(2) + "%");
      case 4: return "Name LIKE " + Quoted("%" + Text(1));
      case 5: return "UPPER(Name) " + op + " " + Quoted(Text());
      case 6: return "Name " + std::string(Below(2) ? "NOT " : "") + "IN (" + Quoted(Text()) + ", " + Quoted(Text()) + ")";
      case 7: return "Name " + std::string(Below(2) ? "NOT " : "") + "BETWEEN " + Quoted(Text()) + " AND " + Quoted(Text());
      case 8: return "Code " + op + " " + Code();
      case 9: return "Code " + std::string(Below(2) ? "NOT " : "") + "BETWEEN " + Code() + " AND " + Code();
      case 10: return "Code IN (" + Code() + ", " + Code() + ", " + Code() + ")";
      case 11: return "Code " + op + " NULL";
      case 12: return "City = " + Quoted(Text(2) + "*");
      case 13: return Quoted(Text()) + " " + op + " Name";
      case 14: return "Code + 1 > " + Code();
      default: return "Id " + op + " " + std::to_string(Below(kRecords));
    }
  }

  std::string Filter(int depth = 0) {
    // Nesting stops at depth 2, so an atom sits under at most two AND, OR or NOT levels. A third
    // of the time it stops earlier.
    if (depth >= 2 || Below(3) == 0) return Atom();
    switch (Below(3)) {
      case 0: return "(" + Filter(depth + 1) + ") AND (" + Filter(depth + 1) + ")";
      case 1: return "(" + Filter(depth + 1) + ") OR (" + Filter(depth + 1) + ")";
      default: return "NOT (" + Filter(depth + 1) + ")";
    }
  }

  // The index way turns off estimates and complement ranges, so every indexed test comes from its
  // index. Both ways draw the compare options afresh: case-insensitive 1 time in 4, no partial
  // compare 1 time in 8.
  TFilterSwitches Switches(bool index_way) {
    TFilterSwitches s;
    s.options.case_insensitive = Below(4) == 0;
    s.options.no_partial_compare = Below(8) == 0;
    s.cost_estimates = !index_way;
    s.complement_ranges = !index_way;
    return s;
  }

 private:
  // One generator supplies the records, the deletes, the filters and the switches in a fixed
  // order, so one seed reproduces the whole run.
  std::mt19937_64 random_;
};

// Which records the cursor shows, by record number.
std::vector<bool> Shown(TDataCursor& cursor) {
  const TRecordsBitmap& set = cursor.VisibleSet();
  // Slot 0 stays false so that a position equals its record number. The == at the call site also
  // compares the lengths taken from Size().
  std::vector<bool> shown(static_cast<std::size_t>(set.Size()) + 1, false);
  for (std::int32_t n = 1; n <= set.Size(); ++n) shown[static_cast<std::size_t>(n)] = set.Test(n);
  return shown;
}

struct TableCase {
  const char* label;
  std::uint16_t language_id;
  bool name_descending;
};

class FilterIndexVersusScanTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(FilterIndexVersusScanTest, IndexAndRecordReadsGiveTheSameRecords) {
  const TableCase& c = GetParam();
  const std::uint64_t seed = Seed();
  // The seed is attached to every failure raised in this scope, including the ones inside the
  // filter loop.
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TELVORA_FILTER_SEED)");
  TRandomFilters random(seed);

  FilterTables tables;
  // Id is the primary key. ByName is case-sensitive and descending when the case says so. ByNameCI
  // ignores case. ByCodeDesc is descending on Code.
  tables.Create("Indexed", test::MakeDescription(c.language_id, Fields(), {"", {kId}, true},
                                                    {{"ByName", {kName}, false, false, c.name_descending},
                                                     {"ByNameCI", {kName}, false, true, false},
                                                     {"ByCodeDesc", {kCode}, false, false, true}}));
  // No key fields and no indexes, so every filter here reads records; the check after AddFilter
  // expects olNone.
  tables.Create("Plain", test::MakeDescription(c.language_id, Fields(), {"", {}}, {}));
  TDataCursor& indexed = tables.Open("Indexed", "natural", true);
  TDataCursor& plain = tables.Open("Plain", "natural", true);
  for (int i = 1; i <= kRecords; ++i) {
    const std::string name = random.Text();
    // One record in eight gets an empty Code, which MakeRecord stores as NULL.
    const std::string code = random.Below(8) == 0 ? "" : random.Code();
    const std::string city = random.Text(2);
    // The same values go into both tables in the same order, so record n holds the same row in
    // each.
    for (TDataCursor* cursor : {&indexed, &plain}) {
      std::vector<std::uint8_t> record =
          test::MakeRecord(*cursor, {{kId, std::to_string(i)}, {kName, name}, {kCode, code}, {kCity, city}});
      cursor->InsertRecord(record, false);
    }
  }
  for (int i = 0; i < kDeletes; ++i) {
    // The same place is deleted in both tables, so the deleted slots stay identical.
    const std::int32_t place = 1 + random.Below(kRecords - i);
    for (TDataCursor* cursor : {&indexed, &plain}) {
      ASSERT_TRUE(cursor->SetRecordNumber(place));
      std::vector<std::uint8_t> record(cursor->RecordSize());
      ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
      cursor->DeleteRecord(record, false);
    }
  }
  // The two tables must agree before any filter, or a later mismatch would not point at the
  // filter.
  ASSERT_EQ(Shown(indexed), Shown(plain));

  int from_index = 0;
  for (int i = 0; i < kFilters; ++i) {
    const std::string text = random.Filter();
    for (const bool index_way : {true, false}) {
      const TFilterSwitches switches = random.Switches(index_way);
      SCOPED_TRACE(text + (switches.options.case_insensitive ? " [case-insensitive]" : "") +
                   (switches.options.no_partial_compare ? " [no partial]" : "") +
                   (index_way ? "" : " [estimates]"));
      TFilter* a = indexed.AddFilter(text, switches);
      TFilter* b = plain.AddFilter(text, switches);
      EXPECT_EQ(b->OptimizationLevel(), olNone);
      // Only index-way runs answered fully from indexes are counted.
      if (index_way && a->OptimizationLevel() == olFull) ++from_index;
      indexed.ActivateFilter(a);
      plain.ActivateFilter(b);
      EXPECT_EQ(Shown(indexed), Shown(plain));
      EXPECT_EQ(indexed.GetRecordCount(), plain.GetRecordCount());
      indexed.DropFilter(a);
      plain.DropFilter(b);
      // This stops at the first filter that fails, so the reported trace names it. HasFailure also
      // sees failures from earlier filters.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The comparison proves something only when many filters used an index.
  EXPECT_GT(from_index, kFilters / 4);
  // The tables are closed before the soundness check of the indexed table.
  tables.CloseAll();
  EXPECT_TABLE_SOUND(tables.Table("Indexed"));
}

// Test names come from the case labels, such as
// CaseRules/FilterIndexVersusScanTest.IndexAndRecordReadsGiveTheSameRecords/Farsi.
INSTANTIATE_TEST_SUITE_P(CaseRules, FilterIndexVersusScanTest,
                         ::testing::Values(TableCase{"ByteOrder", 0, false}, TableCase{"ByteOrderDescending", 0, true},
                                           TableCase{"Farsi", kFarsi, false},
                                           TableCase{"FarsiDescending", kFarsi, true}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace telvora::engine
