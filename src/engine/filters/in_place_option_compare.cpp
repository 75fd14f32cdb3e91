/*
 * Decides a string option compare of a String column against a constant directly on a record
 * image's bytes, giving the answer Evaluate, and so OptionCompareEqual, gives for the same node.
 * Of checks the node's shape and the column's type. The constructor finds the field's place in the
 * image and fixes the answers for a null value and for a value shorter than the partial length.
 * Passes reads the flag and characters and either evaluates the whole value or, with a partial
 * length, goes to RememberedAnswer, which caches answers by the value's first p characters in one
 * of three stores chosen by p.
 */
#include "engine/filters/in_place_option_compare.h"

#include <algorithm>
#include <cstring>

#include "engine/expressions/expression_evaluator.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"

namespace telvora::engine {

namespace {

// Beginnings up to this many characters are remembered in a table indexed
// by their bytes (256 entries per character).
constexpr std::size_t kTableBeginning = 2;
// Beginnings up to this many characters are packed into a word.
constexpr std::size_t kPackedBeginning = sizeof(std::uint64_t);
// The packed table's first size. PackedPlace masks with size minus one, so this size and every
// doubling of it must stay a power of two.
constexpr std::size_t kFirstPackedPlaces = 1024;

}  // namespace

std::optional<TInPlaceOptionCompare> TInPlaceOptionCompare::Of(const TExpToken& node,
                                                               std::span<const storage::TFieldDescriptor> fields,
                                                               const Locale& locale) {
  // Only a column on the left and a constant on the right qualify; a reversed or computed compare
  // yields nullopt.
  if (node.kind != ekOptionCompare || !node.left || node.left->kind != ekColumn || !node.right ||
      node.right->kind != ekConstant) {
    return std::nullopt;
  }
  const int number = node.left->field_number;
  // Field numbers count from 1, so number 1 names fields[0]; 0, negatives and numbers past the end
  // yield nullopt.
  if (number < 1 || static_cast<std::size_t>(number) > fields.size()) return std::nullopt;
  const storage::TFieldDescriptor& field = fields[static_cast<std::size_t>(number - 1)];
  if (field.Type() != storage::kTypeString) return std::nullopt;
  return TInPlaceOptionCompare(node, field, locale);
}

TInPlaceOptionCompare::TInPlaceOptionCompare(const TExpToken& node, const storage::TFieldDescriptor& field,
                                             const Locale& locale)
    : node_(&node),
      locale_(locale),
      flag_offset_(storage::TFieldLayout::Of(field).offset),
      stored_length_(storage::TFieldLayout::Of(field).stored_length),
      partial_length_(static_cast<std::size_t>(std::max(node.partial_length, 0))) {
  // The null answer is asked of OptionCompareEqual once, with a null token, and is inverted for
  // not-equal just as Evaluate inverts its answer.
  TExpToken null_value;
  null_value.is_null = true;
  const bool null_equal =
      OptionCompareEqual(locale_, null_value, *node_->right, node_->partial_length, node_->case_insensitive);
  null_answer_ = node_->code == ecNotEqual ? !null_equal : null_equal;
  // The answer for an empty, non-null value, which Passes uses for every value with fewer than p
  // characters.
  short_answer_ = Evaluate("", 0);
}

bool TInPlaceOptionCompare::Evaluate(const char* characters, std::size_t length) {
  value_.is_null = false;
  value_.string_value.assign(characters, length);
  const bool equal =
      OptionCompareEqual(locale_, value_, *node_->right, node_->partial_length, node_->case_insensitive);
  return node_->code == ecNotEqual ? !equal : equal;
}

bool TInPlaceOptionCompare::RememberedAnswer(const char* characters) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(characters);
  const auto evaluate = [&] { return Evaluate(characters, strnlen(characters, stored_length_)); };
  if (partial_length_ <= kTableBeginning) {
    // One slot per possible beginning, made at the first call: 256 slots for p = 1, 65536 for p =
    // 2, each -1 until asked.
    if (short_beginnings_.empty()) short_beginnings_.assign(std::size_t{1} << (8 * partial_length_), -1);
    // For p = 2 the first byte is the low one: bytes 0x41, 0x42 give index 0x4241.
    const std::size_t index = partial_length_ == 1 ? bytes[0] : bytes[0] | (std::size_t{bytes[1]} << 8);
    std::int8_t& answer = short_beginnings_[index];
    if (answer < 0) answer = evaluate() ? 1 : 0;
    return answer != 0;
  }
  if (partial_length_ <= kPackedBeginning) {
    std::uint64_t beginning = 0;
    // The first p bytes fill the word and the rest stay zero. Passes has checked those bytes to be
    // nonzero, so no beginning packs to the zero that marks a free place.
    std::memcpy(&beginning, characters, partial_length_);
    if (packed_beginnings_.empty()) {
      packed_beginnings_.assign(kFirstPackedPlaces, 0);
      packed_answers_.assign(kFirstPackedPlaces, false);
    }
    std::size_t place = PackedPlace(beginning);
    if (packed_beginnings_[place] == beginning) return packed_answers_[place];
    const bool answer = evaluate();
    // Growing before inserting keeps the count at most half the size. With 1024 places the 512th
    // beginning still fits (2 * 512 is not above 1024), while the 513th doubles the table first.
    if (2 * (packed_count_ + 1) > packed_beginnings_.size()) {
      GrowPackedTable();
      // Growing moves entries, so the free place is looked up again in the new table.
      place = PackedPlace(beginning);
    }
    packed_beginnings_[place] = beginning;
    packed_answers_[place] = answer;
    ++packed_count_;
    return answer;
  }
  // Beyond eight characters the beginning is copied into a reused string and kept in the hash map.
  beginning_.assign(characters, partial_length_);
  const auto known = beginnings_.find(beginning_);
  if (known != beginnings_.end()) return known->second;
  const bool answer = evaluate();
  beginnings_.emplace(beginning_, answer);
  return answer;
}

std::size_t TInPlaceOptionCompare::PackedPlace(std::uint64_t beginning) const {
  const std::size_t mask = packed_beginnings_.size() - 1;
  // The beginning is multiplied by a fixed constant, and the bits from 32 upward, masked to the
  // table size, choose the first place tried.
  std::size_t place = static_cast<std::size_t>((beginning * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  while (packed_beginnings_[place] != 0 && packed_beginnings_[place] != beginning) place = (place + 1) & mask;
  return place;
}

void TInPlaceOptionCompare::GrowPackedTable() {
  // The new table is twice as large and empty. After the swaps the old entries sit in the locals
  // and are placed again by PackedPlace in the members; packed_count_ stays as it was.
  std::vector<std::uint64_t> beginnings(2 * packed_beginnings_.size(), 0);
  std::vector<bool> answers(beginnings.size(), false);
  beginnings.swap(packed_beginnings_);
  answers.swap(packed_answers_);
  for (std::size_t i = 0; i < beginnings.size(); ++i) {
    if (beginnings[i] == 0) continue;
    const std::size_t place = PackedPlace(beginnings[i]);
    packed_beginnings_[place] = beginnings[i];
    packed_answers_[place] = answers[i];
  }
}

bool TInPlaceOptionCompare::Passes(std::span<const std::uint8_t> record) {
  // A record too short to hold the field reads as null, as the evaluator
  // reads it.
  if (stored_length_ == 0 || record.size() < flag_offset_ + 1 + stored_length_ || record[flag_offset_] == 0) {
    return null_answer_;
  }
  const char* characters = reinterpret_cast<const char*>(record.data() + flag_offset_ + 1);
  // A value that ends at once is read as null too.
  if (characters[0] == '\0') return null_answer_;
  // Without a partial length nothing is remembered: the whole value, up to its terminator or the
  // stored length, is evaluated.
  if (partial_length_ == 0) return Evaluate(characters, strnlen(characters, stored_length_));
  // Only the first p characters matter: the value is not looked at further.
  if (partial_length_ > stored_length_) return short_answer_;
  // Position 0 was checked above; a terminator at positions 1 to p-1 means the value is shorter
  // than p. Example: with p = 3, "ab" stops at position 2.
  for (std::size_t i = 1; i < partial_length_; ++i) {
    if (characters[i] == '\0') return short_answer_;
  }
  // Here the first p characters are all nonzero, which every remembered store relies on.
  return RememberedAnswer(characters);
}

}  // namespace telvora::engine
