#pragma once
// TIndexKeyOptionCompare: a string option compare (name = 'abc*') decided
// from an index key's first field as it lies in the key: the flag byte (0:
// null), then the value's characters zero-padded to the field's key length.
// Its answer is OptionCompareEqual's for the value the key holds, for every
// key.
//
// With a partial length p the answer depends only on the value's first p
// characters: the collator is asked about at most p bytes of each side, and
// a value shorter than p passes no partial compare. Under a locale each
// question is a call into the collator, so the last beginning asked about
// and its answer are kept: keys are walked in index order, where
// neighbouring entries mostly share their first characters, and a walk over
// a prefix's range then asks the collator about each run of one beginning
// once. Without a partial length every key is asked about.
//
// The constant must outlive it. One thread.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/expressions/exp_token.h"
#include "engine/locale/locale.h"
#include "storage/index/index_key.h"

namespace telvora::engine {

class TIndexKeyOptionCompare {
 public:
  // The longest partial length whose beginnings are remembered (far beyond
  // any name's search); with a longer one every key is asked about.
  static constexpr std::size_t kMaxRememberedLength = 256;

  // value_length: the first key field's value bytes (without its flag).
  TIndexKeyOptionCompare(const Locale& locale, const TExpToken& constant, int partial_length, bool case_insensitive,
                         std::size_t value_length);

  // Whether the key's first field passes. REQUIRES: key holds at least the
  // flag byte and value_length value bytes.
  bool Passes(const std::uint8_t* key) {
    if (key[0] != 0 && BeginsAsLast(key + storage::kKeyFlagLength)) return last_answer_;
    return Decide(key);
  }

 private:
  // Whether the characters begin with the remembered beginning (false while
  // none is).
  bool BeginsAsLast(const std::uint8_t* characters) const {
    for (std::size_t i = 0; i < last_length_; ++i) {
      if (characters[i] != last_beginning_[i]) return false;
    }
    return last_length_ > 0;
  }
  // Passes for a key whose beginning is not the remembered one.
  bool Decide(const std::uint8_t* key);
  // OptionCompareEqual for the value of the key's characters.
  bool Ask(const char* characters);

  const Locale& locale_;
  const TExpToken& constant_;
  int partial_length_;
  bool case_insensitive_;
  std::size_t value_length_;
  // The answers for a null value and for one shorter than the partial
  // length, decided once.
  bool null_answer_;
  bool short_answer_;
  // The value handed to OptionCompareEqual, its text storage reused.
  TExpToken value_;
  // The last beginning asked about (its last_length_ bytes, the partial
  // length, none zero; 0 until one is) and its answer. A copy: the key it
  // came from lies in an index page, which the walk's next page may be
  // read over.
  std::array<std::uint8_t, kMaxRememberedLength> last_beginning_{};
  std::size_t last_length_ = 0;
  bool last_answer_ = false;
};

}  // namespace telvora::engine
