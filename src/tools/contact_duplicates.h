#pragma once
// Groups of contacts that are probably one person: records sharing a
// telephone number (phone_number_key.h) in any of their three number
// fields, Tel1 of one may match Mobile of another; or sharing a first and
// family name (persian_name_key.h). A record is in a group once however
// many of its numbers match.
//
// Groups come in a fixed order, so that two runs over one table print the
// same lines: number groups before name groups, each by their record
// numbers (ascending, compared in order), then by key.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/contact.h"

namespace telvora::tools {

// A contact and the slot number of its record.
struct NumberedContact {
  std::int32_t recno = 0;
  Contact contact;  // UTF-8
};

enum class DuplicateReason { kNumber, kName };

struct DuplicateGroup {
  DuplicateReason reason = DuplicateReason::kNumber;
  std::string key;                   // the normalised number or name
  std::vector<std::int32_t> recnos;  // ascending, two or more
};

// "number" or "name", as the duplicates command prints it.
const char* DuplicateReasonName(DuplicateReason reason);

// REQUIRES: IsKnownPhoneRegion(region); the contacts' text is well-formed
// UTF-8.
std::vector<DuplicateGroup> FindDuplicateContacts(const std::vector<NumberedContact>& contacts,
                                                  const std::string& region);

}  // namespace telvora::tools
