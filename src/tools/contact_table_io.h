#pragma once
// Contacts into and out of a table through its table component.
//
// The table must have the six phone book fields (Name, Family, Tel1, Tel2,
// Mobile, Address) as strings; their sizes come from the table, so a table
// with longer fields takes longer values.
//
// Importing is all or nothing: every contact is first made to fit its
// fields (contact_fields.h), then the records are appended inside one
// transaction of the table's database, which is rolled back when any post
// fails, so a failed import leaves the files as they were.
//
// A contact that carries none of the six fields (an e-mail-only address
// book entry) is skipped. So is, unless duplicates are allowed, a contact
// whose six fields as stored equal those of a record already in the table
// or of a contact earlier in the same import: importing a file twice gives
// the table of importing it once. The table's records are read once into a
// hash set, so each contact is looked up without a scan.
//
// Used by the component's thread.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/vora_table.h"
#include "tools/contact.h"
#include "tools/contact_fields.h"

namespace telvora::tools {

// What an import has to say about each contact it changed: the readers'
// notes and every value cut or replaced to fit, one line each, and one line
// for the conversions that kept the meaning, each starting with the
// contact's place ("line 4" or "card 2").
struct ImportReport {
  std::vector<std::string> lines;
};

// Called as records are appended: done of total.
using ImportProgress = std::function<void(std::size_t done, std::size_t total)>;

// A strict import that would have lost values: nothing was written.
// `changed` counts values (a field of a contact, a number left out), not
// characters.
class StrictImportRefused : public std::runtime_error {
 public:
  explicit StrictImportRefused(std::size_t changed)
      : std::runtime_error(std::to_string(changed) +
                           " value(s) would be cut, replaced or left out; nothing imported (see the report)") {}
};

struct ImportOptions {
  // Refuse the whole import when any value would be cut, replaced or left
  // out; conversions that keep the meaning do not refuse it.
  bool strict = false;
  // Append contacts equal to records already there, as older versions did.
  bool allow_duplicates = false;
};

struct ImportCounts {
  std::size_t imported = 0;
  std::size_t already_in_table = 0;  // equal to a record already in the table
  std::size_t repeated = 0;          // equal to a contact earlier in the import
  std::size_t without_fields = 0;    // carrying none of the six fields
};

// The table's sizes of the six fields; a std::runtime_error naming the
// first field that is missing or not a string.
ContactFieldSizes ContactFieldSizesOf(dataset::TVoraTable& table);

// place_word: "line" for CSV, "card" for vCard. With options.strict, any
// loss raises StrictImportRefused before the first record is written (the
// report is filled either way).
ImportCounts ImportContacts(dataset::TVoraTable& table, const std::vector<SourcedContact>& contacts,
                            const std::string& place_word, const ImportOptions& options, ImportReport& report,
                            const ImportProgress& progress = {});

// Every record of the table in its current order, as UTF-8 contacts.
std::vector<Contact> ExportContacts(dataset::TVoraTable& table);

}  // namespace telvora::tools
