#pragma once
// One contact put together from the values a source offers in its own
// order (a vCard's properties, a CSV row's columns), by the rule both
// readers share:
//   - a telephone number goes to the field its type words name: cell,
//     mobile or iphone to Mobile, fax to Tel2, anything else (voice, home,
//     work, none) to Tel1;
//   - the first value offered for a field is kept; a later, different one
//     has no field left and is left out with a note saying where it was
//     (the same value offered again loses nothing and is not noted).
//
// A value type; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "tools/contact.h"

namespace telvora::tools {

// `type_words` in any letter case; a word may be a label of several words
// ("Work Fax"), which are looked at one by one.
ContactField NumberFieldFor(const std::vector<std::string>& type_words);

class ContactBuilder {
 public:
  ContactBuilder(int position, int line);

  // `where` names the value's place in the source for the note ("line 8",
  // "column \"Home Phone\""). An empty value is ignored.
  void Offer(ContactField field, const std::string& value, std::string_view where);

  bool Has(ContactField field) const { return !contact_.contact[field].empty(); }
  SourcedContact Finish() { return std::move(contact_); }

 private:
  SourcedContact contact_;
};

}  // namespace telvora::tools
