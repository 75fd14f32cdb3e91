/*
 * Compares two index keys over their first length bytes and returns -1, 0 or 1, taking a route
 * chosen from the index's slot and locale. Record slot keys and byte-order tables compare as plain
 * bytes. Text index keys compare a head as bytes, the word under the locale and the rest as bytes.
 * Other keys go field by field, each flag byte first, then the value as bytes or, for string
 * fields, under the locale. A length shorter than the key compares only that many bytes, so a
 * key's prefix can be compared.
 */
#include "engine/index_keys/key_compare.h"

#include <algorithm>
#include <cstring>

#include "engine/locale/locale_collation.h"

namespace telvora::engine {
namespace {

int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (length == 0) return 0;
  const int result = std::memcmp(a, b, length);
  return result == 0 ? 0 : (result < 0 ? -1 : 1);
}

// Compares count characters of two key strings under the locale.
int CompareKeyStrings(const Locale& locale, const std::uint8_t* a, const std::uint8_t* b,
                      std::size_t count) {
  if (count == 0) return 0;  // a count of 0 would mean "whole strings"
  // The same bytes are the same string under every locale: a search meets
  // the key it looks for once in each page, and the locale comparison costs
  // a hundred times the bytes'.
  if (std::memcmp(a, b, count) == 0) return 0;
  return CompareStrings(locale, reinterpret_cast<const char*>(a),
                        reinterpret_cast<const char*>(b), false, static_cast<int>(count));
}

int Reversed(int result, bool reverse) { return reverse ? -result : result; }

int CompareTextKeys(const Locale& locale, const std::uint8_t* key1, const std::uint8_t* key2,
                    std::size_t length) {
  std::size_t position = 0;
  auto take = [&](std::size_t width) {
    // Each part is clipped to what remains of length: if length ends inside the head, only those
    // head bytes are compared and the word and tail get zero bytes.
    const std::size_t part = std::min(width, length - position);
    position += part;
    return part;
  };
  const std::size_t head = take(kTextKeyHeadLength);
  if (int result = CompareBytes(key1, key2, head); result != 0) return result;
  const std::size_t word = take(kTextKeyWordLength);
  if (int result = CompareKeyStrings(locale, key1 + head, key2 + head, word); result != 0) {
    return result;
  }
  return CompareBytes(key1 + head + word, key2 + head + word, length - head - word);
}

int CompareFieldKeys(const KeyDescription& index, const std::uint8_t* key1,
                     const std::uint8_t* key2, std::size_t length) {
  std::size_t position = 0;
  for (const KeyFieldDescription& field : index.fields) {
    if (position >= length) return 0;
    // If either the whole index or this field is descending, this field's result is reversed.
    const bool reverse = index.descending || field.descending;
    // The flag byte is compared first, so keys whose flags differ are ordered by the flag alone.
    if (key1[position] != key2[position]) {
      return Reversed(key1[position] < key2[position] ? -1 : 1, reverse);
    }
    position += kKeyFieldFlagLength;
    // A field cut off by length compares only its bytes that lie within length.
    const std::size_t count = std::min(field.key_length, length - position);
    const int result =
        field.field_type == kStringFieldTypeCode
            ? CompareKeyStrings(index.locale, key1 + position, key2 + position, count)
            : CompareBytes(key1 + position, key2 + position, count);
    if (result != 0) return Reversed(result, reverse);
    position += count;
  }
  if (position >= length) return 0;
  // Bytes after the last field compare as bytes, reversed only by the index's own direction.
  return Reversed(CompareBytes(key1 + position, key2 + position, length - position),
                  index.descending);
}

}  // namespace

int CompareKeys(const KeyDescription& index, const std::uint8_t* key1, const std::uint8_t* key2,
                std::size_t length) {
  if (index.slot == kRecordSlotIndexSlot) return CompareBytes(key1, key2, length);
  if (index.slot == kTextIndexSlot) return CompareTextKeys(index.locale, key1, key2, length);
  // A byte-order table compares whole keys as bytes, reversed when the index is descending.
  if (index.locale.byte_order()) {
    return Reversed(CompareBytes(key1, key2, length), index.descending);
  }
  return CompareFieldKeys(index, key1, key2, length);
}

}  // namespace telvora::engine
