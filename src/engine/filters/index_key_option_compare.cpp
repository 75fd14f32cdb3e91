/*
 * Decides a string option compare against an index key's first field. Ask puts the question to
 * OptionCompareEqual, and Decide remembers the last beginning of p characters; Passes in the
 * header checks that beginning before calling Decide.
 */
#include "engine/filters/index_key_option_compare.h"

#include <cstring>

#include "engine/expressions/expression_evaluator.h"

namespace telvora::engine {

TIndexKeyOptionCompare::TIndexKeyOptionCompare(const Locale& locale, const TExpToken& constant, int partial_length,
                                               bool case_insensitive, std::size_t value_length)
    : locale_(locale),
      constant_(constant),
      partial_length_(partial_length),
      case_insensitive_(case_insensitive),
      value_length_(value_length) {
  // The null answer is asked with a null value. The same token then becomes the empty non-null
  // value whose answer stands for every value shorter than p.
  value_.is_null = true;
  null_answer_ = OptionCompareEqual(locale_, value_, constant_, partial_length_, case_insensitive_);
  value_.is_null = false;
  value_.string_value.reserve(value_length_);
  short_answer_ = OptionCompareEqual(locale_, value_, constant_, partial_length_, case_insensitive_);
}

bool TIndexKeyOptionCompare::Ask(const char* characters) {
  value_.string_value.assign(characters, strnlen(characters, value_length_));
  return OptionCompareEqual(locale_, value_, constant_, partial_length_, case_insensitive_);
}

bool TIndexKeyOptionCompare::Decide(const std::uint8_t* key) {
  const char* characters = reinterpret_cast<const char*>(key + storage::kKeyFlagLength);
  // A value that ends at once reads as null, as a record's does.
  if (key[0] == 0 || value_length_ == 0 || characters[0] == '\0') return null_answer_;
  const auto p = static_cast<std::size_t>(partial_length_);
  // With no partial length, or one longer than the beginning store holds, every key is asked about
  // and nothing is remembered.
  if (p == 0 || p > kMaxRememberedLength) return Ask(characters);
  if (p > value_length_ || std::memchr(characters, '\0', p) != nullptr) return short_answer_;
  // The stored beginning has p nonzero bytes, so BeginsAsLast matches only keys whose value has at
  // least p characters.
  last_answer_ = Ask(characters);
  std::memcpy(last_beginning_.data(), characters, p);
  last_length_ = p;
  return last_answer_;
}

}  // namespace telvora::engine
