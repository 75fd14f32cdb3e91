// A number written in a filter is treated exactly as a computed one is,
// with an index on the column and without: Qty = 2.5 and Qty = 0 + 2.5 keep
// the same records, compared as numbers (a whole-number column never equals
// 2.5, and Qty >= 2.5 keeps what Qty >= 3 keeps); a number the column's
// type cannot hold is refused whether it is written (Small = 40000) or
// computed (Small = -40000).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "storage/fields/field_types.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

using test::FilterTables;

// Field numbers follow the order of Fields() from 1.
constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kQty = 2;
constexpr std::uint16_t kSmall = 3;

const std::vector<storage::test::FieldDef>& Fields() {
  static const std::vector<storage::test::FieldDef> fields = {{"Id", storage::kTypeInteger, 0, 0, 0},
                                                                 {"Qty", storage::kTypeInteger, 0, 0, 0},
                                                                 {"Small", storage::kTypeSmallInt, 0, 0, 0}};
  return fields;
}

// The ids the cursor shows.
std::vector<std::string> ShownIds(TDataCursor& cursor) { return test::VisibleTexts(cursor, kId); }

class FilterNumericLiteralsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter true adds the ByQty and BySmall indexes, and false adds none, so each test runs
  // once through indexes and once by reading records.
  void SetUp() override {
    const bool indexed = GetParam();
    tables_.Create("Stock", test::MakeDescription(0, Fields(), {"", {kId}, true},
                                                     indexed ? std::vector<test::IndexDef>{{"ByQty", {kQty}},
                                                                                              {"BySmall", {kSmall}}}
                                                             : std::vector<test::IndexDef>{}));
    cursor_ = &tables_.Open("Stock", "natural", true);
    int id = 0;
    // qty runs from -3 to 3 with two copies each: 14 records, ids 1 to 14. qty 3 is ids 13 and 14.
    // Small holds qty * 100, from -300 to 300.
    for (int qty = -3; qty <= 3; ++qty) {
      for (int copies = 0; copies < 2; ++copies) {
        std::vector<std::uint8_t> record = test::MakeRecord(
            *cursor_, {{kId, std::to_string(++id)}, {kQty, std::to_string(qty)}, {kSmall, std::to_string(qty * 100)}});
        cursor_->InsertRecord(record, false);
      }
    }
  }
  void TearDown() override {
    tables_.CloseAll();
    EXPECT_TABLE_SOUND(tables_.Table("Stock"));
  }

  // This uses default switches and drops the filter after reading, so each call sees the whole
  // table. Ids come back in natural order, which makes the vectors comparable with ==.
  std::vector<std::string> Shown(const std::string& text) {
    TFilter* filter = cursor_->AddFilter(text, TFilterSwitches{});
    cursor_->ActivateFilter(filter);
    std::vector<std::string> ids = ShownIds(*cursor_);
    cursor_->DropFilter(filter);
    return ids;
  }

  std::string Refusal(const std::string& text) { return test::FilterRefusal(*cursor_, text); }

  FilterTables tables_;
  TDataCursor* cursor_ = nullptr;
};

TEST_P(FilterNumericLiteralsTest, WrittenAndComputedNumbersKeepTheSameRecords) {
  struct Case {
    const char* written;
    const char* computed;
    const char* same_as;  // the same test in whole numbers
  };
  // Compared as numbers: a fraction is never cut off.
  const Case cases[] = {
      {"Qty = 2", "Qty = 0 + 2", "Qty = 2"},
      {"Qty = 2.0", "Qty = 0 + 2.0", "Qty = 2"},
      {"Qty <> 2.5", "Qty <> 0 + 2.5", "Qty IS NOT NULL"},
      {"Qty >= 2.5", "Qty >= 0 + 2.5", "Qty >= 3"},
      {"Qty > 2.5", "Qty > 0 + 2.5", "Qty >= 3"},
      {"Qty <= -2.5", "Qty <= 0 - 2.5", "Qty <= -3"},
      {"Qty < 1.9", "Qty < 0 + 1.9", "Qty <= 1"},
      {"Qty IN (1.5, 3.0)", "Qty IN (0 + 1.5, 0 + 3.0)", "Qty = 3"},
      {"Qty BETWEEN -1.5 AND 1.5", "Qty BETWEEN 0 - 1.5 AND 0 + 1.5", "Qty BETWEEN -1 AND 1"},
      {"2.5 <= Qty", "0 + 2.5 <= Qty", "3 <= Qty"},
      {"Small < 100.9", "Small < 0 + 100.9", "Small <= 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The whole-number form gives the answer. For example, Qty >= 2.5 must keep what Qty >= 3
    // keeps: ids 13 and 14.
    const std::vector<std::string> expected = Shown(c.same_as);
    // This stops the three forms from agreeing only because each keeps nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Shown(c.written), expected);
    EXPECT_EQ(Shown(c.computed), expected);
  }
}

TEST_P(FilterNumericLiteralsTest, AWholeNumberColumnNeverEqualsAFraction) {
  // Small holds only multiples of 100, so 100.9 matches nothing, with or without the index.
  for (const char* text : {"Qty = 2.5", "Qty = -2.5", "Qty = 0 - 2.5", "Small = 100.9", "Qty IN (1.5, 2.5)"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Shown(text).empty());
  }
}

TEST_P(FilterNumericLiteralsTest, NumbersTheColumnCannotHoldAreRefusedWrittenOrComputed) {
  // 40000 and -40000 lie outside the 16-bit range -32768 to 32767. 3000000000 is above 2147483647.
  // The unary minus makes -40000 a computed value.
  const char* const texts[] = {"Small = 40000", "Small = -40000", "Small = 0 + 40000", "Qty = 3000000000"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string refusal = Refusal(text);
    // The refusal text begins with the error number and a space.
    EXPECT_EQ(refusal.substr(0, 6), "10051 ");
    EXPECT_NE(refusal.find("is not a valid integer"), std::string::npos) << refusal;
  }
}

// Bool() yields false then true; the names replace the bare values in test names.
INSTANTIATE_TEST_SUITE_P(IndexOrNot, FilterNumericLiteralsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "WithIndexes" : "WithoutIndexes");
                         });

}  // namespace
}  // namespace telvora::engine
