#pragma once
// How telvora-db reads a table's records (dump): an engine cursor on the
// TABLE argument, opened in a session and directory of its own and
// closed (record locks, directory and all) when the object goes. Every
// write through it takes the engine's locks and checks, so the commands
// behave like any other program sharing the table.
//
// Used by one thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/table_creation_checks.h"
#include "tools/table_argument.h"

namespace telvora::tools {

class CursorTable {
 public:
  // natural_order: open in the order of the record slots instead of the
  // primary index. `password` is offered when the table is encrypted.
  CursorTable(const TableArgument& table, bool natural_order, const std::string& password = {});
  ~CursorTable();
  CursorTable(const CursorTable&) = delete;
  CursorTable& operator=(const CursorTable&) = delete;

  engine::TDataCursor& cursor() { return *cursor_; }

 private:
  engine::TDataSession session_;
  engine::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<engine::TDataCursor> cursor_;
};

// Creates the table's files from the description through an exclusive
// cursor, every engine check applying; without overwrite an existing table
// is the engine's VORA_TABLEEXISTS.
void CreateTableAt(const TableArgument& table, const engine::TTableDescription& description, bool overwrite);

}  // namespace telvora::tools
