#include "tools/record_merge.h"

namespace telvora::tools {
namespace {

bool IsEmpty(const nlohmann::ordered_json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

}  // namespace

MergePlan PlanMerge(const nlohmann::ordered_json& kept,
                    const std::vector<std::pair<std::int32_t, nlohmann::ordered_json>>& others,
                    const std::set<std::string>& identity_fields) {
  MergePlan plan;
  for (const auto& [field, kept_value] : kept.items()) {
    if (identity_fields.count(field) > 0) continue;
    nlohmann::ordered_json result = kept_value;
    for (const auto& [recno, other] : others) {
      const auto it = other.find(field);
      if (it == other.end() || IsEmpty(*it)) continue;
      if (IsEmpty(result)) {
        result = *it;
        plan.fill[field] = *it;
      } else if (*it != result) {
        plan.conflicts.push_back({recno, field, *it, result});
      }
    }
  }
  return plan;
}

}  // namespace telvora::tools
