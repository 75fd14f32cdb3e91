/*
 * Turns the phone book's six-field table into engine descriptors, makes seeded contact rows and
 * copies them into record images. Both PhoneBookFieldDescriptors and WriteRowFields follow the
 * order of kPhoneBookFields, so the string at place f of a row goes into the field numbered f + 1.
 */
#include "phone_book_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "phone_book_names.h"
#include "storage/fields/field_types.h"

namespace telvora::bench {

std::vector<storage::TFieldDescriptor> PhoneBookFieldDescriptors() {
  std::vector<storage::TFieldDescriptor> fields;
  std::uint16_t number = 0;
  for (const PhoneBookField& field : kPhoneBookFields) {
    storage::TFieldDescriptor f;
    // The pre-increment numbers the fields from 1 to 6, so Name is field 1 and Address is field 6.
    f.SetFieldNumber(++number);
    f.SetName(field.name);
    f.SetType(storage::kTypeString);
    f.SetDeclaredSize(field.size);
    fields.push_back(f);
  }
  return fields;
}

storage::TIndexDescriptor PhoneBookSearchIndex(const char* name, std::uint16_t field_number) {
  storage::TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(false);
  index.SetCaseInsensitive(false);
  index.SetKeyFieldCount(1);
  index.SetKeyFieldNumber(0, field_number);
  return index;
}

std::size_t ParseBenchCount(const char* text, const char* option) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // Rejects text with no digits, text with trailing characters such as "12k", and 0; "2000" gives
  // 2000.
  if (end == text || *end != '\0' || value == 0) throw std::runtime_error(std::string("bad value for ") + option);
  return static_cast<std::size_t>(value);
}

std::string RandomDigits(std::mt19937_64& random, std::size_t count, const char* prefix) {
  std::string s = prefix;
  std::uniform_int_distribution<int> digit(0, 9);
  while (s.size() < count) s.push_back(static_cast<char>('0' + digit(random)));
  return s;
}

void WriteRowFields(std::span<std::uint8_t> buffer, std::span<const storage::TFieldDescriptor> fields,
                    const PhoneBookRow& row, std::initializer_list<int> which) {
  constexpr std::uint8_t kValueFlag = 1;
  for (const int f : which) {
    const std::size_t room = kPhoneBookFields[f].size + 1u;
    std::uint8_t* at = buffer.data() + fields[static_cast<std::size_t>(f)].FieldOffset();
    // Clears the flag byte and the room bytes after it, so a shorter or empty value keeps no bytes
    // of an earlier row; for Tel1 (size 12) that is 14 bytes.
    std::memset(at, 0, 1 + room);
    const std::string& value = row[static_cast<std::size_t>(f)];
    if (value.empty()) continue;
    at[0] = kValueFlag;
    // At most the declared size is copied, so at least one cleared zero byte follows the text.
    std::memcpy(at + 1, value.data(), std::min(value.size(), room - 1));
  }
}

std::vector<PhoneBookRow> MakePhoneBookRows(std::size_t count, std::uint64_t seed) {
  const std::vector<std::string> names = MakePhoneBookNames(count, kPhoneBookFields[kName].size, seed);
  const std::vector<std::string> families = MakePhoneBookNames(count, kPhoneBookFields[kFamily].size, seed + 1);
  // Uses a third seed, so the digit stream is kept apart from the two name lists.
  std::mt19937_64 random(seed + 2);
  std::vector<PhoneBookRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    PhoneBookRow& row = rows[i];
    row[kName] = names[i];
    row[kFamily] = families[i];
    row[kTel1] = RandomDigits(random, 8, "");
    row[kTel2] = RandomDigits(random, 8, "");
    row[kMobile] = RandomDigits(random, 11, "09");
    row[kAddress] = "Street " + RandomDigits(random, 3, "") + ", No. " + RandomDigits(random, 2, "");
  }
  return rows;
}

}  // namespace telvora::bench
