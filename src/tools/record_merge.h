#pragma once
// What merging records into one kept record changes: each field the kept
// record leaves empty takes the first value the other records hold (in the
// order they are given); a value that differs from what the kept record
// ends up with is not taken but reported, so that the user learns what the
// merge leaves out. Values are compared as stored (record_json.h): null
// and the empty string count as empty.
//
// Fields that identify a record rather than describe it (the
// auto-increment id) are neither filled nor compared: every record has its
// own.
//
// Pure functions; any thread.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace telvora::tools {

// A value of another record that the kept record does not take.
struct MergeConflict {
  std::int32_t recno = 0;       // the other record
  std::string field;
  nlohmann::ordered_json value;  // the other record's
  nlohmann::ordered_json kept;   // what the kept record holds after the merge
};

struct MergePlan {
  nlohmann::ordered_json fill = nlohmann::ordered_json::object();  // field: value for the kept record
  std::vector<MergeConflict> conflicts;
};

// `kept` and each other record's fields map names to values as
// RecordToJson gives them.
MergePlan PlanMerge(const nlohmann::ordered_json& kept,
                    const std::vector<std::pair<std::int32_t, nlohmann::ordered_json>>& others,
                    const std::set<std::string>& identity_fields);

}  // namespace telvora::tools
