#include "tools/db_record_edit_commands.h"

#include <ostream>
#include <stdexcept>
#include <vector>

#include "dataset/field.h"
#include "engine/writes/record_validation.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"
#include "tools/component_table.h"
#include "tools/record_json.h"
#include "tools/record_number_option.h"

namespace telvora::tools {
namespace {

std::int32_t RecordNumberOption(const CommandLine& line) { return ParseRecordNumber("recno", line.Require("recno")); }


// The component's field object of an engine field.
dataset::TField& FieldObject(dataset::TVoraTable& table, std::uint16_t number) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    if (table.Fields(i)->FieldNo() == number) return *table.Fields(i);
  }
  throw std::runtime_error("the table component has no field " + std::to_string(number));
}

int RunDelete(const std::vector<std::string>& args, std::ostream&) {
  CommandLine line(args, {"recno", "password"}, {});
  line.ExpectPositional(1, "one TABLE");
  const std::int32_t recno = RecordNumberOption(line);
  ComponentTable opened(ParseTableArgument(line.positional()[0]), line.Value("password").value_or(""));
  DeleteRecordAt(opened.table(), recno);
  return kExitSuccess;
}

int RunUpdate(const std::vector<std::string>& args, std::ostream&) {
  CommandLine line(args, {"recno", "set", "password"}, {});
  line.ExpectPositional(1, "one TABLE");
  const std::int32_t recno = RecordNumberOption(line);
  nlohmann::json values;
  try {
    values = nlohmann::json::parse(line.Require("set"));
  } catch (const nlohmann::json::exception& e) {
    throw UsageError(std::string("--set is not JSON: ") + e.what());
  }
  if (!values.is_object()) throw UsageError("--set must be a JSON object of field names and values");
  ComponentTable opened(ParseTableArgument(line.positional()[0]), line.Value("password").value_or(""));
  UpdateRecordAt(opened.table(), recno, values);
  return kExitSuccess;
}

}  // namespace

std::runtime_error NotAnActiveRecord(std::int32_t recno) {
  return std::runtime_error("record " + std::to_string(recno) + " is not an active record of the table");
}

void GotoSlot(dataset::TVoraTable& table, std::int32_t recno) {
  if (!table.GotoRecordSlot(recno)) throw NotAnActiveRecord(recno);
}

void DeleteRecordAt(dataset::TVoraTable& table, std::int32_t recno) {
  GotoSlot(table, recno);
  table.Delete();
}

void UpdateRecordAt(dataset::TVoraTable& table, std::int32_t recno, const nlohmann::json& values) {
  GotoSlot(table, recno);
  table.Edit();
  try {
    // The edit start read the record (locked under the pessimistic
    // protocol), and the cursor stands on it: the new values go into a copy
    // first, to be converted and checked as insert checks them (required,
    // minimum, maximum: the engine's codes).
    engine::TDataCursor& cursor = *table.Handle();
    const RecordFields fields = FieldsOf(cursor);
    std::vector<std::uint8_t> changed(cursor.RecordSize());
    if (cursor.GetCurrentRecord(changed) != engine::TDataCursor::kOk) throw NotAnActiveRecord(recno);
    const std::vector<BlobValue> blobs = SetFieldsFromJson(fields, values, changed, AutoIncValue::Refuse);
    if (engine::HasValidityChecks(fields.fields)) {
      engine::ValidateRecord(fields.fields, fields.locale, changed, cursor.TableName());
    }
    for (const auto& [name, value] : values.items()) {
      const std::uint16_t number = FindField(fields, name);
      if (storage::TFieldLayout::Of(fields.fields[number - 1]).type == storage::kTypeBlob) continue;
      FieldObject(table, number).CopyValueFrom(changed);
    }
    for (const BlobValue& blob : blobs) FieldObject(table, blob.field).SetAsString(blob.bytes);
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

DbCommand DeleteCommand() {
  return DbCommand{"delete", "TABLE --recno N [--password P]", "Delete the record in slot N.",
                   "N is the record's slot number, as dump prints it in \"recno\".", RunDelete};
}

DbCommand UpdateCommand() {
  return DbCommand{"update", "TABLE --recno N --set JSON [--password P]",
                   "Change fields of the record in slot N.",
                   "JSON is an object mapping field names to new values (null clears a field);\n"
                   "other fields keep their values. N is the slot number dump prints in \"recno\".",
                   RunUpdate};
}

}  // namespace telvora::tools
