#include "engine/filters/filter_text_search.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/index_reader.h"
#include "engine/expressions/expression_types.h"
#include "engine/index_keys/key_bounds.h"
#include "engine/index_keys/text_index_words.h"
#include "engine/locale/language_char_maps_list.h"
#include "engine/locale/locale_case.h"
#include "engine/locale/locale_collation.h"
#include "engine/tables/text_index_order_check.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"

namespace telvora::engine {

namespace {

constexpr char kStar = '*';
// The flag byte, the field number and the word: what orders the entries of
// one word (the record id after them only orders the records).
constexpr std::size_t kTextKeyWordEnd = storage::kTextKeyWordOffset + storage::kTextKeyWordLength;

// Returns a set to the pool when it goes.
struct TPooledSet {
  std::unique_ptr<TRecordsBitmap> set;
  ~TPooledSet() { TRecordsBitmapStack::Instance().Release(std::move(set)); }
};

const TExpToken* TextSearchCall(const TExpToken& node) {
  if (node.kind == ekFunction && node.code == ecTextSearch) return &node;
  // TEXTSEARCH(...) = TRUE
  if (node.kind == ekBinary && node.code == ecEqual && node.left && node.right &&
      node.left->kind == ekFunction && node.left->code == ecTextSearch && node.right->kind == ekConstant &&
      !node.right->is_null && node.right->type == storage::kTypeBoolean && node.right->integer_value != 0) {
    return node.left.get();
  }
  return nullptr;
}

// The word of a text index key: its 61-byte area up to the first zero.
std::string KeyWord(const std::uint8_t* key) {
  const char* word = reinterpret_cast<const char*>(key + storage::kTextKeyWordOffset);
  return std::string(word, strnlen(word, storage::kTextKeyWordLength));
}

}  // namespace

std::vector<std::uint16_t> TextIndexFields(storage::TDataTable& table) {
  const storage::TIndexDescriptor text = table.index_file().Header().Descriptor(storage::kTextIndexSlot);
  std::vector<std::uint16_t> fields;
  for (int i = 0; i < std::min<int>(text.KeyFieldCount(), storage::kMaxKeyFields); ++i) {
    fields.push_back(text.KeyFieldNumber(i));
  }
  return fields;
}

std::optional<TTextSearchTest> RecogniseTextSearch(const TExpToken& node,
                                                   const std::vector<std::uint16_t>& text_fields) {
  const TExpToken* call = TextSearchCall(node);
  if (call == nullptr || call->arguments.size() != 2) return std::nullopt;
  const TExpToken* search = call->arguments[0].get();
  const TExpToken* column = call->arguments[1].get();
  if (search == nullptr || search->kind != ekConstant || search->is_null ||
      !IsStringType(search->type, search->subtype)) {
    return std::nullopt;
  }
  if (column == nullptr || column->kind != ekColumn) return std::nullopt;
  const auto field = static_cast<std::uint16_t>(column->field_number);
  if (std::find(text_fields.begin(), text_fields.end(), field) == text_fields.end()) return std::nullopt;
  return TTextSearchTest{&node, field, search->string_value};
}

TTextIndexSearch::TTextIndexSearch(storage::TDataTable& table, const Locale& locale, std::string table_name)
    : table_(table),
      locale_(locale),
      table_name_(std::move(table_name)),
      char_map_(TLanguageCharMapsList::Instance().Get(locale)),
      parameters_(storage::ReadTextIndexParameters(table.OpenIndex(storage::kTextIndexSlot))
                      .value_or(storage::TTextIndexParameters::Defaults())) {}

void TTextIndexSearch::Narrow(const TTextSearchTest& test, TRecordsBitmap& set) {
  CheckTextIndexOrder(table_);
  std::vector<std::string> words;
  for (std::string& word : CutTextWords(test.search_text, parameters_, true)) {
    if (IsStopWord(word, parameters_, locale_)) continue;
    UpperCase(locale_, word);
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
  }
  if (words.empty()) {
    set.ClearAll();
    return;
  }
  TPooledSet found{TRecordsBitmapStack::Instance().Take()};
  for (const std::string& word : words) {
    found.set->SetSize(set.Size());
    found.set->ClearAll();
    WordRecords(test.field_number, word, *found.set);
    set.And(*found.set);
  }
}

void TTextIndexSearch::WordRecords(std::uint16_t field_number, const std::string& word, TRecordsBitmap& found) {
  const bool prefix = !word.empty() && word.back() == kStar;
  const std::string wanted = prefix ? word.substr(0, word.find_last_not_of(kStar) + 1) : word;
  const TTextKeyRange range = WordRange(field_number, wanted, prefix);
  // Matched as the evaluator matches a word read from a record: the range
  // only spares reading the entries that cannot match.
  const auto matches = [&](const std::uint8_t* entry) {
    const std::string entry_word = KeyWord(entry);
    if (prefix) {
      if (wanted.empty()) return true;
      return entry_word.size() >= wanted.size() &&
             CompareStrings(locale_, entry_word.c_str(), wanted.c_str(), true, static_cast<int>(wanted.size())) == 0;
    }
    return CompareStrings(locale_, entry_word.c_str(), wanted.c_str(), true) == 0;
  };
  const storage::TIndexKeyDefinition definition = table_.IndexKey(storage::kTextIndexSlot);
  const storage::KeyComparator compare = table_.KeyOrder(definition).compare;
  TIndexReader reader(table_.OpenIndex(storage::kTextIndexSlot), compare, table_name_);
  const std::int32_t slots = found.Size();
  reader.ForEachFrom(range.low.data(), kTextKeyWordEnd, [&](const std::uint8_t* entry, std::int32_t record) {
    if (std::memcmp(entry, range.low.data(), storage::kTextKeyWordOffset) != 0) return false;
    if (range.bounded && compare(entry, range.high.data(), kTextKeyWordEnd) > 0) return false;
    if (record >= 1 && record <= slots && matches(entry)) found.Set(record);
    return true;
  });
}

TTextIndexSearch::TTextKeyRange TTextIndexSearch::WordRange(std::uint16_t field_number, const std::string& wanted,
                                                            bool prefix) const {
  const std::size_t stem = std::min(wanted.size(), storage::kTextKeyWordLength);
  TTextKeyRange range{storage::TextIndexKey(field_number, wanted, 0), {}, !(prefix && stem == 0)};
  range.high = range.low;
  const auto pad = [&](std::array<std::uint8_t, kTextKeyLength>& key, std::uint8_t value) {
    std::fill(key.begin() + static_cast<std::ptrdiff_t>(storage::kTextKeyWordOffset + stem),
              key.begin() + static_cast<std::ptrdiff_t>(kTextKeyWordEnd), value);
  };
  if (locale_.byte_order()) {
    // The words equal to the wanted one, or beginning with it, stand
    // between it padded with the lowest and with the highest byte.
    if (prefix) pad(range.high, HighestKeyByte(locale_, char_map_, true));
    return range;
  }
  // Under a locale the evaluator's comparison ignores case and vowel marks:
  // words equal to the wanted one, or beginning with it, by the letters
  // alone. The index orders words by their letters first and by case last,
  // so such words stand together, from the wanted word in lower case (a
  // stored word keeps a lower-case letter that has no upper-case form in
  // the code page, such as é, which matches E and sorts before it) to the
  // wanted word padded with the highest collating character. A whole word
  // reads the words it begins too: none of them is taken, and bounding the
  // range by case alone would not be safe.
  std::string lower(wanted, 0, stem);
  LowerCase(locale_, lower);
  std::copy(lower.begin(), lower.end(), range.low.begin() + storage::kTextKeyWordOffset);
  pad(range.low, LowestKeyByte(locale_, char_map_, true));
  pad(range.high, HighestKeyByte(locale_, char_map_, true));
  return range;
}

}  // namespace telvora::engine
