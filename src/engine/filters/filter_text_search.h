#pragma once
// TEXTSEARCH in a filter, answered from the text index.
//
// RecogniseTextSearch reads TEXTSEARCH(text IN column), alone or compared
// = TRUE, whose search text is a constant and whose column is one of the
// text index's fields; any other node gives nullopt.
//
// TTextIndexSearch narrows a record set to the records whose field holds
// every searched word. The search text is cut by the text index's own word
// rule with '*' counted as a word character; stop words and repeats are
// skipped; each remaining word, upper-cased under the table's locale as the
// index keys hold it, names the index entries of the field with that word
// (a word ending in '*': every word that begins with the characters before
// the '*'). When no word is left to search for, the set is emptied: the
// index holds no entries for stop words.
//
// Each searched word is one range of the index, its bounds built from the
// table's CharMap (key_bounds.h): the text index is kept in the locale's
// order, in which words the locale calls equal (differing only in a vowel
// mark, say) stand together. Every entry in the range is still compared
// the way the evaluator compares a word read from a record, so the answer
// stays the one a reading of the records gives.
//
// An index found out of the locale's order is VORA_INDEXCORRUPT instead of an answer
// (text_index_order_check.h). Reads index pages only; ETableChanged passes
// through to the caller. Used by the cursor's thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/records_bitmap.h"
#include "engine/expressions/exp_token.h"
#include "engine/index_keys/key_compare.h"
#include "engine/locale/char_map.h"
#include "engine/locale/locale.h"
#include "storage/index/text_index_parameters.h"
#include "storage/table/data_table.h"

namespace telvora::engine {

struct TTextSearchTest {
  const TExpToken* node = nullptr;
  std::uint16_t field_number = 0;
  std::string search_text;
};

// The field numbers the table's text index covers.
std::vector<std::uint16_t> TextIndexFields(storage::TDataTable& table);

std::optional<TTextSearchTest> RecogniseTextSearch(const TExpToken& node,
                                                   const std::vector<std::uint16_t>& text_fields);

class TTextIndexSearch {
 public:
  TTextIndexSearch(storage::TDataTable& table, const Locale& locale, std::string table_name);

  // S becomes the records of S that hold every searched word.
  void Narrow(const TTextSearchTest& test, TRecordsBitmap& set);

 private:
  // The keys of the entries to read: from low to high over the flag, field
  // and word (unbounded above within the field when not bounded).
  struct TTextKeyRange {
    std::array<std::uint8_t, kTextKeyLength> low;
    std::array<std::uint8_t, kTextKeyLength> high;
    bool bounded = true;
  };
  TTextKeyRange WordRange(std::uint16_t field_number, const std::string& wanted, bool prefix) const;
  // The records with an entry of the word (or of its beginning) in the
  // field, into `found` (sized like S).
  void WordRecords(std::uint16_t field_number, const std::string& word, TRecordsBitmap& found);

  storage::TDataTable& table_;
  Locale locale_;
  std::string table_name_;
  CharMap char_map_;
  storage::TTextIndexParameters parameters_;
};

}  // namespace telvora::engine
