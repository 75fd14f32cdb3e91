#include "tools/contact_duplicates.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "tools/persian_name_key.h"
#include "tools/phone_number_key.h"

namespace telvora::tools {
namespace {

constexpr ContactField kNumberFields[] = {ContactField::kTel1, ContactField::kTel2, ContactField::kMobile};

using RecordsByKey = std::map<std::string, std::set<std::int32_t>>;

void AddGroups(DuplicateReason reason, const RecordsByKey& records_by_key, std::vector<DuplicateGroup>& groups) {
  for (const auto& [key, recnos] : records_by_key) {
    if (recnos.size() < 2) continue;
    groups.push_back({reason, key, std::vector<std::int32_t>(recnos.begin(), recnos.end())});
  }
}

}  // namespace

const char* DuplicateReasonName(DuplicateReason reason) {
  return reason == DuplicateReason::kNumber ? "number" : "name";
}

std::vector<DuplicateGroup> FindDuplicateContacts(const std::vector<NumberedContact>& contacts,
                                                  const std::string& region) {
  RecordsByKey by_number;
  RecordsByKey by_name;
  for (const NumberedContact& c : contacts) {
    for (ContactField field : kNumberFields) {
      const std::string key = PhoneNumberKey(c.contact[field], region);
      if (!key.empty()) by_number[key].insert(c.recno);
    }
    const std::string name = PersianNameKey(c.contact[ContactField::kName], c.contact[ContactField::kFamily]);
    if (!name.empty()) by_name[name].insert(c.recno);
  }
  std::vector<DuplicateGroup> groups;
  AddGroups(DuplicateReason::kNumber, by_number, groups);
  AddGroups(DuplicateReason::kName, by_name, groups);
  std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    return std::tie(a.reason, a.recnos, a.key) < std::tie(b.reason, b.recnos, b.key);
  });
  return groups;
}

}  // namespace telvora::tools
