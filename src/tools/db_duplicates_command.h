#pragma once
// telvora-db duplicates TABLE [--region CC]: groups of contacts that are
// probably one person (contact_duplicates.h), one JSON line per group:
// {"reason": "number" | "name", "key": the normalised value, "recnos": [N, ...]}.
// Reads the table; changes nothing.

#include "tools/db_tool.h"

namespace telvora::tools {

DbCommand DuplicatesCommand();

}  // namespace telvora::tools
