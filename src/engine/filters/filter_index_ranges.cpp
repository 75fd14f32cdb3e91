/*
 * Turns one column test of a filter into ranges of 1-based entry places in an index, then turns
 * those ranges into a record bitmap. FindIndex picks a slot whose first key field is the test's
 * column. Places builds a key for each constant through KeyOf and StoreExactly and locates it with
 * lower and upper bound descents through a TIndexReader. FillSet or FillMatchingSet then walk the
 * merged ranges in index order and mark record numbers. Estimate reruns Places with one constant
 * at a time to count entries for the cost rules. The places given to a fill must come from Places
 * on the same slot, because each fill reopens that slot's index.
 */
#include "engine/filters/filter_index_ranges.h"

#include <algorithm>
#include <limits>

#include "engine/cursor/index_reader.h"
#include "engine/expressions/expression_types.h"
#include "engine/filters/filter_prepare.h"
#include "engine/filters/filter_text_search.h"
#include "engine/filters/index_key_option_compare.h"
#include "engine/index_keys/key_bounds.h"
#include "engine/locale/locale_case.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"
#include "storage/records/record_image.h"

namespace telvora::engine {

namespace {

using Range = std::pair<std::int64_t, std::int64_t>;

// Sorted, disjoint, non-empty ranges covering the same places.
std::vector<Range> Merged(std::vector<Range> ranges) {
  // Ranges with first > second are empty and are dropped before sorting; kept, an empty {5,4}
  // sorted before {6,9} would merge into {5,9} and add place 5.
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const Range& r) { return r.first > r.second; }),
               ranges.end());
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    // Touching ranges are joined as well: {1,3} and {4,6} become {1,6} because 4 <= 3 + 1.
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

bool Fits(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// Stores a non-NULL constant in the field of the image exactly as a record
// would hold it; false when the stored value would not be the constant.
bool StoreExactly(const storage::TFieldLayout& field, const TExpToken& constant, storage::TRecordImage& image) {
  const std::int64_t v = constant.integer_value;
  constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  // A string is stored through the image and read back; if storing cuts or changes the text, or
  // leaves the field NULL, the key would not stand for the constant, so it is refused.
  if (field.type == storage::kTypeString) {
    if (!IsStringType(constant.type, constant.subtype)) return false;
    image.SetString(field, constant.string_value, {});
    return !image.IsNull(field) && image.GetString(field) == constant.string_value;
  }
  // A non-string constant must already carry the field's type, so a 2.5 kept as a Float next to an
  // integer column gives no key.
  if (constant.type != field.type) return false;
  switch (field.type) {
    case storage::kTypeSmallInt:
      // Each integer case checks the range before the narrowing cast, so 70000 for a SmallInt is
      // refused rather than wrapped to 4464.
      if (!Fits(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max())) return false;
      image.SetSmallInt(field, static_cast<std::int16_t>(v));
      return true;
    case storage::kTypeWord:
      if (!Fits(v, 0, std::numeric_limits<std::uint16_t>::max())) return false;
      image.SetWord(field, static_cast<std::uint16_t>(v));
      return true;
    case storage::kTypeInteger:
      if (!Fits(v, kInt32Min, kInt32Max)) return false;
      // An auto-increment field's value goes into the image as its record id, not through
      // SetInteger.
      if (field.IsAutoInc()) {
        image.SetRecordId(static_cast<std::int32_t>(v));
      } else {
        image.SetInteger(field, static_cast<std::int32_t>(v));
      }
      return true;
    case storage::kTypeLargeInt:
      image.SetLargeInt(field, v);
      return true;
    case storage::kTypeDate:
      if (!Fits(v, kInt32Min, kInt32Max)) return false;
      image.SetDate(field, static_cast<std::int32_t>(v));
      return true;
    case storage::kTypeTime:
      if (!Fits(v, kInt32Min, kInt32Max)) return false;
      image.SetTime(field, static_cast<std::int32_t>(v));
      return true;
    case storage::kTypeBoolean:
      // Only 0 and 1 are stored booleans; any other value has no key form.
      if (v != 0 && v != 1) return false;
      image.SetBoolean(field, static_cast<std::uint16_t>(v));
      return true;
    case storage::kTypeFloat:
      // Zero and minus zero are equal values with different keys.
      if (constant.real_value == 0.0) return false;
      image.SetFloat(field, constant.real_value);
      return true;
    case storage::kTypeTimeStamp:
      // The same zero and minus-zero rule as for Float applies.
      if (constant.real_value == 0.0) return false;
      image.SetTimeStamp(field, constant.real_value);
      return true;
    default:
      // BCD keys hold a rounded value; bytes have no order of their own here.
      return false;
  }
}

struct TIndexAccess {
  storage::TIndexKeyDefinition definition;
  storage::TIndexKeyOrder order;
};

}  // namespace

// length equals field_length except for a partial compare, where the bytes after length are
// whatever the constant built and are not compared.
struct TFilterIndexRanges::TKeyPrefix {
  std::vector<std::uint8_t> key;  // K bytes
  std::size_t length = 0;         // the leading bytes that count
  std::size_t field_length = 0;   // the first field's flag and value bytes
};

std::int64_t TIndexPlaces::Count() const {
  std::int64_t count = 0;
  // Merging first makes overlapping IN items count once: {1,5} and {3,7} give 7, not 10.
  for (const Range& r : Merged(ranges)) count += r.second - r.first + 1;
  return count;
}

TFilterIndexRanges::TFilterIndexRanges(storage::TDataTable& table, const Locale& locale, const CharMap& map,
                                       std::span<const storage::TFieldDescriptor> fields, std::string table_name)
    : table_(table),
      locale_(locale),
      map_(map),
      fields_(fields.begin(), fields.end()),
      table_name_(std::move(table_name)),
      text_fields_(TextIndexFields(table)) {}

std::optional<int> TFilterIndexRanges::FindIndex(const TColumnCondition& test) const {
  const storage::TIndexFileHeader& header = table_.index_file().Header();
  const bool want_insensitive = test.NeedsCaseInsensitiveIndex();
  // The first fitting slot wins, so when two secondary indexes fit, the lower slot is returned.
  const auto fits = [&](int slot) {
    const storage::TIndexDescriptor index = header.Descriptor(slot);
    if (index.KeyFieldCount() == 0 || index.KeyFieldNumber(0) != test.field_number) return false;
    return !test.string_column || index.CaseInsensitive() == want_insensitive;
  };
  // Slot 0 is tried only when the header does not mark it unavailable and it has key fields;
  // otherwise the search starts at slot 1.
  const bool primary = !header.PrimaryIndexUnavailable() && header.Descriptor(0).KeyFieldCount() > 0;
  if (primary && fits(0)) return 0;
  for (int slot = 1; slot <= header.SecondaryIndexCount(); ++slot) {
    if (fits(slot)) return slot;
  }
  return std::nullopt;
}

std::size_t TFilterIndexRanges::KeyLength(int slot) const { return table_.IndexKey(slot).key_length; }

std::optional<TFilterIndexRanges::TKeyPrefix> TFilterIndexRanges::KeyOf(const TColumnCondition& test,
                                                                        const TExpToken& constant, int slot) const {
  // Field numbers are 1-based: field 1 is fields_[0].
  const storage::TFieldDescriptor& descriptor = fields_[static_cast<std::size_t>(test.field_number - 1)];
  const storage::TFieldLayout field = storage::TFieldLayout::Of(descriptor);
  // A zeroed record-sized image gets only the test's field set; the other key fields build from
  // the untouched bytes, which lie past the compared prefix.
  std::vector<std::uint8_t> bytes(table_.data_file().RecordSize(), 0);
  storage::TRecordImage image(bytes);
  if (test.upper) {
    std::string upper = constant.string_value;
    UpperCase(locale_, upper);
    // UPPER(x) = 'abc' holds for no record; the key of ABC would find some.
    if (upper != constant.string_value) return std::nullopt;
  }
  if (!StoreExactly(field, constant, image)) return std::nullopt;
  const storage::TIndexKeyDefinition definition = table_.IndexKey(slot);
  const storage::TIndexKeyOrder order = table_.KeyOrder(definition);
  TKeyPrefix prefix;
  // The index's upper_case flag is passed so the constant is keyed the same way the index keys
  // records.
  prefix.key = storage::BuildKey(definition, image, order.upper_case);
  // Worked example: a first field with key_length 10 and partial length 3 gives length =
  // kKeyFlagLength + 3 and field_length = kKeyFlagLength + 10. A partial length of 12 exceeds the
  // field and gives no key.
  const std::size_t value_length = definition.fields.front().key_length;
  std::size_t compared = value_length;
  if (test.option_compare && test.partial_length > 0) {
    if (static_cast<std::size_t>(test.partial_length) > value_length) return std::nullopt;
    compared = static_cast<std::size_t>(test.partial_length);
  }
  prefix.length = storage::kKeyFlagLength + compared;
  prefix.field_length = storage::kKeyFlagLength + value_length;
  return prefix;
}

std::optional<TIndexPlaces> TFilterIndexRanges::Places(const TColumnCondition& test, int slot) {
  const storage::TIndexKeyDefinition definition = table_.IndexKey(slot);
  if (definition.fields.empty()) return std::nullopt;
  const storage::TIndexKeyOrder order = table_.KeyOrder(definition);
  TIndexReader reader(table_.OpenIndex(slot), order.compare, table_name_);
  TIndexPlaces places;
  places.slot = slot;
  places.key_length = definition.key_length;
  places.entries = reader.Count();
  places.negated = test.Negated();
  // Only a partial compare under a locale (language_id non-zero) is a superset; in byte order,
  // keys sharing their first p bytes stand together, so the ranges are exact.
  places.superset = test.option_compare && test.partial_length > 0 && locale_.language_id != 0;
  // Either a descending index or a descending first field reverses the order of first-field
  // values, so ordered codes are mirrored and superset bounds swap below.
  const bool reversed = definition.descending || definition.fields.front().descending;

  // The null keys of the first field: one end of the index.
  std::vector<std::uint8_t> null_bytes(table_.data_file().RecordSize(), 0);
  const std::vector<std::uint8_t> null_key =
      storage::BuildKey(definition, storage::TRecordImage(null_bytes), order.upper_case);
  // Only the flag bytes are compared, so this run covers every entry with that first-field flag
  // whatever follows it.
  const Range nulls{reader.LowerBound(null_key.data(), storage::kKeyFlagLength),
                    reader.UpperBound(null_key.data(), storage::kKeyFlagLength)};
  const auto without_nulls = [&](Range r) {
    // String columns keep their nulls because a NULL string orders as the empty string, and an
    // empty null run cuts nothing. A null run starting at place 1 lies at the low end, so the
    // range is raised past it; otherwise the range is lowered below it. Example: nulls {1,4} and a
    // > range {3,20} give {5,20}.
    if (test.string_column || nulls.first > nulls.second) return r;
    if (nulls.first == 1) {
      r.first = std::max(r.first, nulls.second + 1);
    } else {
      r.second = std::min(r.second, nulls.first - 1);
    }
    return r;
  };
  // The places whose first field compares with the constant as `code` asks.
  const auto range_of = [&](TExpCode code, const TExpToken& constant) -> std::optional<Range> {
    if (constant.is_null) {
      // = NULL is the null keys (IS NULL); ordered tests of NULL are left
      // to the evaluator.
      if (code != ecEqual || test.upper) return std::nullopt;
      return nulls;
    }
    const std::optional<TKeyPrefix> prefix = KeyOf(test, constant, slot);
    if (!prefix) return std::nullopt;
    if (places.superset) {
      // From the constant itself to the constant padded with the highest
      // character, whole first fields compared.
      std::vector<std::uint8_t> padded = prefix->key;
      const std::uint8_t highest = HighestKeyByte(locale_, map_, true);
      std::fill(padded.begin() + static_cast<std::ptrdiff_t>(prefix->length),
                padded.begin() + static_cast<std::ptrdiff_t>(prefix->field_length), highest);
      // In a descending order the padded key comes before the bare one, so the two ends swap.
      const std::uint8_t* from = reversed ? padded.data() : prefix->key.data();
      const std::uint8_t* to = reversed ? prefix->key.data() : padded.data();
      // Both bounds compare whole first fields (field_length), not just the partial length, so the
      // padded tail decides the upper end.
      return Range{reader.LowerBound(from, prefix->field_length), reader.UpperBound(to, prefix->field_length)};
    }
    // low is the first place whose prefix is not below the constant and high is the last that is
    // not above it, so an absent constant gives high = low - 1 and an empty = range. Example:
    // first fields 1,2,2,3 at places 1 to 4 with constant 2 give low 2 and high 3; > gives {4,4},
    // < gives {1,1}, and <= gives {1,3}.
    const std::int64_t low = reader.LowerBound(prefix->key.data(), prefix->length);
    const std::int64_t high = reader.UpperBound(prefix->key.data(), prefix->length);
    // In a reversed index greater values sit at lower places, so > is answered as <, which is the
    // places before low.
    switch (reversed ? MirroredComparison(code) : code) {
      case ecEqual: return Range{low, high};
      // Only ordered ranges lose the null keys; an = range of a non-NULL constant holds none.
      case ecGreater: return without_nulls({high + 1, places.entries});
      case ecGreaterOrEqual: return without_nulls({low, places.entries});
      case ecLess: return without_nulls({1, low - 1});
      case ecLessOrEqual: return without_nulls({1, high});
      default: return std::nullopt;
    }
  };

  switch (test.code) {
    case ecEqual:
    case ecNotEqual:
    case ecInList:
    case ecNotInList:
      // Every one of these codes collects one = range per constant; <> and NOT IN are complemented
      // later through places.negated. A single constant with no key form drops the whole answer.
      for (const TExpToken* constant : test.constants) {
        const std::optional<Range> r = range_of(ecEqual, *constant);
        if (!r) return std::nullopt;
        places.ranges.push_back(*r);
      }
      break;
    case ecGreater:
    case ecLess:
    case ecGreaterOrEqual:
    case ecLessOrEqual: {
      // An ordered test carries its one constant at index 0.
      const std::optional<Range> r = range_of(test.code, *test.constants[0]);
      if (!r) return std::nullopt;
      places.ranges.push_back(*r);
      break;
    }
    case ecBetween:
    case ecNotBetween: {
      const std::optional<Range> from = range_of(ecGreaterOrEqual, *test.constants[0]);
      const std::optional<Range> to = range_of(ecLessOrEqual, *test.constants[1]);
      if (!from || !to) return std::nullopt;
      // BETWEEN is the intersection of >= first and <= second: {5,100} and {1,40} give {5,40}.
      // BETWEEN 10 AND 5 gives a range with first > second, which is empty.
      places.ranges.push_back({std::max(from->first, to->first), std::min(from->second, to->second)});
      break;
    }
    default:
      return std::nullopt;
  }
  return places;
}

std::optional<std::int64_t> TFilterIndexRanges::Estimate(const TColumnCondition& test, int slot) {
  // Each constant is run as its own one-constant test: IN items as =, BETWEEN's first as >= and
  // its second as <=. The smallest count is kept, and any constant without a key form gives no
  // estimate.
  if (test.code == ecInList || test.code == ecNotInList || test.code == ecBetween || test.code == ecNotBetween) {
    std::optional<std::int64_t> smallest;
    for (std::size_t i = 0; i < test.constants.size(); ++i) {
      TColumnCondition one = test;
      one.constants = {test.constants[i]};
      const bool in_list = test.code == ecInList || test.code == ecNotInList;
      one.code = in_list ? ecEqual : (i == 0 ? ecGreaterOrEqual : ecLessOrEqual);
      const std::optional<TIndexPlaces> places = Places(one, slot);
      if (!places) return std::nullopt;
      // value_or seeds the minimum with the first count.
      smallest = std::min(smallest.value_or(places->Count()), places->Count());
    }
    return smallest;
  }
  const std::optional<TIndexPlaces> places = Places(test, slot);
  if (!places) return std::nullopt;
  return places->Count();
}

void TFilterIndexRanges::FillSet(const TIndexPlaces& places, bool complement_ranges, std::int32_t slots,
                                 TRecordsBitmap& set) {
  set.SetSize(slots);
  set.ClearAll();
  std::vector<Range> inside = Merged(places.ranges);
  for (Range& r : inside) {
    // After clamping to 1..entries a range may become empty, and the second Merged drops it.
    r.first = std::max<std::int64_t>(r.first, 1);
    r.second = std::min(r.second, places.entries);
  }
  inside = Merged(inside);
  std::int64_t inside_count = 0;
  for (const Range& r : inside) inside_count += r.second - r.first + 1;
  // Only in byte order (language_id 0), and only when the ranges hold more than half of the index:
  // with 100 entries and 70 inside, the 30 outside places are walked and the set is inverted.
  const bool mark_outside = complement_ranges && locale_.language_id == 0 && inside_count > places.entries / 2;
  std::vector<Range> marked = inside;
  if (mark_outside) {
    marked.clear();
    // The gaps between the ranges: {3,5} and {9,10} with 12 entries give {1,2}, {6,8} and {11,12}.
    std::int64_t next = 1;
    for (const Range& r : inside) {
      if (r.first > next) marked.push_back({next, r.first - 1});
      next = r.second + 1;
    }
    if (next <= places.entries) marked.push_back({next, places.entries});
  }
  if (!marked.empty()) {
    const storage::TIndexKeyDefinition definition = table_.IndexKey(places.slot);
    const storage::TIndexKeyOrder order = table_.KeyOrder(definition);
    TIndexReader reader(table_.OpenIndex(places.slot), order.compare, table_name_);
    for (const Range& r : marked) {
      // Each range is walked from the key of its first entry; left counts down so the walk stops
      // after r.second - r.first + 1 entries. Record numbers outside 1..slots are skipped.
      const TIndexEntry first = reader.EntryAt(r.first);
      std::int64_t left = r.second - r.first + 1;
      reader.ForEachFrom(first.key.data(), first.key.size(), [&](const std::uint8_t*, std::int32_t record) {
        if (record >= 1 && record <= slots) set.Set(record);
        return --left > 0;
      });
    }
  }
  // Marking the outside already complements once, so Not runs only when exactly one of
  // mark_outside and negated holds; a negated test marked by its outside needs no inversion.
  if (mark_outside != places.negated) set.Not();
}

}  // namespace telvora::engine

namespace telvora::engine {

void TFilterIndexRanges::FillMatchingSet(const TColumnCondition& test, const TIndexPlaces& places, std::int32_t slots,
                                         TRecordsBitmap& set) {
  set.SetSize(slots);
  set.ClearAll();
  const storage::TIndexKeyDefinition definition = table_.IndexKey(places.slot);
  const storage::TIndexKeyOrder order = table_.KeyOrder(definition);
  TIndexReader reader(table_.OpenIndex(places.slot), order.compare, table_name_);
  // The compare is built once from the first constant, its partial length and case rule, and the
  // first field's key length. Each entry is then judged from its key alone, and a negated test is
  // not complemented here.
  TIndexKeyOptionCompare passes(locale_, *test.constants.front(), test.partial_length, test.case_insensitive,
                                definition.fields.front().key_length);
  for (const Range& r : Merged(places.ranges)) {
    // Ranges are clamped to 1..entries, and any range left empty is skipped before its first entry
    // is read.
    const std::int64_t first = std::max<std::int64_t>(r.first, 1);
    const std::int64_t last = std::min(r.second, places.entries);
    if (first > last) continue;
    const TIndexEntry start = reader.EntryAt(first);
    std::int64_t left = last - first + 1;
    reader.ForEachFrom(start.key.data(), start.key.size(), [&](const std::uint8_t* key, std::int32_t record) {
      if (record >= 1 && record <= slots && passes.Passes(key)) set.Set(record);
      return --left > 0;
    });
  }
}

}  // namespace telvora::engine
