#pragma once
// telvora-db delete TABLE --recno N and
// telvora-db update TABLE --recno N --set JSON: one record, found by its
// slot number, deleted or changed through the table component as the phone
// book changes it (edit with the record lock, post, delete), so that every
// check applies as it does for insert: a table that can only be read
// ("Cannot modify a read-only dataset"), required, minimum and maximum
// (the engine's codes), key violations, a record another program holds
// locked.

#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dataset/vora_table.h"
#include "tools/db_tool.h"

namespace telvora::tools {

// "record N is not an active record of the table".
std::runtime_error NotAnActiveRecord(std::int32_t recno);
// The record in slot `recno` becomes the table's current one; an error
// ("record N is not an active record of the table") when the slot holds
// none. REQUIRES (all three): the table is open (ComponentTable) and
// browsing.
void GotoSlot(dataset::TVoraTable& table, std::int32_t recno);
void DeleteRecordAt(dataset::TVoraTable& table, std::int32_t recno);
// `values` maps field names to new values (record_json.h); the other
// fields keep theirs.
void UpdateRecordAt(dataset::TVoraTable& table, std::int32_t recno, const nlohmann::json& values);

DbCommand DeleteCommand();
DbCommand UpdateCommand();

}  // namespace telvora::tools
