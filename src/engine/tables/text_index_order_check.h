#pragma once
// The text index of a table with a locale runs in the locale's order; builds
// before that kept it in byte order, and a table they wrote still holds
// such an index. Searched or changed with the locale's comparison, an index
// in another order gives wrong answers and takes new entries in wrong
// places without a word. So, once per opening of the table and before the
// engine first reads or changes the text index, its entries are walked and
// compared in turn: out of order is VORA_INDEXCORRUPT, the index-corrupt error that
// sends the user to repair, which rebuilds the index in the locale's order.
// Under the byte order (language 0) every build kept the same order and
// nothing is walked.
//
// ETableChanged from a page read passes through to the caller. The
// table's thread.

#include "storage/table/data_table.h"

namespace telvora::engine {

void CheckTextIndexOrder(storage::TDataTable& table);

}  // namespace telvora::engine
