#pragma once
// What the columns of a contacts CSV carry, recognised from its header row:
// our own six columns (Name, Family, Tel1, Tel2, Mobile, Address in any
// order and letter case), or the export of Google Contacts (its old header
// with Given Name / Family Name / Phone 1 - Type and its newer one with
// First Name / Last Name / Phone 1 - Label), Outlook or Thunderbird. An
// export is the one whose known column names the header holds most of (at
// least two); the rest of its columns carry none of the six fields.
//
// A row of an export becomes a contact so:
//   - Name: the given (and middle) names joined with a blank; the full or
//     display name when there are neither given nor family names;
//   - Family: the last or family name;
//   - numbers: each number column, and each Google "Phone N - Value" by
//     its type or label, goes where a vCard's TEL of that type would
//     (contact_builder.h); Google's several values in one cell
//     ("a ::: b") are offered one by one;
//   - Address: each address (Business, Home, Other; Work; Google's
//     "Address N") from its formatted text (lines joined with ", ") or
//     else from its parts joined with ", " in a vCard ADR's order; the
//     first address of the row wins.
// Later values with no field left are left out with a note naming their
// column.
//
// A value type; any thread.

#include <optional>
#include <string>
#include <vector>

#include "tools/contact.h"
#include "tools/contact_format_error.h"

namespace telvora::tools {

class CsvLayout {
 public:
  // ContactFormatError (on `line`) for a header row that is neither ours
  // nor an export's: a column that is unknown, missing or given twice.
  static CsvLayout Recognize(const std::vector<std::string>& header, int line);

  // "" for our own layout, else "a Google Contacts export" and the like.
  const std::string& source() const { return source_; }
  std::size_t column_count() const { return columns_.size(); }

  // Whether a column's values go into no field (an e-mail, a birthday).
  bool CarriesNoField(std::size_t column) const;
  const std::string& ColumnName(std::size_t column) const { return columns_[column].name; }

  // REQUIRES: row.size() == column_count().
  SourcedContact ContactOf(const std::vector<std::string>& row, int line) const;

  enum class Role {
    kField,             // our own layout: the field itself
    kGivenName,         // First Name, Middle Name, Given Name, Additional Name
    kFamilyName,        // Last Name, Family Name
    kFullName,          // Google's old Name, Thunderbird's Display Name
    kNumber,            // a number column, typed by its own name
    kPhoneType,         // Google's Phone N - Type / Label
    kPhoneValue,        // Google's Phone N - Value
    kAddressFormatted,  // Google's Address N - Formatted
    kAddressPart,       // a street, city, region, postal code, ...
    kTypeOnly,          // another column's type (Address N - Label): no value of its own
    kNone,              // carries no field
  };
  struct Column {
    std::string name;
    Role role = Role::kNone;
    ContactField field = ContactField::kName;  // kField and kNumber
    std::string group;                         // the phone or address the column belongs to
    int part = 0;                              // an address part's place in the address
  };

 private:
  CsvLayout(std::string source, std::vector<Column> columns) : source_(std::move(source)), columns_(std::move(columns)) {}

  std::string source_;
  std::vector<Column> columns_;
};

}  // namespace telvora::tools
