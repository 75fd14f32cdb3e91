#include "tools/cursor_table.h"

#include "tools/write_durability.h"

namespace telvora::tools {

CursorTable::CursorTable(const TableArgument& table, bool natural_order, const std::string& password) {
  ApplyWriteDurability(session_);
  session_.AddPassword(password);
  directory_ = &session_.OpenDirectory("", table.folder);
  try {
    cursor_ = std::make_unique<engine::TDataCursor>(*directory_);
    cursor_->SetTableName(table.name);
    cursor_->SetOpenInNaturalOrder(natural_order);
    cursor_->OpenCursor();
  } catch (...) {
    cursor_.reset();
    session_.CloseDirectory(*directory_);
    throw;
  }
}

CursorTable::~CursorTable() {
  // The cursor closes (errors ignored) and releases its record lock.
  cursor_.reset();
  session_.CloseDirectory(*directory_);
}

void CreateTableAt(const TableArgument& table, const engine::TTableDescription& description, bool overwrite) {
  engine::TDataSession session;
  ApplyWriteDurability(session);
  engine::TDataDirectory& directory = session.OpenDirectory("", table.folder);
  try {
    engine::TDataCursor creator(directory);
    creator.SetTableName(table.name);
    creator.SetExclusive(true);
    creator.CreateTable(description, overwrite);
  } catch (...) {
    session.CloseDirectory(directory);
    throw;
  }
  session.CloseDirectory(directory);
}

}  // namespace telvora::tools
