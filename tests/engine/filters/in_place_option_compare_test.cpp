// The option compare tested on a record image's bytes in place gives the
// expression evaluator's answer for every image: a null flag, a flag set
// over an empty value (read as null), values shorter than, as long as and
// longer than the compared beginning, a value that fills its field with no
// terminator, bytes left after a terminator, values that differ only in
// the last compared character; under the byte order and under Farsi
// (whose collation ignores vowel marks); for =, <>, whole values, the
// case-insensitive option and a NULL constant. Every image is asked twice,
// in two orders, so that a remembered answer is checked against a fresh one;
// and again over thousands of distinct beginnings, more than the first
// table of remembered answers holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/expressions/expression_evaluator.h"
#include "engine/filters/in_place_option_compare.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

constexpr std::uint16_t kFarsi = 0x0429;
constexpr std::size_t kWordSize = 6;  // characters the field holds

// An image's field: no value (flag 0), or the flag and these bytes.
struct FieldBytes {
  const char* label;
  std::optional<std::string> bytes;
};

const std::string kAlef = "\xC7", kBeh = "\xC8", kFatha = "\xF3", kPeh = "\x81";

const std::vector<FieldBytes> kValues = {
    {"null", std::nullopt},
    {"flag over an empty value", std::string()},
    {"a", "a"},
    {"ab", "ab"},
    {"abc", "abc"},
    {"abd", "abd"},
    {"ac", "ac"},
    {"bb", "bb"},
    {"Abc", "Abc"},
    {"ABC", "ABC"},
    {"abcdefg, no terminator", "abcdefg"},
    {"ab, bytes after the terminator", std::string("ab\0cd", 5)},
    {"alef beh", kAlef + kBeh},
    {"alef fatha beh", kAlef + kFatha + kBeh},
    {"alef peh", kAlef + kPeh},
    {"beh alef", kBeh + kAlef},
};

// Prefix compares of one, two (remembered in a table) and more characters
// (remembered in a map), whole values (with the case-insensitive option;
// without it they are plain comparisons) and the empty constant.
const char* const kFilters[] = {
    "Word = 'ab*'",   "Word <> 'ab*'",  "Word = 'a*'",     "Word = 'abc*'",        "Word = 'abcde*'",
    "Word = 'ab'",    "Word <> 'ab'",   "Word = '**'",     "Word <> '*'",          "Word = '\xC7\xC8*'",
    "Word = '\xC7*'", "Word <> '\xC7\xC8*'",
};

struct LocaleCase {
  const char* label;
  std::uint16_t language_id;
  bool case_insensitive;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.label; }

// A table of a String field Word and an Integer field Amount, its filters
// prepared with the case-insensitive option or without.
class InPlaceOptionCompareTest : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    tables_.Create("T", test::MakeDescription(GetParam().language_id,
                                                 {{"Word", storage::kTypeString, 0, kWordSize, 0},
                                                  {"Amount", storage::kTypeInteger, 0, 0, 0}},
                                                 {}, {}));
    cursor_ = &tables_.Open("T");
    context_.locale = test::CursorLocale(*cursor_);
    context_.column_reader = RecordColumnReader(cursor_->Fields());
  }

  const TExpToken& Prepared(const char* text) {
    TFilterSwitches switches;
    switches.options.case_insensitive = GetParam().case_insensitive;
    return *cursor_->AddFilter(text, switches)->Tree();
  }

  std::optional<TInPlaceOptionCompare> InPlace(const TExpToken& tree) {
    return TInPlaceOptionCompare::Of(tree, cursor_->Fields(), context_.locale);
  }

  bool Evaluated(const TExpToken& tree, std::span<const std::uint8_t> image) {
    return IsTrue(*EvaluateExpression(tree, image, context_));
  }

  // A record image whose Word holds the bytes given (raw: a written value
  // never holds some of these images).
  std::vector<std::uint8_t> Image(const FieldBytes& value) {
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    cursor_->InitRecord(image);
    const storage::TFieldLayout field = storage::TFieldLayout::Of(cursor_->Fields()[0]);
    storage::TRecordImage(image).SetNull(field);
    if (value.bytes) {
      image[field.offset] = 1;
      std::copy(value.bytes->begin(), value.bytes->end(), image.begin() + field.offset + 1);
    }
    return image;
  }

  test::FilterTables tables_;
  TDataCursor* cursor_ = nullptr;
  TEvaluationContext context_;
};

TEST_P(InPlaceOptionCompareTest, AnswersAsTheEvaluatorForEveryImage) {
  std::vector<std::vector<std::uint8_t>> images;
  for (const FieldBytes& value : kValues) images.push_back(Image(value));
  for (const char* text : kFilters) {
    SCOPED_TRACE(text);
    const TExpToken& tree = Prepared(text);
    std::optional<TInPlaceOptionCompare> in_place = InPlace(tree);
    if (!in_place) {
      // A whole value without the option: a plain comparison, evaluated.
      EXPECT_FALSE(GetParam().case_insensitive);
      continue;
    }
    // Forwards then backwards: every answer is asked once before anything
    // about it is remembered and once after.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < kValues.size(); ++k) {
        const std::size_t i = pass == 0 ? k : kValues.size() - 1 - k;
        SCOPED_TRACE(kValues[i].label);
        EXPECT_EQ(in_place->Passes(images[i]), Evaluated(tree, images[i]));
      }
    }
  }
}

TEST_P(InPlaceOptionCompareTest, AnswersStayTheEvaluatorsAsTheRememberedBeginningsGrow) {
  // Thousands of distinct three-letter beginnings, the sought one among
  // them in both cases, each followed by a letter of its own.
  std::vector<std::vector<std::uint8_t>> images;
  for (char a : std::string("abcdefghijklmnopqrstuvwxyzAB")) {
    for (char b : std::string("abcdefghijklmnopqrstuvwxyzBC")) {
      for (char d : std::string("abcdefC")) {
        images.push_back(Image({"", std::string{a, b, d, static_cast<char>('a' + images.size() % 26)}}));
      }
    }
  }
  for (const char* text : {"Word = 'abc*'", "Word <> 'ABC*'", "Word = 'abca*'"}) {
    SCOPED_TRACE(text);
    const TExpToken& tree = Prepared(text);
    std::optional<TInPlaceOptionCompare> in_place = InPlace(tree);
    ASSERT_TRUE(in_place.has_value());
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t differences = 0;
      for (const std::vector<std::uint8_t>& image : images) {
        differences += in_place->Passes(image) != Evaluated(tree, image);
      }
      EXPECT_EQ(differences, 0u) << "pass " << pass;
    }
  }
}

TEST_P(InPlaceOptionCompareTest, OnlyAStringColumnsOptionCompareIsTestedInPlace) {
  struct Case {
    const char* filter;
    bool in_place;
  };
  for (const Case& k : {Case{"Word = 'ab*'", true}, Case{"Word <> 'ab'", GetParam().case_insensitive},
                        Case{"Word > 'ab'", false}, Case{"UPPER(Word) = 'AB*'", false},
                        Case{"Word = 'ab*' AND Amount = 1", false}, Case{"Amount = 1", false}}) {
    SCOPED_TRACE(k.filter);
    EXPECT_EQ(InPlace(Prepared(k.filter)).has_value(), k.in_place);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, InPlaceOptionCompareTest,
                         ::testing::Values(LocaleCase{"ByteOrder", 0, false},
                                           LocaleCase{"ByteOrderCaseInsensitive", 0, true},
                                           LocaleCase{"Farsi", kFarsi, false},
                                           LocaleCase{"FarsiCaseInsensitive", kFarsi, true}),
                         [](const ::testing::TestParamInfo<LocaleCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace telvora::engine
