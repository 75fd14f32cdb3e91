// Filters against a reference: random filters (every comparison, AND, OR,
// NOT, IS NULL, IN, BETWEEN, LIKE, the trailing-* compares; integer, small
// integer, float, string, boolean and date columns beside integer, float,
// string, date, boolean and NULL literals; records with nulls; both filter
// options) are set on two tables holding the same records, one with an
// index on every column and one without, and the records each shows are
// compared with what a small evaluator written here from the expression
// rules keeps. The table's language is 0 (byte order), so the evaluator
// needs no collation.
//
// The rules the evaluator follows: numbers compare as numbers (a fraction
// beside a whole-number column is not cut off); = and <> treat NULL
// as a value of its own; <, >, <= and >= compare a NULL string as the empty
// string, and for other types are false when exactly one side is NULL and
// compare zeros when both are; AND, OR and NOT know no third value; a string
// constant whose only * end it, or any string constant under the
// case-insensitive option, compares as a prefix (the option compare);
// LIKE 'ab%' is a case-sensitive prefix, other LIKE patterns ignore case.
//
// Run by `make test` with a few hundred filters (a couple of seconds).
// TELVORA_REFERENCE_FILTERS=N runs N filters instead; the seed is printed
// with every failure and TELVORA_REFERENCE_SEED repeats one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "storage/fields/field_types.h"
#include "support/engine/filter_test_table.h"
#include "support/env_number.h"

namespace telvora::engine {
namespace {

using test::FilterTables;

constexpr int kRecords = 240;
constexpr int kDefaultFilters = 300;

enum Column { kId, kQty, kSmall, kPrice, kName, kFlag, kDay, kColumnCount };
const char* const kColumnNames[] = {"Id", "Qty", "Small", "Price", "Name", "Flag", "Day"};

// One record's values; nullopt is NULL. Numbers as doubles (exact for the
// small values used); dates are days of January 2020.
struct Row {
  std::optional<double> qty, small, price, day;
  std::optional<std::string> name;
  std::optional<bool> flag;
};

std::string DayText(double day) { return "2020-01-0" + std::to_string(static_cast<int>(day)); }

// A value as the evaluator sees it.
struct Value {
  bool null = true;
  bool is_string = false;
  double number = 0;
  std::string text;
};

Value Number(std::optional<double> n) { return n ? Value{false, false, *n, {}} : Value{true, false, 0, {}}; }
Value Text(std::optional<std::string> s) {
  return s ? Value{false, true, 0, *s} : Value{true, true, 0, {}};
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

bool Equal(const Value& a, const Value& b) {
  if (a.null || b.null) return a.null && b.null;
  return a.is_string ? a.text == b.text : a.number == b.number;
}

// code: "<", ">", "<=", ">=".
bool Ordered(const std::string& code, const Value& a, const Value& b) {
  int result = 0;
  if (a.is_string) {
    const int c = a.text.compare(b.text);  // a NULL string is empty
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else if (a.null != b.null) {
    return false;
  } else if (!a.null) {
    result = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  }
  if (code == "<") return result < 0;
  if (code == ">") return result > 0;
  if (code == "<=") return result <= 0;
  return result >= 0;
}

bool Compare(const std::string& code, const Value& a, const Value& b) {
  if (code == "=") return Equal(a, b);
  if (code == "<>") return !Equal(a, b);
  return Ordered(code, a, b);
}

bool LikeMatch(const std::string& text, const std::string& pattern, std::size_t i = 0, std::size_t j = 0) {
  if (j == pattern.size()) return i == text.size();
  if (pattern[j] == '%') {
    for (std::size_t k = i; k <= text.size(); ++k) {
      if (LikeMatch(text, pattern, k, j + 1)) return true;
    }
    return false;
  }
  if (i == text.size()) return false;
  if (pattern[j] != '_' && Upper(std::string(1, pattern[j])) != Upper(std::string(1, text[i]))) return false;
  return LikeMatch(text, pattern, i + 1, j + 1);
}

// Whether the text's marks form one run that ends it. A run of three or
// more is left to the implementer; ours compares the characters before it
// as a prefix, as for one or two.
bool TrailingRun(const std::string& s, char mark) {
  const std::size_t first = s.find(mark);
  return first != std::string::npos && s.find_first_not_of(mark, first) == std::string::npos;
}

// A filter, its text and its reference evaluation.
struct Node {
  std::string text;
  std::function<bool(const Row&)> keeps;
};

struct Options {
  bool case_insensitive = false;
  bool no_partial_compare = false;
};

class TReferenceFilters {
 public:
  TReferenceFilters(std::uint64_t seed, const Options& options) : random_(seed), options_(options) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

  std::string Letters(int min, int max) {
    static const char kLetters[] = {'a', 'b', 'A', 'B'};
    std::string s;
    const int length = min + Below(max - min + 1);
    for (int i = 0; i < length; ++i) s.push_back(kLetters[Below(4)]);
    return s;
  }

  Row RandomRow() {
    Row row;
    const auto maybe = [&] { return Below(6) != 0; };
    if (maybe()) row.qty = Below(11) - 5;
    if (maybe()) row.small = Below(11) - 5;
    if (maybe()) row.price = (Below(11) - 5) / 2.0;
    const std::string name = Letters(0, 3);
    if (!name.empty()) row.name = name;
    if (maybe()) row.flag = Below(2) == 0;
    if (maybe()) row.day = 1 + Below(5);
    return row;
  }

  // A numeric literal: a whole number or one with a half, perhaps negative
  // (then computed: unary minus).
  std::pair<std::string, double> NumberLiteral() {
    const int halves = Below(15) - 7;
    const double value = halves / 2.0;
    char text[32];
    std::snprintf(text, sizeof text, halves % 2 == 0 ? "%.0f" : "%.1f", value);
    return {text, value};
  }

  Node Atom() {
    static const std::vector<std::string> kCodes = {"=", "<>", "<", ">", "<=", ">="};
    const std::string code = Pick(kCodes);
    switch (Below(12)) {
      case 0:
      case 1: {  // number column, number literal
        const int column = kQty + Below(3);
        const auto [text, value] = NumberLiteral();
        return {std::string(kColumnNames[column]) + " " + code + " " + text,
                [=](const Row& r) { return Compare(code, NumberOf(r, column), Number(value)); }};
      }
      case 2: {  // any column against NULL
        const int column = kQty + Below(6);
        const bool is_string = column == kName;
        const bool ordered_allowed = column != kFlag;
        const std::string c = ordered_allowed ? code : (Below(2) ? "=" : "<>");
        return {std::string(kColumnNames[column]) + " " + c + " NULL",
                [=](const Row& r) {
                  Value null;
                  null.is_string = is_string;
                  return Compare(c, ValueOf(r, column), null);
                }};
      }
      case 3: {  // IS [NOT] NULL
        const int column = kQty + Below(6);
        const bool negated = Below(2) == 0;
        return {std::string(kColumnNames[column]) + (negated ? " IS NOT NULL" : " IS NULL"),
                [=](const Row& r) { return ValueOf(r, column).null == !negated; }};
      }
      case 4:
      case 5: {  // string column, string constant (with stars)
        std::string constant = Letters(0, 3);
        if (Below(2) == 0) constant += std::string(static_cast<std::size_t>(1 + Below(3)), '*');
        if (Below(8) == 0) constant = "a*b";
        return StringCompare(code, constant);
      }
      case 6: {  // LIKE
        static const char kPattern[] = {'a', 'b', 'A', 'B', '%', '_'};
        std::string pattern;
        const int length = 1 + Below(3);
        for (int i = 0; i < length; ++i) pattern.push_back(kPattern[Below(6)]);
        const bool negated = Below(2) == 0;
        return {std::string("Name ") + (negated ? "NOT LIKE '" : "LIKE '") + pattern + "'",
                [=](const Row& r) {
                  const bool like = Like(r.name, pattern);
                  return negated ? !like : like;
                }};
      }
      case 7: {  // boolean column
        switch (Below(3)) {
          case 0: return {"Flag", [](const Row& r) { return r.flag.value_or(false); }};
          case 1: return {"NOT Flag", [](const Row& r) { return !r.flag.value_or(false); }};
          default: {
            const bool truth = Below(2) == 0;
            const std::string c = Below(2) ? "=" : "<>";
            return {std::string("Flag ") + c + (truth ? " TRUE" : " FALSE"), [=](const Row& r) {
                      Value flag = r.flag ? Number(*r.flag ? 1 : 0) : Number(std::nullopt);
                      return Compare(c, flag, Number(truth ? 1 : 0));
                    }};
          }
        }
      }
      case 8: {  // date column, date constant
        const double day = 1 + Below(5);
        return {"Day " + code + " '" + DayText(day) + "'",
                [=](const Row& r) { return Compare(code, Number(r.day), Number(day)); }};
      }
      case 9: {  // IN
        const int column = kQty + Below(3);
        std::vector<double> items;
        std::string text = std::string(kColumnNames[column]) + " IN (";
        const int n = 1 + Below(3);
        for (int i = 0; i < n; ++i) {
          const auto [literal, value] = NumberLiteral();
          text += (i > 0 ? ", " : "") + literal;
          items.push_back(value);
        }
        return {text + ")", [=](const Row& r) {
                  for (const double item : items) {
                    if (Equal(NumberOf(r, column), Number(item))) return true;
                  }
                  return false;
                }};
      }
      case 10: {  // BETWEEN
        const int column = kQty + Below(3);
        const auto [low_text, low] = NumberLiteral();
        const auto [high_text, high] = NumberLiteral();
        const double l = low;
        const double h = high;
        const bool negated = Below(3) == 0;
        return {std::string(kColumnNames[column]) + (negated ? " NOT BETWEEN " : " BETWEEN ") + low_text + " AND " +
                    high_text,
                [=](const Row& r) {
                  const Value v = NumberOf(r, column);
                  const bool in = Ordered(">=", v, Number(l)) && Ordered("<=", v, Number(h));
                  return negated ? !in : in;
                }};
      }
      default: {  // arithmetic on the column side
        const auto [text, value] = NumberLiteral();
        return {"Qty + 1 " + code + " " + text, [=](const Row& r) {
                  const Value sum = r.qty ? Number(*r.qty + 1) : Number(std::nullopt);
                  return Compare(code, sum, Number(value));
                }};
      }
    }
  }

  Node Filter(int depth = 0) {
    if (depth >= 2 || Below(3) == 0) return Atom();
    Node a = Filter(depth + 1);
    switch (Below(3)) {
      case 0: {
        Node b = Filter(depth + 1);
        return {"(" + a.text + ") AND (" + b.text + ")",
                [a, b](const Row& r) { return a.keeps(r) && b.keeps(r); }};
      }
      case 1: {
        Node b = Filter(depth + 1);
        return {"(" + a.text + ") OR (" + b.text + ")", [a, b](const Row& r) { return a.keeps(r) || b.keeps(r); }};
      }
      default:
        return {"NOT (" + a.text + ")", [a](const Row& r) { return !a.keeps(r); }};
    }
  }

 private:
  static Value NumberOf(const Row& r, int column) {
    return Number(column == kQty ? r.qty : (column == kSmall ? r.small : r.price));
  }
  static Value ValueOf(const Row& r, int column) {
    switch (column) {
      case kName: return Text(r.name);
      case kDay: return Number(r.day);
      case kFlag: return r.flag ? Number(*r.flag ? 1 : 0) : Number(std::nullopt);
      default: return NumberOf(r, column);
    }
  }

  // Name <code> 'constant', with the option compare where it applies.
  Node StringCompare(const std::string& code, const std::string& constant) {
    const std::string text = "Name " + code + " '" + constant + "'";
    const bool option = (code == "=" || code == "<>") &&
                        (options_.case_insensitive || TrailingRun(constant, '*'));
    if (!option) {
      return {text, [=](const Row& r) {
                Value c = Text(constant.empty() ? std::nullopt : std::optional<std::string>(constant));
                return Compare(code, Text(r.name), c);
              }};
    }
    const bool insensitive = options_.case_insensitive;
    std::string wanted = constant;
    std::size_t partial = 0;
    if (!options_.no_partial_compare && !constant.empty()) {
      const std::size_t end = constant.find_last_not_of('*');
      wanted = end == std::string::npos ? std::string() : constant.substr(0, end + 1);
      if (wanted.size() != constant.size()) partial = wanted.size();
    }
    const bool constant_null = constant.empty();
    return {text, [=](const Row& r) {
              bool equal = false;
              if (!r.name || constant_null) {
                equal = !r.name && constant_null;
              } else if (partial > 0 && r.name->size() < partial) {
                equal = false;
              } else {
                std::string value = partial > 0 ? r.name->substr(0, partial) : *r.name;
                std::string other = wanted;
                if (insensitive) {
                  value = Upper(value);
                  other = Upper(other);
                }
                equal = value == other;
              }
              return code == "=" ? equal : !equal;
            }};
  }

  // LIKE before negation; NOT LIKE of a NULL is true.
  static bool Like(const std::optional<std::string>& name, const std::string& pattern) {
    const bool prefix = pattern.find('_') == std::string::npos && TrailingRun(pattern, '%');
    if (!prefix) {
      return name && LikeMatch(*name, pattern);
    }
    // A case-sensitive prefix compare (an empty prefix compares whole
    // values with the empty string, which no stored value is).
    const std::size_t end = pattern.find_last_not_of('%');
    const std::string wanted = end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
    if (!name) return false;
    if (wanted.empty()) return false;
    return name->size() >= wanted.size() && name->compare(0, wanted.size(), wanted) == 0;
  }

  std::mt19937_64 random_;
  Options options_;
};

std::uint64_t Seed() {
  const char* text = std::getenv("TELVORA_REFERENCE_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : std::random_device{}();
}

const std::vector<storage::test::FieldDef>& Fields() {
  static const std::vector<storage::test::FieldDef> fields = {
      {"Id", storage::kTypeInteger, 0, 0, 0},   {"Qty", storage::kTypeInteger, 0, 0, 0},
      {"Small", storage::kTypeSmallInt, 0, 0, 0}, {"Price", storage::kTypeFloat, 0, 0, 0},
      {"Name", storage::kTypeString, 0, 6, 0},  {"Flag", storage::kTypeBoolean, 0, 0, 0},
      {"Day", storage::kTypeDate, 0, 0, 0}};
  return fields;
}

std::vector<std::pair<std::uint16_t, std::string>> FieldTexts(int id, const Row& row) {
  std::vector<std::pair<std::uint16_t, std::string>> texts = {{1, std::to_string(id)}};
  const auto number = [](std::optional<double> n) {
    if (!n) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%g", *n);
    return std::string(text);
  };
  texts.emplace_back(2, number(row.qty));
  texts.emplace_back(3, number(row.small));
  texts.emplace_back(4, number(row.price));
  texts.emplace_back(5, row.name.value_or(""));
  texts.emplace_back(6, row.flag ? (*row.flag ? "TRUE" : "FALSE") : "");
  texts.emplace_back(7, row.day ? DayText(*row.day) : "");
  return texts;
}

TEST(FilterReferenceModelTest, EngineKeepsWhatTheExpressionRulesKeep) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TELVORA_REFERENCE_SEED)");
  const int filters = telvora::test::PositiveEnvNumber("TELVORA_REFERENCE_FILTERS", kDefaultFilters);
  TReferenceFilters rows(seed, {});

  FilterTables tables;
  std::vector<test::IndexDef> indexes = {{"ByQty", {2}},   {"BySmall", {3}}, {"ByPrice", {4}},
                                            {"ByName", {5}},  {"ByNameCI", {5}, false, true},
                                            {"ByFlag", {6}},  {"ByDay", {7}, false, false, true}};
  tables.Create("Indexed", test::MakeDescription(0, Fields(), {"", {1}, true}, indexes));
  tables.Create("Plain", test::MakeDescription(0, Fields(), {"", {}}, {}));
  TDataCursor& indexed = tables.Open("Indexed", "natural", true);
  TDataCursor& plain = tables.Open("Plain", "natural", true);
  std::vector<Row> records;
  for (int id = 1; id <= kRecords; ++id) {
    records.push_back(rows.RandomRow());
    for (TDataCursor* cursor : {&indexed, &plain}) {
      std::vector<std::uint8_t> record = test::MakeRecord(*cursor, FieldTexts(id, records.back()));
      cursor->InsertRecord(record, false);
    }
  }

  std::mt19937_64 choices(seed + 1);
  for (int i = 0; i < filters; ++i) {
    Options options;
    options.case_insensitive = choices() % 3 == 0;
    options.no_partial_compare = choices() % 3 == 0;
    TReferenceFilters generator(seed + 2 + static_cast<std::uint64_t>(i), options);
    const Node filter = generator.Filter();
    std::vector<bool> expected(kRecords + 1, false);
    for (int n = 1; n <= kRecords; ++n) expected[static_cast<std::size_t>(n)] = filter.keeps(records[n - 1]);
    TFilterSwitches switches;
    switches.options.case_insensitive = options.case_insensitive;
    switches.options.no_partial_compare = options.no_partial_compare;
    switches.cost_estimates = choices() % 2 == 0;
    switches.complement_ranges = switches.cost_estimates;
    SCOPED_TRACE(filter.text + (options.case_insensitive ? " [case-insensitive]" : "") +
                 (options.no_partial_compare ? " [no partial]" : "") + (switches.cost_estimates ? " [estimates]" : ""));
    for (TDataCursor* cursor : {&indexed, &plain}) {
      TFilter* added = cursor->AddFilter(filter.text, switches);
      cursor->ActivateFilter(added);
      const TRecordsBitmap& set = cursor->VisibleSet();
      std::vector<bool> shown(kRecords + 1, false);
      for (std::int32_t n = 1; n <= set.Size() && n <= kRecords; ++n) shown[static_cast<std::size_t>(n)] = set.Test(n);
      EXPECT_EQ(shown, expected) << (cursor == &indexed ? "with indexes" : "without indexes");
      cursor->DropFilter(added);
    }
    if (::testing::Test::HasFailure()) return;
  }
  tables.CloseAll();
  EXPECT_TABLE_SOUND(tables.Table("Indexed"));
}

}  // namespace
}  // namespace telvora::engine
