#pragma once
// TInPlaceOptionCompare: a string option compare of a String column with a
// constant (the phone book's search, name = 'abc*'), answered from a record
// image's bytes where they lie: the field's flag byte and its characters up
// to the terminator, without decoding the record into values. Its answer is
// the expression evaluator's for the same node, for every image.
//
// With a partial length p the answer depends only on the value's first p
// characters. Under a locale each compare is a call into the collator, so
// the answers are remembered by those characters: the beginnings of names
// repeat, and a pass over a large table then asks the collator about each
// beginning once.
//
// Made for one node of a prepared tree, which must outlive it. One thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "engine/locale/locale.h"
#include "storage/fields/field_descriptor.h"

namespace telvora::engine {

class TInPlaceOptionCompare {
 public:
  // The test of node, or nullopt when node is not a string option compare
  // of a String column with a constant.
  static std::optional<TInPlaceOptionCompare> Of(const TExpToken& node,
                                                 std::span<const storage::TFieldDescriptor> fields,
                                                 const Locale& locale);

  // Whether the record image passes the node.
  bool Passes(std::span<const std::uint8_t> record);

 private:
  TInPlaceOptionCompare(const TExpToken& node, const storage::TFieldDescriptor& field, const Locale& locale);

  // The evaluator's answer for a value that is not null.
  bool Evaluate(const char* characters, std::size_t length);
  // The answer for a value of at least p characters, remembered by them.
  bool RememberedAnswer(const char* characters);
  // The place of a packed beginning in the table: its own, or the free one
  // where it belongs.
  std::size_t PackedPlace(std::uint64_t beginning) const;
  void GrowPackedTable();

  const TExpToken* node_;
  Locale locale_;
  std::size_t flag_offset_;
  std::size_t stored_length_;
  std::size_t partial_length_;
  bool null_answer_ = false;
  // A value shorter than the partial length.
  bool short_answer_ = false;
  TExpToken value_;
  // Answers by the first one or two characters (index = their bytes; -1
  // not asked yet), made at the first answer.
  std::vector<std::int8_t> short_beginnings_;
  // Answers by beginnings of up to eight characters packed into a word, in
  // an open-addressed table: a beginning holds no zero byte, so a zero word
  // marks a free place. Kept under half full.
  std::vector<std::uint64_t> packed_beginnings_;
  std::vector<bool> packed_answers_;
  std::size_t packed_count_ = 0;
  // Answers by longer beginnings.
  std::unordered_map<std::string, bool> beginnings_;
  std::string beginning_;
};

}  // namespace telvora::engine
