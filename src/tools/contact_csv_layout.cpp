#include "tools/contact_csv_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>

#include "tools/contact_builder.h"
#include "tools/contact_text.h"

namespace telvora::tools {
namespace {

using Role = CsvLayout::Role;
using Column = CsvLayout::Column;

// Google puts several values of one kind into one cell, separated so.
constexpr std::string_view kGoogleValueSeparator = " ::: ";
constexpr std::string_view kAddressJoin = ", ";

// An address part's place, in a vCard ADR's order: post office box,
// extended address, street lines, locality, region, postal code, country.
constexpr int kPoBox = 0;
constexpr int kExtended = 10;
constexpr int kStreet = 20;
constexpr int kLocality = 30;
constexpr int kRegion = 40;
constexpr int kPostalCode = 50;
constexpr int kCountry = 60;

bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

Column Named(Role role) {
  Column c;
  c.role = role;
  return c;
}

Column Number(const std::string& name) {
  Column c = Named(Role::kNumber);
  c.field = NumberFieldFor({name});
  return c;
}

Column AddressPart(std::string group, int part) {
  Column c = Named(Role::kAddressPart);
  c.group = std::move(group);
  c.part = part;
  return c;
}

// An address part column "<group> <suffix>" of Outlook or Thunderbird.
std::optional<Column> GroupedAddressPart(const std::string& name, std::initializer_list<std::string_view> groups,
                                         std::initializer_list<std::pair<std::string_view, int>> suffixes) {
  for (const std::string_view group : groups) {
    if (!StartsWith(name, group) || name.size() <= group.size() || name[group.size()] != ' ') continue;
    const std::string suffix = name.substr(group.size() + 1);
    for (const auto& [known, part] : suffixes) {
      if (suffix == known) return AddressPart(std::string(group), part);
    }
  }
  return std::nullopt;
}

// Each reader takes a lower-case column name and says what it carries, or
// nothing when the export does not have such a column.
using ColumnReader = std::function<std::optional<Column>(const std::string&)>;

std::optional<Column> GoogleColumn(const std::string& name) {
  if (name == "given name" || name == "additional name" || name == "first name" || name == "middle name") {
    return Named(Role::kGivenName);
  }
  if (name == "family name" || name == "last name") return Named(Role::kFamilyName);
  if (name == "name") return Named(Role::kFullName);
  // "<Kind> <N> - <What>": Phone 1 - Value, Address 2 - Formatted, E-mail 1 - Label, ...
  const auto dash = name.find(" - ");
  const auto blank = name.rfind(' ', dash == std::string::npos ? 0 : dash - 1);
  if (dash == std::string::npos || blank == std::string::npos) return std::nullopt;
  const std::string kind = name.substr(0, blank);
  const std::string index = name.substr(blank + 1, dash - blank - 1);
  const std::string what = name.substr(dash + 3);
  if (index.empty() || !std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  Column c;
  c.group = kind + " " + index;
  if (kind == "phone") {
    if (what == "type" || what == "label") c.role = Role::kPhoneType;
    else if (what == "value") c.role = Role::kPhoneValue;
    return c;
  }
  if (kind == "address") {
    static const std::map<std::string, int> parts = {{"po box", kPoBox},           {"extended address", kExtended},
                                                     {"street", kStreet},          {"city", kLocality},
                                                     {"region", kRegion},          {"postal code", kPostalCode},
                                                     {"country", kCountry}};
    if (what == "formatted") c.role = Role::kAddressFormatted;
    else if (what == "type" || what == "label") c.role = Role::kTypeOnly;
    else if (const auto part = parts.find(what); part != parts.end()) return AddressPart(c.group, part->second);
    return c;
  }
  return c;  // e-mail, organization, website, relation, ...: no field
}

std::optional<Column> OutlookColumn(const std::string& name) {
  if (name == "first name" || name == "middle name") return Named(Role::kGivenName);
  if (name == "last name") return Named(Role::kFamilyName);
  static const std::array<std::string_view, 18> numbers = {
      "assistant's phone", "business fax",   "business phone", "business phone 2", "callback",
      "car phone",         "company main phone", "home fax",   "home phone",       "home phone 2",
      "isdn",              "mobile phone",   "other fax",      "other phone",      "pager",
      "primary phone",     "radio phone",    "tty/tdd phone"};
  if (std::find(numbers.begin(), numbers.end(), name) != numbers.end()) return Number(name);
  return GroupedAddressPart(name, {"business", "home", "other"},
                            {{"po box", kPoBox},
                             {"address po box", kPoBox},
                             {"street", kStreet},
                             {"street 2", kStreet + 1},
                             {"street 3", kStreet + 2},
                             {"city", kLocality},
                             {"state", kRegion},
                             {"postal code", kPostalCode},
                             {"country/region", kCountry},
                             {"country", kCountry}});
}

std::optional<Column> ThunderbirdColumn(const std::string& name) {
  if (name == "first name") return Named(Role::kGivenName);
  if (name == "last name") return Named(Role::kFamilyName);
  if (name == "display name") return Named(Role::kFullName);
  if (name == "work phone" || name == "home phone" || name == "fax number" || name == "pager number" ||
      name == "mobile number") {
    return Number(name);
  }
  return GroupedAddressPart(name, {"home", "work"},
                            {{"address", kStreet},
                             {"address 2", kStreet + 1},
                             {"city", kLocality},
                             {"state", kRegion},
                             {"zipcode", kPostalCode},
                             {"country", kCountry}});
}

struct KnownExport {
  const char* source;
  ColumnReader read;
};

std::string UnknownColumn(const std::string& name) {
  return "wrong header: unknown column \"" + name +
         "\" (expected Name, Family, Tel1, Tel2, Mobile, Address, or the header row of a Google Contacts, "
         "Outlook or Thunderbird export)";
}

std::string JoinNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::vector<std::string> SplitGoogleValues(const std::string& cell) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (true) {
    const auto at = cell.find(kGoogleValueSeparator, start);
    const std::size_t length = at == std::string::npos ? std::string::npos : at - start;
    values.push_back(TrimBlanksAndTabs(std::string_view(cell).substr(start, length)));
    if (at == std::string::npos) break;
    start = at + kGoogleValueSeparator.size();
  }
  return values;
}

// A formatted address's lines, joined as its parts would be.
std::string OneLine(const std::string& formatted) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= formatted.size()) {
    auto end = formatted.find_first_of("\r\n", start);
    if (end == std::string::npos) end = formatted.size();
    lines.push_back(TrimBlanksAndTabs(std::string_view(formatted).substr(start, end - start)));
    start = end + 1;
  }
  return JoinNonEmpty(lines, kAddressJoin);
}

std::string Where(const Column& column) { return "column \"" + column.name + "\""; }

}  // namespace

CsvLayout CsvLayout::Recognize(const std::vector<std::string>& header, int line) {
  // Our own: every column one of the six fields.
  const bool ours = std::all_of(header.begin(), header.end(), [](const std::string& raw) {
    const std::string name = AsciiLower(TrimBlanksAndTabs(raw));
    return std::any_of(kContactFieldNames.begin(), kContactFieldNames.end(),
                       [&](std::string_view field) { return AsciiLower(field) == name; });
  });
  if (ours) {
    std::vector<Column> columns;
    std::array<bool, kContactFieldCount> seen{};
    for (const std::string& raw : header) {
      const std::string name = AsciiLower(TrimBlanksAndTabs(raw));
      const auto it = std::find_if(kContactFieldNames.begin(), kContactFieldNames.end(),
                                   [&](std::string_view field) { return AsciiLower(field) == name; });
      const auto index = static_cast<std::size_t>(it - kContactFieldNames.begin());
      if (seen[index]) throw ContactFormatError(line, "wrong header: column \"" + raw + "\" appears twice");
      seen[index] = true;
      Column c = Named(Role::kField);
      c.name = raw;
      c.field = static_cast<ContactField>(index);
      columns.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < kContactFieldCount; ++i) {
      if (!seen[i]) {
        throw ContactFormatError(line, "wrong header: column \"" + std::string(kContactFieldNames[i]) + "\" missing");
      }
    }
    return CsvLayout("", std::move(columns));
  }

  static const std::array<KnownExport, 3> exports = {{{"a Google Contacts export", GoogleColumn},
                                                      {"an Outlook export", OutlookColumn},
                                                      {"a Thunderbird export", ThunderbirdColumn}}};
  const KnownExport* best = nullptr;
  std::size_t best_known = 0;
  for (const KnownExport& known : exports) {
    std::size_t count = 0;
    for (const std::string& raw : header) {
      const auto column = known.read(AsciiLower(TrimBlanksAndTabs(raw)));
      if (column && column->role != Role::kNone) ++count;
    }
    if (count > best_known) {
      best = &known;
      best_known = count;
    }
  }
  // One known name could be chance ("Name" over a list of numbers); two
  // are a header that export writes.
  constexpr std::size_t kFewestKnownColumns = 2;
  if (best == nullptr || best_known < kFewestKnownColumns) {
    // Name the first column that is not one of ours: the likeliest typo.
    for (const std::string& raw : header) {
      const std::string name = AsciiLower(TrimBlanksAndTabs(raw));
      if (std::none_of(kContactFieldNames.begin(), kContactFieldNames.end(),
                       [&](std::string_view field) { return AsciiLower(field) == name; })) {
        throw ContactFormatError(line, UnknownColumn(raw));
      }
    }
  }
  std::vector<Column> columns;
  for (const std::string& raw : header) {
    Column c = best->read(AsciiLower(TrimBlanksAndTabs(raw))).value_or(Named(Role::kNone));
    c.name = TrimBlanksAndTabs(raw);
    columns.push_back(std::move(c));
  }
  return CsvLayout(best->source, std::move(columns));
}

bool CsvLayout::CarriesNoField(std::size_t column) const {
  return columns_[column].role == Role::kNone && !columns_[column].name.empty();
}

SourcedContact CsvLayout::ContactOf(const std::vector<std::string>& row, int line) const {
  ContactBuilder builder(line, line);
  std::vector<std::string> given, family, full;
  // Addresses in the order their first column comes: group -> (part, value).
  std::vector<const Column*> address_order;  // each address's first column
  std::map<std::string, std::vector<std::pair<int, std::string>>> address_parts;
  std::map<std::string, std::pair<const Column*, std::string>> address_formatted;
  std::map<std::string, std::string> phone_types;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].role == Role::kPhoneType) phone_types[columns_[i].group] = row[i];
  }

  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    const std::string value = column.role == Role::kField ? row[i] : TrimBlanksAndTabs(row[i]);
    const bool address = column.role == Role::kAddressPart || column.role == Role::kAddressFormatted;
    if (address && std::none_of(address_order.begin(), address_order.end(),
                                [&](const Column* first) { return first->group == column.group; })) {
      address_order.push_back(&column);
    }
    switch (column.role) {
      case Role::kField:
        builder.Offer(column.field, value, Where(column));
        break;
      case Role::kGivenName:
        given.push_back(value);
        break;
      case Role::kFamilyName:
        family.push_back(value);
        break;
      case Role::kFullName:
        full.push_back(value);
        break;
      case Role::kNumber:
        builder.Offer(column.field, value, Where(column));
        break;
      case Role::kPhoneValue:
        for (const std::string& number : SplitGoogleValues(value)) {
          builder.Offer(NumberFieldFor({phone_types[column.group]}), number, Where(column));
        }
        break;
      case Role::kAddressFormatted:
        address_formatted[column.group] = {&column, value};
        break;
      case Role::kAddressPart:
        address_parts[column.group].emplace_back(column.part, value);
        break;
      case Role::kPhoneType:
      case Role::kTypeOnly:
      case Role::kNone:
        break;
    }
  }

  for (const Column* first : address_order) {
    const std::string& group = first->group;
    const auto formatted = address_formatted.find(group);
    if (formatted != address_formatted.end() && !formatted->second.second.empty()) {
      for (const std::string& one : SplitGoogleValues(formatted->second.second)) {
        builder.Offer(ContactField::kAddress, OneLine(one), Where(*formatted->second.first));
      }
      continue;
    }
    auto parts = address_parts[group];
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> values;
    for (auto& part : parts) values.push_back(std::move(part.second));
    builder.Offer(ContactField::kAddress, JoinNonEmpty(values, kAddressJoin), "the address from " + Where(*first));
  }

  const std::string given_name = JoinNonEmpty(given, " ");
  const std::string family_name = JoinNonEmpty(family, " ");
  builder.Offer(ContactField::kFamily, family_name, "family name");
  builder.Offer(ContactField::kName, given_name.empty() && family_name.empty() ? JoinNonEmpty(full, " ") : given_name,
                "name");
  return builder.Finish();
}

}  // namespace telvora::tools
