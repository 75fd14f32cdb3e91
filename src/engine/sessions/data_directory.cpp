/*
 * Keeps the table objects of one database folder, each listed once with a count of the cursors
 * using it, and runs the folder's transaction across them. OpenTable finds or makes an entry and
 * opens its files; OpenTableForCursor adds the first user's header and password checks; CloseTable
 * lowers the count and closes and frees the table once no cursor uses it and no transaction holds
 * it. Commit and Rollback end the transaction on every table in it, then FreeUnusedTables drops
 * what nobody uses. CreateTable and DeleteTable work on the files and refuse a name whose entry is
 * in use or held by a transaction.
 */
#include "engine/sessions/data_directory.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/index_keys/index_key_order.h"
#include "engine/locale/locale_names.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/record_id_index_rebuild.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/files/file_list.h"
#include "storage/files/table_file_names.h"
#include "storage/index/index_file_header.h"

namespace telvora::engine {
namespace {

using storage::TDataTable;
using storage::TFileList;

// Puts the table name into the error's table field; being noreturn, it can end a branch with no
// else.
[[noreturn]] void Raise(std::uint16_t code, const std::string& table) {
  storage::RaiseEngineError(code, {.table = table});
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string database_name, std::string path)
    : session_(session), database_name_(std::move(database_name)), path_(std::move(path)) {}

TDataDirectory::~TDataDirectory() {
  // Rollback ends in FreeUnusedTables, which already closes and drops the tables only the
  // transaction held; close errors are swallowed.
  if (in_transaction_) {
    try {
      Rollback();
    } catch (...) {
      // A directory going away cannot report; the tables are closed below.
    }
  }
  // What is still listed is used by cursors; its files are closed here and the objects go with
  // tables_.
  for (Entry& e : tables_) {
    try {
      e.table->CloseFiles();
    } catch (...) {
    }
  }
}

// Matches by base file name and by the in-memory flag, so a disk table and an in-memory table of
// one name are two entries.
TDataDirectory::Entry* TDataDirectory::Find(const std::string& name, bool in_memory) {
  const std::string wanted = storage::TableFileBaseName(name);
  for (Entry& e : tables_) {
    if (e.table->in_memory() == in_memory &&
        TFileList::SameName(storage::TableFileBaseName(e.table->table_name()), wanted)) {
      return &e;
    }
  }
  return nullptr;
}

// Reuses the non-const search, which changes nothing.
const TDataDirectory::Entry* TDataDirectory::Find(const std::string& name, bool in_memory) const {
  return const_cast<TDataDirectory*>(this)->Find(name, in_memory);
}

// Matches by object identity, not by name.
TDataDirectory::Entry* TDataDirectory::FindEntry(const TDataTable& table) {
  for (Entry& e : tables_) {
    if (e.table.get() == &table) return &e;
  }
  return nullptr;
}

int TDataDirectory::UsersOf(const TDataTable& table) const {
  for (const Entry& e : tables_) {
    if (e.table.get() == &table) return e.users;
  }
  return 0;
}

void TDataDirectory::PrepareTable(TDataTable& table, const std::string& name, const TTableOpenFlags& flags) const {
  table.set_directory(path_);
  table.set_table_name(name);
  table.set_exclusive(flags.exclusive);
  table.set_in_memory(flags.in_memory);
  table.set_temporary(flags.temporary);
  table.set_settings(session_.TableSettings());
  table.set_temporary_directory(session_.TemporaryFolder());
  table.set_key_order(MakeTableKeyOrder(table));
}

TDataTable& TDataDirectory::OpenTable(const std::string& name, const TTableOpenFlags& flags) {
  if (Entry* e = Find(name, flags.in_memory)) {
    // The files of such an entry are open already, so the object is shared as it is.
    if (e->users > 0 || e->table->in_transaction()) {
      // A table held only by a transaction is taken back as it is.
      if (e->users > 0 && (e->table->exclusive() || flags.exclusive)) Raise(storage::VORA_OSEACCES, name);
      ++e->users;
      return *e->table;
    }
    // An entry with no user and no transaction is set up afresh with the new flags before its
    // files open.
    PrepareTable(*e->table, name, flags);
    e->table->OpenFiles();
    // A table opened during the directory's transaction joins it.
    if (in_transaction_) e->table->StartTransaction();
    e->users = 1;
    return *e->table;
  }
  auto table = std::make_unique<TDataTable>();
  PrepareTable(*table, name, flags);
  table->OpenFiles();  // a failure leaves nothing behind: the object is freed
  if (in_transaction_) table->StartTransaction();
  // Listed only after OpenFiles succeeded; the returned reference stays valid as the vector grows,
  // since the entry owns the object through a pointer.
  tables_.push_back(Entry{std::move(table), 1});
  return *tables_.back().table;
}

TDataTable& TDataDirectory::OpenTableForCursor(const std::string& name, const TTableOpenFlags& flags) {
  TDataTable& table = OpenTable(name, flags);
  try {
    // Only the first user checks, and not when the table is held by the transaction and has
    // already written.
    if (UsersOf(table) == 1 && !(table.in_transaction() && table.has_written())) {
      CheckFirstUser(table);
      RebuildRecordIdIndex(table);
    }
  } catch (...) {
    // Undoes this open: the count drops again and the files close unless a transaction holds the
    // table.
    CloseTable(table);
    throw;
  }
  return table;
}

void TDataDirectory::CheckFirstUser(TDataTable& table) {
  table.SharedLock();
  try {
    // LocaleInstalled is given as the test for the table's locale; the lock is released on both
    // paths.
    table.CheckHeaders(&LocaleInstalled);
  } catch (...) {
    table.SharedUnlock();
    throw;
  }
  table.SharedUnlock();

  const storage::TDataFileHeader& header = table.data_file().Header();
  if (!header.Encrypted()) return;
  const std::string password = header.Password();
  // Each password the callback offers is added to the session and tested again, so wrong ones are
  // kept too; an empty offer is ignored by AddPassword and simply asked again. The loop ends when
  // the header's password is known, or with VORA_NOTSUFFTABLERIGHTS when there is no callback or
  // it declines.
  while (!session_.HasPassword(password)) {
    std::string offered;
    const auto& ask = session_.GetPasswordCallback();
    if (!ask || !ask(table.table_name(), offered)) Raise(storage::VORA_NOTSUFFTABLERIGHTS, table.table_name());
    session_.AddPassword(offered);
  }
}

void TDataDirectory::CloseTable(TDataTable& table, bool discard) {
  Entry* e = FindEntry(table);
  // A table this directory does not list may be gone already: it is not
  // read, not even for its name.
  if (e == nullptr) Raise(storage::VORA_OSENOENT, "");
  // The count never goes below 0.
  if (e->users > 0) --e->users;
  // A table held by the transaction stays listed; FreeUnusedTables frees it when the transaction
  // ends.
  if (e->users > 0 || table.in_transaction()) return;
  try {
    // Discarding is honoured for temporary tables only.
    table.CloseFiles(discard && table.temporary());
  } catch (...) {
    // The entry goes even when closing fails, so no failed table stays listed.
    RemoveEntry(table);
    throw;
  }
  RemoveEntry(table);
}

// Erasing destroys the table object, so any reference to it is dead afterwards; CloseTable calls
// this last.
void TDataDirectory::RemoveEntry(const TDataTable& table) {
  tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                               [&](const Entry& e) { return e.table.get() == &table; }),
                tables_.end());
}

std::string TDataDirectory::DataFileName(const std::string& name) const {
  return storage::TableFileName(path_, name, storage::kDataFileExtension);
}

bool TDataDirectory::TableExists(const std::string& name, bool in_memory) const {
  if (Find(name, in_memory) != nullptr) return true;
  // A file system error counts as no file.
  if (in_memory) return TFileList::Instance().Contains(DataFileName(name), true);
  std::error_code ec;
  return std::filesystem::is_regular_file(DataFileName(name), ec);
}

namespace {

// The text index's key fields and parameters of a table just created.
void StoreTextIndex(TDataTable& table, const TTableDefinition& definition) {
  // Nothing is stored when the definition has neither key fields nor parameters.
  if (definition.text_index_fields.empty() && !definition.text_index_parameters) return;
  storage::TIndexFileHeader& header = table.index_file().MutableHeader();
  // The descriptor is a copy: it is changed and then written back into the header.
  storage::TIndexDescriptor text = header.Descriptor(storage::kTextIndexSlot);
  text.SetKeyFieldCount(static_cast<std::uint8_t>(definition.text_index_fields.size()));
  for (std::size_t i = 0; i < definition.text_index_fields.size(); ++i) {
    text.SetKeyFieldNumber(static_cast<int>(i), definition.text_index_fields[i]);
  }
  header.SetDescriptor(storage::kTextIndexSlot, text);
  if (definition.text_index_parameters) {
    storage::WriteTextIndexParameters(table.OpenIndex(storage::kTextIndexSlot), *definition.text_index_parameters);
  }
  // Forcing the index header gets the changed descriptor into the file.
  table.Flush({.force_index_header = true});
}

}  // namespace

void TDataDirectory::CreateTable(const std::string& name, const TTableDefinition& definition, bool in_memory,
                                 bool overwrite) {
  if (!overwrite && TableExists(name, in_memory)) Raise(storage::VORA_TABLEEXISTS, name);
  // Refused even with overwrite, since the object in use would be replaced beneath its cursors.
  if (const Entry* e = Find(name, in_memory); e != nullptr && (e->users > 0 || e->table->in_transaction())) {
    Raise(storage::VORA_OSEACCES, name);
  }
  // A listed but unused table object is dropped and made anew.
  if (const Entry* e = Find(name, in_memory)) RemoveEntry(*e->table);
  // The new table is never listed and is closed before return, so no cursor sees it half made.
  TDataTable table;
  PrepareTable(table, name, TTableOpenFlags{.exclusive = true, .in_memory = in_memory});
  // The files and the text index's parameters are one change: a table
  // half made is no table.
  table.HoldJournal();
  table.CreateFiles(definition.creation, definition.fields, definition.primary, definition.secondary);
  try {
    StoreTextIndex(table, definition);
    table.ReleaseJournal(true);
  } catch (...) {
    // Closing with discard drops what the failed step left.
    table.CloseFiles(true);
    throw;
  }
  table.CloseFiles();
}

void TDataDirectory::DeleteTable(const std::string& name, bool in_memory) {
  if (const Entry* e = Find(name, in_memory)) {
    if (e->users > 0 || e->table->in_transaction()) Raise(storage::VORA_OSEACCES, name);
    RemoveEntry(*e->table);
  }
  const storage::TableFileNames files = storage::MakeTableFileNames(path_, name);
  TFileList& list = TFileList::Instance();
  // Delete returns a negated error code; a missing data file is an error, a missing index or blob
  // file is not, so a table without a blob file deletes fine.
  const int data = list.Delete(files.data, in_memory);
  if (data < 0) Raise(static_cast<std::uint16_t>(-data), name);
  const int index = list.Delete(files.index, in_memory);
  if (index < 0 && -index != storage::VORA_OSENOENT) Raise(static_cast<std::uint16_t>(-index), name);
  const int blob = list.Delete(files.blob, in_memory);
  if (blob < 0 && -blob != storage::VORA_OSENOENT) Raise(static_cast<std::uint16_t>(-blob), name);
}

std::string TDataDirectory::MakeTemporaryTableName() const {
  const long thread_id = static_cast<long>(::gettid());
  // For thread id 1234567 the prefix is "12345" and the first candidate "123450" plus the data
  // file extension.
  const std::string prefix = std::to_string(thread_id < 0 ? -thread_id : thread_id).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string candidate = prefix + std::to_string(counter) + std::string(storage::kDataFileExtension);
    // A candidate must be free both on disk and in memory; the counter rises until one is.
    if (!TableExists(candidate, false) && !TableExists(candidate, true)) return candidate;
  }
}

void TDataDirectory::StartTransaction() {
  if (in_transaction_) return;
  try {
    for (Entry& e : tables_) e.table->StartTransaction();
  } catch (...) {
    // Tables already started are rolled back, so the directory stays out of a transaction after a
    // failure.
    for (Entry& e : tables_) {
      try {
        if (e.table->in_transaction()) e.table->Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  in_transaction_ = true;
}

void TDataDirectory::Commit(bool force_flush) {
  if (!in_transaction_) return;
  // Every table's write lock is taken and every table written before any
  // journal is committed: no other program sees half of the transaction,
  // and a failure anywhere takes back every table's changes. (A program
  // that dies while the journals are being committed leaves each table
  // whole on its own, some before and some after.)
  std::vector<TDataTable*> tables;
  for (Entry& e : tables_) {
    if (e.table->in_transaction()) tables.push_back(e.table.get());
  }
  std::exception_ptr failure;
  try {
    // Every table is prepared before any finishes; one failure aborts the commit on all gathered
    // tables, the unprepared ones included.
    for (TDataTable* table : tables) table->PrepareCommit(force_flush);
  } catch (...) {
    failure = std::current_exception();
    for (TDataTable* table : tables) table->AbortCommit();
  }
  if (!failure) {
    for (TDataTable* table : tables) {
      try {
        // Later tables still finish after a failure; the first failure is the one rethrown.
        table->FinishCommit();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  // The directory leaves its transaction either way, and the tables no
  // cursor uses any more are freed.
  in_transaction_ = false;
  FreeUnusedTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::Rollback() {
  EndTransaction([](TDataTable& table) { table.Rollback(); });
}

void TDataDirectory::EndTransaction(const std::function<void(TDataTable&)>& end_table) {
  if (!in_transaction_) return;
  // The directory leaves its transaction even when a table fails to end
  // it, and the tables no cursor uses any more are freed either way.
  struct ClearFlag {
    TDataDirectory* d;
    // Runs when the loop ends or end_table throws; a throw stops the loop, leaving the remaining
    // tables unended, and the flag is cleared before the exception leaves.
    ~ClearFlag() {
      d->in_transaction_ = false;
      d->FreeUnusedTables();
    }
  } clear{this};
  for (Entry& e : tables_) {
    if (e.table->in_transaction()) end_table(*e.table);
  }
}

void TDataDirectory::FreeUnusedTables() {
  for (auto it = tables_.begin(); it != tables_.end();) {
    // Close errors are swallowed and the entry dropped anyway; erase hands back the next entry.
    if (it->users == 0 && !it->table->in_transaction()) {
      try {
        it->table->CloseFiles();
      } catch (...) {
      }
      it = tables_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace telvora::engine
