#pragma once
// Rebuilding what a table's records determine: the record slots' deleted
// flags and record ids where they are broken, the deleted-record chain, the
// auto-increment counter, the active-record count and every index tree
// (primary, secondaries, the record-id index and the text index, whose
// words are cut from the records' text-indexed strings and memos as the
// editing code cuts them), built anew from the records into an index file
// that keeps only its header and the text index's parameters. Every tree
// is built in the table's key order, so a text index an earlier build kept
// in byte order under a locale comes back in the locale's order.
//
// What cannot be derived from the records is refused before anything
// changes: two active records with one key in a unique index, and a
// text-indexed memo whose BLOB value cannot be read. BLOB chains are left
// as they are.
//
// REQUIRES: the table is open exclusively and writable. One thread.

#include <string>
#include <vector>

#include "storage/table/data_table.h"

namespace telvora::tools {

// Rebuilds the table and writes it to its files. Returns one line per
// change made, in the order made.
std::vector<std::string> RebuildTable(storage::TDataTable& table);

}  // namespace telvora::tools
