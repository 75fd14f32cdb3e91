#include "tools/contact_builder.h"

#include <algorithm>
#include <cctype>

namespace telvora::tools {
namespace {

std::vector<std::string> UpperWords(const std::string& text) {
  std::vector<std::string> words(1);
  for (const char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      words.back() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  return words;
}

bool AnyWordIs(const std::vector<std::string>& type_words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(type_words.begin(), type_words.end(), [&](const std::string& label) {
    const std::vector<std::string> words = UpperWords(label);
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      return std::find(wanted.begin(), wanted.end(), word) != wanted.end();
    });
  });
}

}  // namespace

ContactField NumberFieldFor(const std::vector<std::string>& type_words) {
  if (AnyWordIs(type_words, {"CELL", "MOBILE", "IPHONE"})) return ContactField::kMobile;
  if (AnyWordIs(type_words, {"FAX"})) return ContactField::kTel2;
  return ContactField::kTel1;
}

ContactBuilder::ContactBuilder(int position, int line) {
  contact_.position = position;
  contact_.line = line;
}

void ContactBuilder::Offer(ContactField field, const std::string& value, std::string_view where) {
  if (value.empty()) return;
  std::string& slot = contact_.contact[field];
  if (slot.empty()) {
    slot = value;
    return;
  }
  if (slot == value) return;
  contact_.notes.push_back(std::string(where) + ": another " +
                           std::string(kContactFieldNames[static_cast<std::size_t>(field)]) + " \"" + value +
                           "\" left out");
}

}  // namespace telvora::tools
