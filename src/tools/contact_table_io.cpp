#include "tools/contact_table_io.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>
#include <utility>

#include "dataset/field.h"
#include "dataset/vora_database.h"
#include "tools/contact_text.h"

namespace telvora::tools {
namespace {

using dataset::TField;
using dataset::TFieldType;

std::array<TField*, kContactFieldCount> ContactFieldsOf(dataset::TVoraTable& table) {
  std::array<TField*, kContactFieldCount> fields{};
  for (std::size_t f = 0; f < kContactFieldCount; ++f) {
    const std::string name(kContactFieldNames[f]);
    TField* field = table.FindField(name);
    if (field == nullptr) throw std::runtime_error("the table has no field '" + name + "' for contacts");
    if (field->DataType() != TFieldType::ftString && field->DataType() != TFieldType::ftFixedChar) {
      throw std::runtime_error("the table's field '" + name + "' is not a string field");
    }
    fields[f] = field;
  }
  return fields;
}

bool CarriesNoField(const TableContact& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& f) { return f.empty(); });
}

// "converted, meaning kept: Persian yeh to Arabic yeh (Name, Family); ..."
std::string ConversionsText(const std::vector<FieldNote>& conversions) {
  std::vector<std::pair<std::string, std::string>> kinds;  // kind, its fields
  for (const FieldNote& c : conversions) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == c.change; });
    if (it == kinds.end()) {
      kinds.emplace_back(c.change, c.field);
    } else {
      it->second += ", " + c.field;
    }
  }
  std::string text = "converted, meaning kept: ";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += "; ";
    text += kinds[i].first + " (" + kinds[i].second + ")";
  }
  return text;
}

// The six stored values, each with its length so that no value's bytes can
// pass for a field boundary. Blanks at the ends do not count: the table
// drops trailing ones, and an imported value has none.
std::string KeyOf(const std::array<std::string, kContactFieldCount>& values) {
  std::string key;
  for (const std::string& raw : values) {
    const std::string value = TrimBlanks(raw);
    key += std::to_string(value.size());
    key += ':';
    key += value;
  }
  return key;
}

// Calls `visit` with the six stored values of every record, in the table's
// current order.
void ForEachRecord(dataset::TVoraTable& table, const std::array<TField*, kContactFieldCount>& fields,
                   const std::function<void(const std::array<std::string, kContactFieldCount>&)>& visit) {
  table.First();
  while (!table.Eof()) {
    std::array<std::string, kContactFieldCount> values;
    for (std::size_t f = 0; f < kContactFieldCount; ++f) values[f] = fields[f]->AsString();
    visit(values);
    table.Next();
  }
}

}  // namespace

ContactFieldSizes ContactFieldSizesOf(dataset::TVoraTable& table) {
  ContactFieldSizes sizes{};
  const auto fields = ContactFieldsOf(table);
  for (std::size_t f = 0; f < kContactFieldCount; ++f) sizes[f] = static_cast<std::size_t>(fields[f]->Size());
  return sizes;
}

ImportCounts ImportContacts(dataset::TVoraTable& table, const std::vector<SourcedContact>& contacts,
                            const std::string& place_word, const ImportOptions& options, ImportReport& report,
                            const ImportProgress& progress) {
  const auto fields = ContactFieldsOf(table);
  const ContactFieldSizes sizes = ContactFieldSizesOf(table);
  ImportCounts counts;

  // Every contact is converted before anything is written, so that a strict
  // import can refuse with the whole report and write nothing.
  std::vector<TableContact> rows;
  rows.reserve(contacts.size());
  std::size_t changed = 0;
  for (const SourcedContact& source : contacts) {
    TableContact row = ContactToTableFields(source.contact, source.position, sizes);
    if (CarriesNoField(row)) {
      ++counts.without_fields;
      continue;
    }
    const std::string place = place_word + " " + std::to_string(source.position);
    // Each reader's note is one value left out.
    for (const std::string& note : source.notes) report.lines.push_back(place + ": " + note);
    changed += source.notes.size() + row.ChangedValues();
    for (const FieldNote& note : row.notes) report.lines.push_back(place + ": " + note.field + ": " + note.change);
    if (!row.conversions.empty()) report.lines.push_back(place + ": " + ConversionsText(row.conversions));
    rows.push_back(std::move(row));
  }
  if (options.strict && changed > 0) throw StrictImportRefused(changed);

  if (!options.allow_duplicates) {
    std::unordered_set<std::string> stored;
    ForEachRecord(table, fields, [&](const auto& values) { stored.insert(KeyOf(values)); });
    std::unordered_set<std::string> earlier;
    std::vector<TableContact> fresh;
    for (TableContact& row : rows) {
      std::string key = KeyOf(row.fields);
      if (stored.count(key) != 0) {
        ++counts.already_in_table;
      } else if (!earlier.insert(std::move(key)).second) {
        ++counts.repeated;
      } else {
        fresh.push_back(std::move(row));
      }
    }
    rows = std::move(fresh);
  }

  // One transaction: the records reach the files together at the commit, or
  // not at all.
  dataset::TVoraDatabase& database = *table.Database();
  database.StartTransaction();
  try {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      table.Append();
      for (std::size_t f = 0; f < kContactFieldCount; ++f) {
        if (rows[i].fields[f].empty()) {
          fields[f]->Clear();
        } else {
          fields[f]->SetAsString(rows[i].fields[f]);
        }
      }
      table.Post();
      if (progress) progress(i + 1, rows.size());
    }
    database.Commit();
  } catch (...) {
    if (table.State() != dataset::TDataSetState::Browsing) table.Cancel();
    // A commit that failed has already taken its changes back and ended
    // the transaction; its error, not "no active transaction", is the one
    // to report.
    if (database.InTransaction()) database.Rollback();
    throw;
  }
  counts.imported = rows.size();
  return counts;
}

std::vector<Contact> ExportContacts(dataset::TVoraTable& table) {
  const auto fields = ContactFieldsOf(table);
  std::vector<Contact> contacts;
  ForEachRecord(table, fields, [&](const auto& values) { contacts.push_back(ContactFromTableFields(values)); });
  return contacts;
}

}  // namespace telvora::tools
