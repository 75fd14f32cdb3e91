#include "tools/db_duplicates_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "storage/fields/field_types.h"
#include "tools/contact_duplicates.h"
#include "tools/cursor_table.h"
#include "tools/phone_number_key.h"
#include "tools/record_json.h"

namespace telvora::tools {
namespace {

std::string RegionOption(const CommandLine& line) {
  std::string region = line.Value("region").value_or(kDefaultPhoneRegion);
  std::transform(region.begin(), region.end(), region.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (!IsKnownPhoneRegion(region)) {
    throw UsageError("--region must be a two-letter region code such as IR or DE, not '" +
                     line.Value("region").value_or("") + "'");
  }
  return region;
}

// The engine field number of each contact field; the address is not
// compared and stays 0.
std::array<std::uint16_t, kContactFieldCount> ComparedFields(const RecordFields& fields) {
  std::array<std::uint16_t, kContactFieldCount> numbers{};
  for (std::size_t f = 0; f < kContactFieldCount; ++f) {
    if (static_cast<ContactField>(f) == ContactField::kAddress) continue;
    const std::string name(kContactFieldNames[f]);
    numbers[f] = FindField(fields, name);
    if (numbers[f] == 0) throw std::runtime_error("the table has no field '" + name + "' for contacts");
    if (fields.fields[numbers[f] - 1u].Type() != storage::kTypeString) {
      throw std::runtime_error("the table's field '" + name + "' is not a string field");
    }
  }
  return numbers;
}

std::vector<NumberedContact> ReadContacts(engine::TDataCursor& cursor) {
  const RecordFields fields = FieldsOf(cursor);
  const auto numbers = ComparedFields(fields);
  std::vector<NumberedContact> contacts;
  std::vector<std::uint8_t> record(cursor.RecordSize());
  cursor.MoveFirst();
  while (cursor.MoveNext(record) == engine::TDataCursor::kOk) {
    NumberedContact c;
    c.recno = cursor.PhysicalRecNo();
    for (std::size_t f = 0; f < kContactFieldCount; ++f) {
      if (numbers[f] == 0) continue;
      const nlohmann::ordered_json value = FieldToJson(fields, numbers[f], record);
      if (value.is_string()) c.contact.fields[f] = value.get<std::string>();
    }
    contacts.push_back(std::move(c));
  }
  return contacts;
}

int RunDuplicates(const std::vector<std::string>& args, std::ostream& out) {
  CommandLine line(args, {"region", "password"}, {});
  line.ExpectPositional(1, "one TABLE");
  const std::string region = RegionOption(line);
  CursorTable opened(ParseTableArgument(line.positional()[0]), /*natural_order=*/true,
                     line.Value("password").value_or(""));
  for (const DuplicateGroup& group : FindDuplicateContacts(ReadContacts(opened.cursor()), region)) {
    const nlohmann::ordered_json json = {
        {"reason", DuplicateReasonName(group.reason)}, {"key", group.key}, {"recnos", group.recnos}};
    out << json.dump() << "\n";
  }
  return kExitSuccess;
}

}  // namespace

DbCommand DuplicatesCommand() {
  return DbCommand{
      "duplicates", "TABLE [--region CC] [--password P]",
      "Print groups of contacts that are probably one person, one JSON object per line.",
      "Each line: {\"reason\": \"number\" or \"name\", \"key\": the normalised value, \"recnos\": [N, ...]}.\n"
      "number: Tel1, Tel2 and Mobile compared across records; the key is the number in E.164 form\n"
      "        (+989121234567) read with the region's rules (--region, default IR: 0912 123 4567,\n"
      "        +98 912 123 4567, 00989121234567 and 9121234567 are one number), or its digits only\n"
      "        when it cannot be read as a number. \"0\", \"-\" and empty numbers are never compared.\n"
      "name:   Name and Family compared after folding Arabic and Persian letter forms (ي/ی, ك/ک,\n"
      "        hamza forms), vowel marks, tatweel, zero-width joiners and blanks; the key is the\n"
      "        folded first name, a blank, the folded family name.\n"
      "Number groups come first, then name groups, each ordered by their record numbers.\n"
      "Merge a group with: telvora-db merge TABLE --keep N --from M ...",
      RunDuplicates};
}

}  // namespace telvora::tools
