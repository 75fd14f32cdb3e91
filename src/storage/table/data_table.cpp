#include "storage/table/data_table.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "storage/blob_cache/blob_file_cache.h"
#include "storage/errors/engine_error.h"
#include "storage/index_cache/index_file_cache.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/locking/lock_map.h"
#include "storage/errors/storage_errors.h"
#include "storage/files/table_file_names.h"
#include "platform/last_error.h"
#include "platform/os_file.h"

namespace telvora::storage {
namespace {

bool FileExists(const TFileHandler& file) { return platform::OsFile::GetAttributes(file.file_name()).has_value(); }

}  // namespace

TDataTable::TDataTable() {
  data_.set_owner(this);
  index_.set_owner(this);
  blob_.set_owner(this);
}

TDataTable::~TDataTable() {
  try {
    CloseFiles();
  } catch (...) {
    // A destructor cannot report; the files are closed either way.
  }
}

void TDataTable::Raise(std::uint16_t code) const { RaiseTableError(code, table_name_); }

bool TDataTable::HasBlobFile() const { return data_.BlobFieldCount() > 0 && blob_.is_open(); }

bool TDataTable::ShortReadAllowed() const { return has_written_ && (exclusive_ || table_locked_); }

bool TDataTable::PrimaryIndexUnavailable() const { return index_.PrimaryIndexUnavailable(); }

// --- Files ---

void TDataTable::ConfigureFiles() {
  const TableFileNames names = MakeTableFileNames(directory_, table_name_);
  const auto configure = [this](TFileHandler& file, const std::string& name) {
    file.set_file_name(name);
    file.set_error_name(table_name_);
    file.set_in_memory(in_memory_);
    file.set_exclusive(exclusive_);
    file.set_temporary(temporary_);
  };
  configure(data_, names.data);
  configure(index_, names.index);
  configure(blob_, names.blob);
  data_.set_table_name(table_name_);
  index_.set_table_name(table_name_);
  blob_.set_table_name(table_name_);
  // In-memory tables do not outlive their program; no journal for them
  // (a journal without a path never exists and is never begun).
  if (in_memory_) {
    journal_.set_path("", table_name_);
    return;
  }
  journal_.set_path(JournalFileName(names.data), table_name_);
  journal_.set_durable(settings_->ForceBufferFlush);
  const auto guard = [this](TFileHandler& file, TJournaledFile which) {
    journal_.Attach(which, &file);
    file.set_before_write(
        [this, which](std::uint64_t offset, std::size_t length) { journal_.BeforeWrite(which, offset, length); });
  };
  guard(data_, TJournaledFile::kData);
  guard(index_, TJournaledFile::kIndex);
  guard(blob_, TJournaledFile::kBlob);
}

void TDataTable::RereadHeaders() {
  data_.RereadHeader();
  index_.RereadHeader();
  if (HasBlobFile()) blob_.RereadHeader();
}

TDataTable::PlainFilesOpen::PlainFilesOpen(TDataTable& t, bool data_file_required) : table(t) {
  try {
    if (data_file_required || FileExists(table.data_)) table.data_.TFileHandler::Open();
    if (FileExists(table.index_)) table.index_.TFileHandler::Open();
    if (FileExists(table.blob_)) table.blob_.TFileHandler::Open();
  } catch (...) {
    Close();
    throw;
  }
}

TDataTable::PlainFilesOpen::~PlainFilesOpen() { Close(); }

void TDataTable::PlainFilesOpen::Close() {
  table.blob_.TFileHandler::Close();
  table.index_.TFileHandler::Close();
  table.data_.TFileHandler::Close();
}

void TDataTable::RecoverBeforeOpening() {
  if (!journal_.Exists()) return;
  std::array<bool, kJournaledFileCount> absent{};
  {
    const PlainFilesOpen open(*this, true);
    const auto writable = [](const TFileHandler& file) {
      return !file.is_open() || !(file.read_only() || file.read_only_attribute());
    };
    if (!writable(data_) || !writable(index_) || !writable(blob_)) {
      platform::SetLastSystemError(platform::kErrorAccessDenied);
      Raise(VORA_OSEACCES);
    }
    // The write lock, taken as WriteLock takes it; an exclusive opener has
    // the files to itself already.
    bool took_semaphore = false, took_index = false, took_blob = false;
    const auto release = [&] {
      if (took_blob) blob_.UnlockRange(kBlobWriteLockOffset, kBlobWriteLockLength);
      if (took_index) index_.UnlockRange(kIndexWriteLockOffset, kIndexWriteLockLength);
      if (took_semaphore) data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
    };
    if (!exclusive_) {
      bool ok = took_semaphore = LockWithFixedWait(data_, kDataSemaphoreOffset, kDataSemaphoreLength);
      if (ok && index_.is_open()) ok = took_index = LockWithFixedWait(index_, kIndexWriteLockOffset, kIndexWriteLockLength);
      if (ok && blob_.is_open()) ok = took_blob = LockWithFixedWait(blob_, kBlobWriteLockOffset, kBlobWriteLockLength);
      if (!ok) {
        release();
        Raise(VORA_LOCKTIMEOUT);
      }
    }
    try {
      // Another opener may have rolled it back while we waited for the lock.
      if (journal_.Exists()) absent = journal_.Rollback();
    } catch (...) {
      release();
      throw;
    }
    release();
  }
  // The change that died was the table's creation: no table, as before;
  // or it replaced one and added a file the old table did not have.
  if (absent[static_cast<std::size_t>(TJournaledFile::kData)]) {
    RemoveFiles();
    return;
  }
  if (absent[static_cast<std::size_t>(TJournaledFile::kIndex)]) platform::OsFile::Delete(index_.file_name());
  if (absent[static_cast<std::size_t>(TJournaledFile::kBlob)]) platform::OsFile::Delete(blob_.file_name());
}

void TDataTable::JournalFilesBeingReplaced() {
  // Opened before the journal begins, so that it records the lengths of all
  // the files there are.
  const PlainFilesOpen open(*this, false);
  // As a truncate to nothing would: every page of every file.
  journal_.BeforeWrite(TJournaledFile::kData, 0, 0);
  journal_.BeforeWrite(TJournaledFile::kIndex, 0, 0);
  journal_.BeforeWrite(TJournaledFile::kBlob, 0, 0);
}

void TDataTable::RemoveFiles() {
  platform::OsFile::Delete(blob_.file_name());
  platform::OsFile::Delete(index_.file_name());
  platform::OsFile::Delete(data_.file_name());
}

void TDataTable::RollBackHotJournal() {
  if (read_only_) {
    platform::SetLastSystemError(platform::kErrorAccessDenied);
    Raise(VORA_OSEACCES);
  }
  AbandonChanges();
}

void TDataTable::RollBackJournal() {
  if (journal_.Rollback()[static_cast<std::size_t>(TJournaledFile::kData)]) creation_abandoned_ = true;
}

void TDataTable::CommitJournal() {
  try {
    journal_.Commit();
  } catch (...) {
    try {
      AbandonChanges();
    } catch (...) {
      // The commit's failure is the one to report.
    }
    throw;
  }
}

void TDataTable::AbandonChanges() {
  change_in_progress_ = false;
  std::exception_ptr failure;
  try {
    RollBackJournal();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    DropCaches();
    data_.TrimCache();
    index_.TrimPages();
    blob_.TrimBlocks();
    if (!failure) RereadHeaders();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::ReleaseJournal(bool commit) {
  if (journal_holds_ > 0) --journal_holds_;
  if (journal_holds_ > 0) return;
  if (!commit) {
    AbandonChanges();
    return;
  }
  Flush();
  CommitJournal();
}

void TDataTable::AttachCaches() {
  std::string temporary_directory = temporary_directory_;
  if (temporary_directory.empty()) {
    std::error_code ignored;
    temporary_directory = std::filesystem::temp_directory_path(ignored).string();
  }
  index_.AttachPages(static_cast<int>(settings_->DataBufferBytes), temporary_directory);
  if (blob_.is_open()) {
    blob_.AttachBlocks(settings_->BlobBufferBytes, settings_->BlobBufferCount,
                       [this] { return data_.MutableHeader().NextBlobKey(); });
  }
}

void TDataTable::CloseAllFiles() {
  index_.Close();
  blob_.Close();
  data_.Close();
}

void TDataTable::OpenFiles() {
  if (open_) return;
  ConfigureFiles();
  RecoverBeforeOpening();
  try {
    data_.Open();
    index_.set_encrypted(data_.Encrypted());
    try {
      index_.Open();
    } catch (const EVoraEngineError& e) {
      if (e.EngineCode != VORA_OSENOENT) throw;
      // A lost index file is replaced by an empty one. Its primary index is
      // marked unavailable at once: a file left with an empty primary index
      // and the flag clear would fail every later check, should this
      // program end before the record-id index is rebuilt.
      index_.CreateNewFile();
      index_.SetPrimaryIndexUnavailable(true);
      index_.WriteHeader(false);
      CommitJournal();
      index_.Close();
      index_.Open();
      index_rebuilt_ = true;
    }
    if (!index_rebuilt_ && RecordIdIndexOwed()) index_rebuilt_ = true;
    if (data_.BlobFieldCount() > 0) {
      blob_.set_encrypted(data_.Encrypted());
      blob_.set_block_size(data_.BlobBlockSize());
      blob_.Open();
    }
    AttachCaches();
  } catch (...) {
    CloseAllFiles();
    index_rebuilt_ = false;
    throw;
  }
  read_only_attribute_ = data_.read_only_attribute() || index_.read_only_attribute() ||
                         (blob_.is_open() && blob_.read_only_attribute());
  read_only_ = read_only_attribute_ || data_.read_only() || index_.read_only() ||
               (blob_.is_open() && blob_.read_only());
  has_written_ = false;
  text_index_order_checked_ = false;
  open_ = true;
}

void TDataTable::CloseFiles(bool discard_caches) {
  if (!open_) return;
  std::exception_ptr failure;
  try {
    if (exclusive_ && !read_only_) {
      if (discard_caches) {
        DropCaches();
      } else {
        Flush({.trim = true});
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (journal_.active()) {
    // Half a change must not stay in the files: what the flush could not
    // finish is taken back (or, failing that, left to the next opener).
    try {
      RollBackJournal();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  change_in_progress_ = false;
  journal_holds_ = 0;
  ReleaseAllLocks();
  CloseAllFiles();
  if (creation_abandoned_) {
    creation_abandoned_ = false;
    RemoveFiles();
  }
  index_rebuilt_ = false;
  has_written_ = false;
  text_index_order_checked_ = false;
  in_transaction_ = false;
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::CreateFiles(const TDataFileCreation& creation, std::vector<TFieldDescriptor> descriptors,
                             const TIndexDescriptor& primary, std::span<const TIndexDescriptor> secondary) {
  if (open_) CloseFiles();
  if (secondary.size() > static_cast<std::size_t>(kMaxSecondaryIndexes)) Raise(VORA_INDEXLIMIT);
  // Created files are held exclusively by their creator.
  exclusive_ = true;
  ConfigureFiles();
  // A journal recording the files as absent makes the creation all or
  // nothing: should this program die before the end, the next opener
  // removes the files again. A table made over the files of another keeps
  // those whole in the journal first, so that it is the old table that
  // comes back.
  const bool creating = !in_memory_ && !FileExists(data_) && !FileExists(index_) && !FileExists(blob_);
  const bool replacing = !in_memory_ && !creating;
  try {
    if (creating) journal_.BeginCreation();
    if (replacing) JournalFilesBeingReplaced();
    data_.Create(creation, std::move(descriptors));
    index_.set_encrypted(creation.encrypted);
    index_.Create();
    TIndexFileHeader& header = index_.MutableHeader();
    if (primary.KeyFieldCount() == 0) {
      // Without key fields the primary index has no order to offer.
      header.SetPrimaryIndexUnavailable(true);
    } else {
      TIndexDescriptor descriptor = primary;
      descriptor.SetName("");
      descriptor.SetUnique(true);
      header.SetDescriptor(kPrimaryIndexSlot, descriptor);
    }
    for (std::size_t i = 0; i < secondary.size(); ++i) {
      header.SetDescriptor(static_cast<int>(i + 1), secondary[i]);
    }
    header.SetSecondaryIndexCount(static_cast<std::uint8_t>(secondary.size()));
    if (data_.BlobFieldCount() > 0) {
      blob_.set_encrypted(creation.encrypted);
      blob_.set_block_size(data_.BlobBlockSize());
      blob_.Create();
    }
    AttachCaches();
    read_only_ = read_only_attribute_ = false;
    open_ = true;
    Flush({.force_data_header = true, .force_blob_header = true, .force_index_header = true});
  } catch (...) {
    CloseAllFiles();
    open_ = false;
    if (creating) {
      // Nothing of a table that failed to be made stays behind.
      RemoveFiles();
      journal_.Discard();
    } else if (replacing && journal_.active()) {
      try {
        RecoverBeforeOpening();
      } catch (...) {
        // The journal stays; the next opener gives the old table back.
      }
    }
    throw;
  }
}

// A lost index file recreated while its table could not be rebuilt (it was
// read-only then) lacks the record-id entries: every record slot has one, so
// an empty record-id index beside record slots means the rebuild is still
// owed. Without this the next writable opener would take the empty index
// for a complete one, and count and reuse slots wrongly.
bool TDataTable::RecordIdIndexOwed() {
  return index_.PrimaryIndexUnavailable() && index_.Header().Descriptor(kRecordIdIndexSlot).RootPage() == 0 &&
         data_.PhysicalRecordCount() > 0;
}

void TDataTable::CheckHeaders(const LocaleInstalledTest& locale_installed) {
  CheckDataFile(data_.Header(), data_.MutableDescriptors(), data_.FileSize(), locale_installed, table_name_);
  if (!index_rebuilt_) CheckIndexFile(index_.Header(), data_.Descriptors(), table_name_);
  if (data_.BlobFieldCount() > 0) CheckBlobFile(blob_.Header(), table_name_);
}

// --- Indexes ---

TIndexKeyDefinition TDataTable::IndexKey(int slot) const {
  const TIndexDescriptor descriptor = index_.Header().Descriptor(slot);
  if (slot == kRecordIdIndexSlot || slot == kTextIndexSlot) {
    // The reserved indexes have no key fields: their keys are built by
    // RecordIdIndexKey and TextIndexKey.
    TIndexKeyDefinition definition;
    definition.slot = slot;
    definition.unique = descriptor.Unique();
    definition.key_length = static_cast<std::size_t>(descriptor.KeyLength());
    return definition;
  }
  return DefineIndexKey(descriptor, slot, data_.Descriptors(), data_.LanguageId() == 0,
                        index_.PrimaryIndexUnavailable(), table_name_);
}

TIndexKeyOrder TDataTable::KeyOrder(const TIndexKeyDefinition& definition) const {
  // The record-slot index runs by record id under every locale; the text
  // index's words, like every string key, follow the locale.
  if (key_order_ && definition.slot != kRecordIdIndexSlot) return key_order_(definition);
  TIndexKeyOrder order;
  order.compare = [](const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    const int c = std::memcmp(a, b, length);
    return (c > 0) - (c < 0);
  };
  return order;
}

TIndexCache& TDataTable::OpenIndex(int slot) {
  TIndexFileCache* pages = index_.pages();
  if (pages == nullptr) Raise(VORA_INDEXCORRUPT);
  const TIndexDescriptor descriptor = index_.Header().Descriptor(slot);
  return pages->OpenIndex(slot, TPageFormat::Of(slot, descriptor), descriptor.Temporary());
}

TIndexTree TDataTable::IndexTree(int slot) {
  const TIndexKeyDefinition definition = IndexKey(slot);
  TIndexCache& cache = OpenIndex(slot);
  return TIndexTree(cache, KeyOrder(definition).compare, index_.Header().Descriptor(slot).Name());
}

// --- Record locks ---

bool TDataTable::LockRecord(std::int32_t n) {
  if (exclusive_ || read_only_attribute_) return false;
  if (n < 1) Raise(VORA_RECLOCKFAILED);
  if (table_locked_ && held_records_.contains(n)) return false;
  const auto offset = RecordLockOffset(static_cast<std::uint32_t>(n));
  const bool strict = settings_->StrictChangeDetection;
  // Under strict change detection the operation asking for the lock holds
  // the shared lock already and trusts its caches because of it. A failed
  // attempt gives that lock up, so that the record's holder can post, and
  // then it must be taken back (noting any change) before the next attempt:
  // otherwise the caller would compare the record it read with caches that
  // missed the holder's post, and edit over it.
  const bool keep_shared = strict && shared_lock_held_;
  bool changed = false;
  if (!strict) changed = SharedLock();
  last_record_lock_attempts_ = 0;
  for (std::uint32_t retries = 0;; ++retries) {
    ++last_record_lock_attempts_;
    if (data_.LockRange(offset, kRecordLockLength)) {
      held_records_.insert(n);
      deferred_unlocks_.erase(n);
      return changed;
    }
    SharedUnlock();
    if (retries >= settings_->LockRetryCount) Raise(VORA_RECLOCKFAILED);
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_->LockWaitTime));
    if (keep_shared) {
      changed = SharedLock() || changed;
    } else if (!strict && !changed) {
      changed = SharedLock();
    }
  }
}

void TDataTable::UnlockRecord(std::int32_t n) {
  // Such a table took no lock to give back.
  if (exclusive_ || read_only_attribute_) return;
  if (table_locked_) {
    deferred_unlocks_.insert(n);
    return;
  }
  if (!held_records_.contains(n) ||
      !data_.UnlockRange(RecordLockOffset(static_cast<std::uint32_t>(n)), kRecordLockLength)) {
    Raise(VORA_UNLOCKFAILED);
  }
  held_records_.erase(n);
}

// --- Shared and write locks ---

bool TDataTable::SharedLock() {
  if (exclusive_ || read_only_attribute_ || table_locked_ || shared_lock_held_ || write_lock_held_) return false;
  const auto index_number = TakeRandomSharedLock(index_, kIndexSharedLockBase);
  if (!index_number) Raise(VORA_LOCKTIMEOUT);
  if (HasBlobFile()) {
    const auto blob_number = TakeRandomSharedLock(blob_, kBlobSharedLockBase);
    if (!blob_number) {
      ReleaseSharedLock(index_, kIndexSharedLockBase, *index_number);
      Raise(VORA_LOCKTIMEOUT);
    }
    blob_shared_number_ = *blob_number;
  }
  index_shared_number_ = *index_number;
  shared_lock_held_ = true;
  if (journal_.Exists() && SemaphoreFree()) {
    // No writer holds the table: the journal's writer died (a hot
    // journal). Rolled back under the write lock, then the shared lock is
    // taken anew. (A journal whose writer holds the semaphore is its live
    // transaction's: not ours to touch.)
    ReleaseSharedBytes();
    WriteLock();
    WriteUnlock();
    SharedLock();
    return true;
  }
  try {
    return DetectChanges();
  } catch (...) {
    ReleaseSharedBytes();
    throw;
  }
}

bool TDataTable::ReleaseSharedBytes() {
  shared_lock_held_ = false;
  bool ok = ReleaseSharedLock(index_, kIndexSharedLockBase, index_shared_number_);
  if (blob_shared_number_ != 0) {
    ok = (blob_.is_open() && ReleaseSharedLock(blob_, kBlobSharedLockBase, blob_shared_number_)) && ok;
  }
  index_shared_number_ = blob_shared_number_ = 0;
  return ok;
}

void TDataTable::SharedUnlock() {
  if (!shared_lock_held_) return;
  if (!ReleaseSharedBytes()) Raise(VORA_UNLOCKFAILED);
}

bool TDataTable::WriteLock() {
  if (exclusive_ || read_only_attribute_ || write_lock_held_) return false;
  // Our own shared byte lies inside the index write range and would keep
  // the write lock away from ourselves.
  if (shared_lock_held_) SharedUnlock();
  const bool take_semaphore = !table_locked_;
  if (take_semaphore && !LockWithFixedWait(data_, kDataSemaphoreOffset, kDataSemaphoreLength)) {
    Raise(VORA_LOCKTIMEOUT);
  }
  if (!LockWithFixedWait(index_, kIndexWriteLockOffset, kIndexWriteLockLength)) {
    if (take_semaphore) data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
    Raise(VORA_LOCKTIMEOUT);
  }
  const bool take_blob = HasBlobFile();
  if (take_blob && !LockWithFixedWait(blob_, kBlobWriteLockOffset, kBlobWriteLockLength)) {
    index_.UnlockRange(kIndexWriteLockOffset, kIndexWriteLockLength);
    if (take_semaphore) data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
    Raise(VORA_LOCKTIMEOUT);
  }
  write_lock_held_ = true;
  write_took_semaphore_ = take_semaphore;
  write_took_blob_ = take_blob;
  try {
    if (!journal_.active()) {
      if (journal_.Exists()) {
        RollBackHotJournal();
        return true;
      }
      // No one else makes a journal while we hold the write lock.
      journal_.NoteAbsentUnderLock();
    }
    if (table_locked_) return false;
    return DetectChanges();
  } catch (...) {
    ReleaseWriteRanges();
    throw;
  }
}

bool TDataTable::ReleaseWriteRanges() {
  write_lock_held_ = false;
  journal_.ForgetAbsence();
  bool ok = true;
  if (write_took_blob_) ok = (blob_.is_open() && blob_.UnlockRange(kBlobWriteLockOffset, kBlobWriteLockLength)) && ok;
  ok = index_.UnlockRange(kIndexWriteLockOffset, kIndexWriteLockLength) && ok;
  if (write_took_semaphore_) ok = data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength) && ok;
  write_took_blob_ = write_took_semaphore_ = false;
  return ok;
}

void TDataTable::WriteUnlock() {
  if (!write_lock_held_) return;
  // A journal still open here belongs to a change that did not finish: it
  // must not outlive the lock that keeps others from reading half of it.
  std::exception_ptr failure;
  if (journal_.active() && journal_holds_ == 0) {
    try {
      AbandonChanges();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!ReleaseWriteRanges()) Raise(VORA_LOCKTIMEOUT);
  if (failure) std::rethrow_exception(failure);
}

// --- Table lock ---

bool TDataTable::LockTable() {
  if (table_locked_ || read_only_attribute_) return false;
  if (!exclusive_) {
    if (write_lock_held_ && write_took_semaphore_) {
      // The write lock already holds the semaphore; the table lock keeps it.
      write_took_semaphore_ = false;
    } else if (!LockWithFixedWait(data_, kDataSemaphoreOffset, kDataSemaphoreLength)) {
      Raise(VORA_LOCKTIMEOUT);
    }
  }
  table_locked_ = true;
  if (exclusive_) return false;
  if (!journal_.active() && journal_.Exists()) {
    try {
      WriteLock();
      WriteUnlock();
    } catch (...) {
      UnlockTable();
      throw;
    }
    return true;
  }
  return DetectChanges();
}

void TDataTable::UnlockTable() {
  if (!table_locked_) return;
  table_locked_ = false;
  bool ok = true;
  if (!exclusive_) ok = data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
  // Unlocks asked for while the table was locked take effect now; a record
  // this table does not hold has nothing to give back.
  bool records_ok = true;
  for (const std::int32_t n : deferred_unlocks_) {
    if (!held_records_.contains(n)) continue;
    records_ok = data_.UnlockRange(RecordLockOffset(static_cast<std::uint32_t>(n)), kRecordLockLength) && records_ok;
    held_records_.erase(n);
  }
  deferred_unlocks_.clear();
  if (!ok) Raise(VORA_LOCKTIMEOUT);
  if (!records_ok) Raise(VORA_UNLOCKFAILED);
}

bool TDataTable::SemaphoreFree() {
  if (!data_.LockRange(kDataSemaphoreOffset, kDataSemaphoreLength)) return false;
  data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
  return true;
}

void TDataTable::ReleaseAllLocks() {
  if (data_.is_open()) {
    for (const std::int32_t n : held_records_) {
      data_.UnlockRange(RecordLockOffset(static_cast<std::uint32_t>(n)), kRecordLockLength);
    }
  }
  held_records_.clear();
  cursor_locked_records_.clear();
  deferred_unlocks_.clear();
  if (shared_lock_held_ && index_.is_open()) ReleaseSharedBytes();
  if (write_lock_held_ && index_.is_open()) ReleaseWriteRanges();
  if (table_locked_ && !exclusive_ && data_.is_open()) data_.UnlockRange(kDataSemaphoreOffset, kDataSemaphoreLength);
  shared_lock_held_ = write_lock_held_ = table_locked_ = false;
  journal_.ForgetAbsence();
}

// --- Change detection ---

bool TDataTable::DetectChanges() {
  bool changed = false;
  if (index_.RereadHeaderIfChanged()) {
    index_.DropPermanentPages();
    data_.RereadHeader();
    data_.DropCache();
    changed = true;
  } else if (data_.RereadHeaderIfChanged()) {
    data_.DropCache();
    changed = true;
  }
  // Checked whatever the other two showed: blocks cached from before
  // another writer's change must not outlive it.
  if (HasBlobFile() && blob_.RereadHeaderIfChanged()) {
    blob_.DropBlocks();
    changed = true;
  }
  return changed;
}

// --- Flush ---

void TDataTable::Flush(const TTableFlushOptions& options) {
  if (read_only_) return;
  if (in_transaction_) {
    if (options.force_data_header) data_.MarkModified();
    if (options.force_index_header) index_.MarkModified();
    if (options.force_blob_header && HasBlobFile()) blob_.MarkModified();
    return;
  }
  // A durable journal syncs every file written before it commits: syncing
  // here as well would only sync twice.
  const bool durable_journal = journal_.enabled() && journal_.durable();
  const bool force_os = (options.force_os_flush || settings_->ForceBufferFlush) && !durable_journal;
  if (journal_.enabled()) JournalPendingWrites(options);

  bool wrote = data_.WriteModifiedRecords();
  wrote = data_.WriteHeader(options.force_data_header) || wrote;
  wrote = data_.WriteDescriptors() || wrote;
  if (wrote && force_os) data_.Flush();
  if (options.trim) data_.TrimCache();

  wrote = index_.WriteModifiedPages();
  wrote = index_.WriteHeader(options.force_index_header) || wrote;
  if (wrote && force_os) index_.Flush();
  if (options.trim) index_.TrimPages();

  if (HasBlobFile()) {
    wrote = blob_.WriteModifiedBlocks();
    wrote = blob_.WriteHeader(options.force_blob_header) || wrote;
    if (wrote && force_os) blob_.Flush();
    if (options.trim) blob_.TrimBlocks();
  }
  // Everything modified is in the files now: the change is complete.
  if (journal_holds_ == 0 && journal_.active()) CommitJournal();
}

void TDataTable::JournalPendingWrites(const TTableFlushOptions& options) {
  // Every region this flush will overwrite goes to the journal first, in
  // one write, and the journal is synced once (when durable), instead of a
  // write and a sync before each write of the table's files.
  const auto save = [this](TJournaledFile file) {
    return [this, file](std::uint64_t offset, std::size_t length) { journal_.Save(file, offset, length); };
  };
  data_.ForEachPendingWrite(options.force_data_header, save(TJournaledFile::kData));
  index_.ForEachPendingWrite(options.force_index_header, save(TJournaledFile::kIndex));
  if (HasBlobFile()) blob_.ForEachPendingWrite(options.force_blob_header, save(TJournaledFile::kBlob));
  journal_.SyncSaved();
}

void TDataTable::FlushModification(const TTableFlushOptions& options) {
  if (!exclusive_ || read_only_ || in_transaction_) {
    Flush(options);
    return;
  }
  if (options.force_data_header) data_.MarkModified();
  if (options.force_index_header) index_.MarkModified();
  if (options.force_blob_header && HasBlobFile()) blob_.MarkModified();
}

void TDataTable::DropCaches() {
  data_.DropCache();
  index_.DropPermanentPages();
  blob_.DropBlocks();
}

// --- Transactions ---

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  if (exclusive_) Flush();
  index_.WriteTemporaryPages();
  in_transaction_ = true;
  try {
    LockTable();
  } catch (...) {
    in_transaction_ = false;
    throw;
  }
}

void TDataTable::Commit(bool force_flush) {
  if (!in_transaction_) return;
  try {
    PrepareCommit(force_flush);
  } catch (...) {
    AbortCommit();
    throw;
  }
  FinishCommit();
}

void TDataTable::PrepareCommit(bool force_flush) {
  in_transaction_ = false;
  WriteLock();
  HoldJournal();
  if (force_flush) journal_.set_durable(true);
  Flush({.trim = true, .force_os_flush = force_flush});
  index_.WriteTemporaryPages();
}

void TDataTable::FinishCommit() {
  std::exception_ptr failure;
  try {
    ReleaseJournal(true);
  } catch (...) {
    failure = std::current_exception();
  }
  journal_.set_durable(settings_->ForceBufferFlush);
  try {
    WriteUnlock();
    UnlockTable();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::AbortCommit() {
  in_transaction_ = false;
  journal_holds_ = 0;
  journal_.set_durable(settings_->ForceBufferFlush);
  try {
    AbandonChanges();
  } catch (...) {
    // The commit's own failure is the one to report.
  }
  try {
    WriteUnlock();
    UnlockTable();
  } catch (...) {
    // As above.
  }
}

void TDataTable::Rollback() {
  if (!in_transaction_) return;
  in_transaction_ = false;
  try {
    // Also the pages the transaction's caches had to give up to the files.
    AbandonChanges();
    index_.DropTemporaryPages();
  } catch (...) {
    // The table lock must not outlive the transaction.
    try {
      UnlockTable();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  UnlockTable();
}

}  // namespace telvora::storage
