// Filter texts built to exhaust the stack are refused with the filter error
// and a text naming the limit, before anything recurses; the deepest
// texts the limits allow are parsed, checked, prepared, answered
// from an index and evaluated record by record without harm (run under the
// sanitizers too, whose frames are the largest).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expressions/expression_limits.h"
#include "engine/filters/filter.h"
#include "storage/fields/field_types.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

using test::FilterTables;

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kQty = 2;
constexpr std::uint16_t kActive = 3;
constexpr int kRecords = 20;

std::string Repeat(const std::string& part, int times) {
  std::string text;
  text.reserve(part.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// n terms joined by OR: the tree is a chain n - 1 operators deep, plus the
// comparison and its operands.
std::string OrChain(const std::string& term, int n) {
  std::string text = term;
  for (int i = 1; i < n; ++i) text += " OR " + term;
  return text;
}

std::string Nested(int levels, const std::string& inner) {
  return Repeat("(", levels) + inner + Repeat(")", levels);
}

class ExpressionLimitsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool indexed = GetParam();
    tables_.Create("Stock",
                   test::MakeDescription(0,
                                            {{"Id", storage::kTypeInteger, 0, 0, 0},
                                             {"Qty", storage::kTypeInteger, 0, 0, 0},
                                             {"Active", storage::kTypeBoolean, 0, 0, 0}},
                                            {"", {kId}, true},
                                            indexed ? std::vector<test::IndexDef>{{"ByQty", {kQty}}}
                                                    : std::vector<test::IndexDef>{}));
    cursor_ = &tables_.Open("Stock", "natural", true);
    for (int id = 1; id <= kRecords; ++id) {
      std::vector<std::uint8_t> record =
          test::MakeRecord(*cursor_, {{kId, std::to_string(id)},
                                         {kQty, std::to_string(id % 5)},
                                         {kActive, id % 2 == 0 ? "TRUE" : "FALSE"}});
      cursor_->InsertRecord(record, false);
    }
  }
  void TearDown() override {
    tables_.CloseAll();
    EXPECT_TABLE_SOUND(tables_.Table("Stock"));
  }

  // The visible count under the filter: answered from the index where the
  // table has one, else by reading every record.
  std::int32_t Count(const std::string& text) {
    TFilter* filter = cursor_->AddFilter(text, TFilterSwitches{});
    cursor_->ActivateFilter(filter);
    const std::int32_t count = cursor_->VisibleCount();
    cursor_->DropFilter(filter);
    return count;
  }

  std::string Refusal(const std::string& text) { return test::FilterRefusal(*cursor_, text); }

  FilterTables tables_;
  TDataCursor* cursor_ = nullptr;
};

TEST_P(ExpressionLimitsTest, TextsBeyondTheLimitsAreRefusedNamingTheLimit) {
  const std::string nesting = "Expression nested deeper than " + std::to_string(kMaxExpressionNesting) +
                              " levels of parentheses, functions and signs in filter expression";
  const std::string depth =
      "Expression deeper than " + std::to_string(kMaxExpressionDepth) + " operator levels in filter expression";
  const std::string size =
      "Expression longer than " + std::to_string(kMaxExpressionSymbols) + " symbols in filter expression";
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      // What crashed the program: about 6,900 parentheses (14 KB).
      {"6,900 parentheses", Nested(6'900, "Qty = 1"), nesting},
      {"parentheses one past the limit", Nested(kMaxExpressionNesting, "Qty = 1"), nesting},
      {"unclosed parentheses", Repeat("(", 100'000), nesting},
      {"nested functions", Repeat("UPPER(", 5'000) + "'a'" + Repeat(")", 5'000) + " = 'A'", nesting},
      {"nested signs and parentheses", Repeat("-(", 5'000) + "Qty" + Repeat(")", 5'000) + " = 1", nesting},
      {"OR chain one past the depth", OrChain("Qty = 1", kMaxExpressionDepth - 1 + 1), depth},
      {"long chain of boolean columns", OrChain("Active", 40'000), depth},
      {"long sum", "Qty" + Repeat(" + 1", 40'000) + " > 0", depth},
      {"long IN list", "Qty IN (1" + Repeat(", 1", 60'000) + ")", size},
      {"long OR chain", OrChain("Qty = 1", 50'000), size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Refusal(c.text), "10051 Vora Engine Error # 10051 Filter error for the table 'Stock' - " + c.message);
  }
}

TEST_P(ExpressionLimitsTest, TheDeepestAllowedTextsWork) {
  // The chain's tree: NOT over kMaxExpressionDepth - 3 OR levels over a
  // comparison and its operands.
  EXPECT_EQ(Count("NOT (" + OrChain("Qty = 3", kMaxExpressionDepth - 2) + ")"), kRecords - kRecords / 5);
  // Arithmetic is evaluated by recursion all the way down: a comparison
  // over kMaxExpressionDepth - 2 additions and their operands.
  EXPECT_EQ(Count("Qty" + Repeat(" + 0", kMaxExpressionDepth - 2) + " = 3"), kRecords / 5);
  // Primary levels: the comparison's own operand is one of them.
  EXPECT_EQ(Count(Nested(kMaxExpressionNesting - 1, "Qty = 3")), kRecords / 5);
  // An even number of signs: - ( - ( ... Qty ... ) ) is Qty again.
  const int signs = (kMaxExpressionNesting - 1) / 2 * 2;
  EXPECT_EQ(Count(Repeat("-(", signs) + "Qty" + Repeat(")", signs) + " = 3"), kRecords / 5);
}

INSTANTIATE_TEST_SUITE_P(IndexOrNot, ExpressionLimitsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "WithIndex" : "WithoutIndex");
                         });

}  // namespace
}  // namespace telvora::engine
