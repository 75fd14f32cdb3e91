#include "tools/db_merge_command.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

#include "storage/records/record_image.h"
#include "tools/component_table.h"
#include "tools/db_dump_command.h"
#include "tools/db_record_edit_commands.h"
#include "tools/record_json.h"
#include "tools/record_merge.h"
#include "tools/record_number_option.h"

namespace telvora::tools {
namespace {

struct MergeRequest {
  std::int32_t keep = 0;
  std::vector<std::int32_t> from;
};

MergeRequest ParseRequest(const CommandLine& line) {
  MergeRequest request;
  request.keep = ParseRecordNumber("keep", line.Require("keep"));
  const std::vector<std::string> from = line.Values("from");
  if (from.empty()) throw UsageError("option --from is required");
  for (const std::string& text : from) {
    const std::int32_t recno = ParseRecordNumber("from", text);
    if (recno == request.keep) throw UsageError("--from " + text + " is the record kept (--keep)");
    if (std::find(request.from.begin(), request.from.end(), recno) != request.from.end()) {
      throw UsageError("--from " + text + " is given twice");
    }
    request.from.push_back(recno);
  }
  return request;
}

// The record in slot `recno` as dump prints it; an error when the slot
// holds no active record.
nlohmann::ordered_json ReadRecordAt(dataset::TVoraTable& table, std::int32_t recno) {
  GotoSlot(table, recno);
  engine::TDataCursor& cursor = *table.Handle();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  if (cursor.GetCurrentRecord(record) != engine::TDataCursor::kOk) {
    throw NotAnActiveRecord(recno);
  }
  return DumpLine(cursor, record);
}

std::set<std::string> IdentityFields(engine::TDataCursor& cursor) {
  const RecordFields fields = FieldsOf(cursor);
  std::set<std::string> names;
  for (const storage::TFieldDescriptor& f : fields.fields) {
    if (storage::TFieldLayout::Of(f).IsAutoInc()) names.insert(FieldName(fields, f.FieldNumber()));
  }
  return names;
}

int RunMerge(const std::vector<std::string>& args, std::ostream& out) {
  CommandLine line(args, {"keep", "from", "password"}, {});
  line.ExpectPositional(1, "one TABLE");
  const MergeRequest request = ParseRequest(line);
  // Through the table component, as update and delete go: its checks (a
  // table that can only be read, field limits, record locks) apply alike.
  ComponentTable opened(ParseTableArgument(line.positional()[0]), line.Value("password").value_or(""));
  dataset::TVoraTable& table = opened.table();
  dataset::TVoraDatabase& database = opened.database();

  // The records are read inside the transaction: it holds the table's lock,
  // so no other program changes them between this reading and the writes,
  // and a wrong number stops the merge before anything is written.
  MergePlan plan;
  database.StartTransaction();
  try {
    const nlohmann::ordered_json kept = ReadRecordAt(table, request.keep).at("fields");
    std::vector<std::pair<std::int32_t, nlohmann::ordered_json>> others;
    for (std::int32_t recno : request.from) others.emplace_back(recno, ReadRecordAt(table, recno).at("fields"));
    plan = PlanMerge(kept, others, IdentityFields(*table.Handle()));
    // The others go first: a unique index may hold the very value the kept
    // record is about to take from one of them.
    for (std::int32_t recno : request.from) DeleteRecordAt(table, recno);
    if (!plan.fill.empty()) UpdateRecordAt(table, request.keep, plan.fill);
    database.Commit();
  } catch (...) {
    // A commit that failed has already taken its changes back and ended the
    // transaction; its error is the one to report.
    if (database.InTransaction()) database.Rollback();
    throw;
  }

  for (const MergeConflict& c : plan.conflicts) {
    const nlohmann::ordered_json report = {
        {"conflict", c.field}, {"recno", c.recno}, {"value", c.value}, {"kept", c.kept}};
    out << report.dump() << "\n";
  }
  out << ReadRecordAt(table, request.keep).dump() << "\n";
  return kExitSuccess;
}

}  // namespace

DbCommand MergeCommand() {
  return DbCommand{
      "merge", "TABLE --keep N --from M [--from M ...] [--password P]",
      "Merge records M into record N and delete them, in one transaction.",
      "Each field N leaves empty takes the first value the records M hold, in the order given.\n"
      "A value of M that differs from N's is not taken: one line reports it,\n"
      "{\"conflict\": field, \"recno\": M, \"value\": M's value, \"kept\": N's value}.\n"
      "The auto-increment id is neither filled nor compared. Then the records M are deleted\n"
      "and the kept record is printed as dump prints it. N and M are slot numbers (dump's\n"
      "\"recno\", duplicates' \"recnos\"). A failure at any step leaves the table unchanged.",
      RunMerge};
}

}  // namespace telvora::tools
