// The phone book's search, name='ab*', under Farsi answered from an index
// whose entries in the prefix's range pass and fail in turn: the collation
// puts names that differ only in case or in vowel marks side by side, so the
// beginnings that pass alternate with ones that do not, entry after entry
// and across the index's leaf pages, with equal beginnings followed by
// different bytes. Every record must get the answer its own beginning gives,
// whichever entry was decided before it, on whichever page.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "storage/fields/field_types.h"
#include "support/engine/cp1256_text.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

using test::Cp1256;
using test::FilterTables;

constexpr std::uint16_t kName = 1;
constexpr std::uint16_t kFarsi = 0x0429;
// Names per beginning: enough entries for several leaf pages.
constexpr int kNamesPerBeginning = 300;

struct Beginning {
  std::string text;  // UTF-8
  bool passes;
};

struct RunCase {
  const char* label;
  bool case_insensitive_index;
  bool descending_index;
  const char* filter;  // UTF-8
  bool case_insensitive_compare;
  std::vector<Beginning> beginnings;
  std::vector<std::string> digits;  // UTF-8: the ten letters that spell a suffix
};

const std::vector<std::string> kLatinDigits = {"c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
const std::vector<std::string> kPersianDigits = {"ا", "ب", "ت", "ج", "د", "ر", "س", "ع", "ل", "ن"};
// م, a fatha, then ح: the collation ignores the vowel mark, so these names
// sort among the ones that begin with مح, but their first two characters
// are not مح.
const std::string kMimFathaHe = "مَح";

const RunCase kCases[] = {
    {"CaseSensitiveIndex", false, false, "Name='ab*'", false,
     {{"ab", true}, {"aB", false}, {"Ab", false}, {"AB", false}}, kLatinDigits},
    {"DescendingIndex", false, true, "Name='ab*'", false,
     {{"ab", true}, {"aB", false}, {"Ab", false}, {"AB", false}}, kLatinDigits},
    {"VowelMarks", false, false, "Name='مح*'", false, {{"مح", true}, {kMimFathaHe, false}}, kPersianDigits},
    {"VowelMarksCaseInsensitiveIndex", true, false, "Name='مح*'", true, {{"مح", true}, {kMimFathaHe, false}},
     kPersianDigits},
};

// gtest names a case by its label rather than by its bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.label; }

// Three letters of `digits` that spell n in base ten.
std::string Suffix(int n, const std::vector<std::string>& digits) {
  return digits[static_cast<std::size_t>(n / 100 % 10)] + digits[static_cast<std::size_t>(n / 10 % 10)] +
         digits[static_cast<std::size_t>(n % 10)];
}

class FilterPrefixRunsAcrossIndexPagesTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(FilterPrefixRunsAcrossIndexPagesTest, EveryEntryIsDecidedByItsOwnBeginning) {
  const RunCase& c = GetParam();
  FilterTables tables;
  tables.Create("PhoneBook",
                test::MakeDescription(kFarsi, {{"Name", storage::kTypeString, 0, 20, 0}}, {"", {}},
                                         {{"ByName", {kName}, false, c.case_insensitive_index, c.descending_index}}));
  TDataCursor& cursor = tables.Open("PhoneBook", "natural", true);
  // Record n (from 1) holds beginning (n - 1) % k: the same suffix after
  // each beginning, so that the collation sets them side by side.
  std::vector<bool> expected(1, false);
  for (int i = 0; i < kNamesPerBeginning; ++i) {
    for (const Beginning& b : c.beginnings) {
      std::vector<std::uint8_t> record = test::MakeRecord(cursor, {{kName, Cp1256(b.text + Suffix(i, c.digits))}});
      cursor.InsertRecord(record, false);
      expected.push_back(b.passes);
    }
  }

  TFilterSwitches switches;
  switches.options.case_insensitive = c.case_insensitive_compare;
  TFilter* filter = cursor.AddFilter(Cp1256(c.filter), switches);
  ASSERT_EQ(filter->OptimizationLevel(), olFull);
  cursor.ActivateFilter(filter);
  const TRecordsBitmap& set = cursor.VisibleSet();
  std::vector<bool> shown(1, false);
  for (std::int32_t n = 1; n <= set.Size(); ++n) shown.push_back(set.Test(n));
  EXPECT_EQ(shown, expected);
  tables.CloseAll();
  EXPECT_TABLE_SOUND(tables.Table("PhoneBook"));
}

INSTANTIATE_TEST_SUITE_P(Indexes, FilterPrefixRunsAcrossIndexPagesTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace telvora::engine
