#pragma once
// telvora-db merge TABLE --keep N --from M [--from M ...]: the records M
// merged into record N (record_merge.h) and deleted, in one transaction of
// the table, so that a failure at any step leaves the files as they were.
// Prints one JSON line per value left out,
// {"conflict": field, "recno": M, "value": M's value, "kept": N's value},
// then the kept record as dump prints it.
//
// Wrong record numbers (not an active record, the kept one given as
// --from, one given twice) are refused before anything is written. The
// records are read and written under the transaction's table lock, so a
// value another program stores meanwhile is neither overwritten nor lost.

#include "tools/db_tool.h"

namespace telvora::tools {

DbCommand MergeCommand();

}  // namespace telvora::tools
