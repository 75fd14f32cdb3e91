#include "storage/table/table_journal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include <unistd.h>

#include "platform/last_error.h"
#include "storage/bytes/byte_image.h"
#include "storage/bytes/crc32.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/files/file_handler.h"

namespace telvora::storage {
namespace {

constexpr char kMagic[8] = {'T', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr std::size_t kNonceOffset = 8;
constexpr std::size_t kLengthsOffset = 16;
constexpr std::size_t kHeaderChecksumOffset = 40;
constexpr std::size_t kEntryHeaderSize = 16;
constexpr std::size_t kEntryChecksumSize = 4;

// Seeded once per process (opening the system's random source for every
// journal shows in the cost of a write); the process id is mixed in so that
// programs forked from one another draw different nonces.
std::uint64_t DrawNonce() {
  static std::mutex mutex;
  static std::mt19937_64 generator = [] {
    std::random_device device;
    return std::mt19937_64((std::uint64_t{device()} << 32) ^ device());
  }();
  std::lock_guard lock(mutex);
  return generator() ^ (static_cast<std::uint64_t>(::getpid()) << 40);
}

std::uint32_t EntryChecksum(std::uint64_t nonce, std::span<const std::uint8_t> entry_header,
                            std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 8> nonce_image{};
  StoreLittle<std::uint64_t>(nonce_image, 0, nonce);
  std::uint32_t crc = Crc32(nonce_image.data(), nonce_image.size());
  crc = Crc32(entry_header.data(), entry_header.size(), crc);
  return Crc32(bytes.data(), bytes.size(), crc);
}

// Regions are saved in granules of this size: whole pages of the index
// file, which is only ever written a page at a time, and smaller pieces of
// the data and BLOB files, whose writes (a record, a header, a block) are
// much smaller than a page and would otherwise copy, check and write a page
// each into the journal.
std::size_t Granule(TJournaledFile file) {
  return file == TJournaledFile::kIndex ? kJournalPageSize : kJournalSmallGranule;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct TTableJournal::Entry {
  TJournaledFile file;
  std::uint64_t offset;
  std::vector<std::uint8_t> bytes;
};

std::string JournalFileName(const std::string& data_file_name) {
  return data_file_name + std::string(kJournalSuffix);
}

TTableJournal::TTableJournal() = default;

TTableJournal::~TTableJournal() { journal_.Close(); }

void TTableJournal::set_path(const std::string& path, const std::string& table_name) {
  path_ = path;
  table_name_ = table_name;
}

void TTableJournal::Attach(TJournaledFile file, TFileHandler* handler) {
  files_[static_cast<std::size_t>(file)] = handler;
}

bool TTableJournal::Exists() const {
  return !path_.empty() && platform::OsFile::Exists(path_);
}

void TTableJournal::RaiseWrite() const { RaiseEngineError(VORA_WRITEERR, {.table = table_name_}); }

void TTableJournal::RaiseRead() const { RaiseEngineError(VORA_READERR, {.table = table_name_}); }

void TTableJournal::Begin(const std::array<std::uint64_t, kJournaledFileCount>& lengths) {
  // A journal file can only be left here by a program that died: whoever
  // took the lock before us rolled it back, or it is ours from a rollback
  // that failed. Either way its regions must go back first. (When the lock
  // we hold was taken after finding none, none can have appeared since.)
  const bool known_absent = absent_under_lock_;
  absent_under_lock_ = false;
  if (!known_absent && Exists()) Rollback();
  if (!journal_.Create(path_)) RaiseWrite();
  nonce_ = DrawNonce();
  std::array<std::uint8_t, kJournalHeaderSize> header{};
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  StoreLittle<std::uint64_t>(header, kNonceOffset, nonce_);
  for (std::size_t i = 0; i < kJournaledFileCount; ++i) {
    StoreLittle<std::uint64_t>(header, kLengthsOffset + 8 * i, lengths[i]);
  }
  StoreLittle<std::uint32_t>(header, kHeaderChecksumOffset, Crc32(header.data(), kHeaderChecksumOffset));
  header_ = header;
  old_lengths_ = lengths;
  for (auto& granules : saved_granules_) granules.clear();
  pending_.clear();
  pending_granules_.clear();
  page_read_.reset();
  written_ = {};
  journal_length_ = 0;
  if (!journal_.Write(0, header.data(), header.size())) {
    const std::uint32_t error = platform::GetLastSystemError();
    Forget();
    platform::OsFile::Delete(path_);
    platform::SetLastSystemError(error);
    RaiseWrite();
  }
  journal_length_ = header.size();
  // Synced, with the folder that now names it, before the first table
  // write: with the regions saved for it, in one sync.
  journal_synced_ = false;
  journal_name_synced_ = false;
}

void TTableJournal::BeginCreation() {
  Begin({kAbsentFile, kAbsentFile, kAbsentFile});
}

const std::uint8_t* TTableJournal::OldBytes(TJournaledFile file, std::uint64_t offset, std::size_t length) {
  // Small granules come in runs (the records a flush writes, in order): the
  // page around them is read once for the run. Nothing is written to the
  // table files before the pending entries are, so the page read stays the
  // old bytes until then (WritePending forgets it).
  const std::uint64_t page = offset / kJournalPageSize;
  const std::uint64_t page_start = page * kJournalPageSize;
  if (!page_read_ || page_read_->file != file || page_read_->page != page) {
    page_read_.reset();
    const std::size_t got =
        files_[static_cast<std::size_t>(file)]->ReadAt(page_start, page_bytes_.data(), page_bytes_.size(), true);
    page_read_ = PageRead{file, page, got};
  }
  // A page cut short by the file's end still holds every old byte asked for
  // (they were never cut off: cutting saves them first); anything else is
  // the read error reading just the region would have been.
  if (offset + length > page_start + page_read_->length) {
    page_read_.reset();
    platform::SetLastSystemError(platform::kErrorHandleEof);
    RaiseRead();
  }
  return page_bytes_.data() + (offset - page_start);
}

void TTableJournal::Queue(TJournaledFile file, std::uint64_t offset, std::size_t length) {
  const std::size_t at = pending_.size();
  pending_.resize(at + kEntryHeaderSize + length + kEntryChecksumSize);
  const std::span<std::uint8_t> entry = std::span(pending_).subspan(at);
  if (length == kJournalPageSize) {
    // A whole page: read straight into its place in the entry.
    files_[static_cast<std::size_t>(file)]->ReadAt(offset, entry.data() + kEntryHeaderSize, length);
  } else {
    std::memcpy(entry.data() + kEntryHeaderSize, OldBytes(file, offset, length), length);
  }
  // The new bytes are not cleared (uninitialized_bytes.h): every header
  // byte is written here, the padding after the file's number included.
  entry[0] = static_cast<std::uint8_t>(file);
  entry[1] = entry[2] = entry[3] = 0;
  StoreLittle<std::uint32_t>(entry, 4, static_cast<std::uint32_t>(length));
  StoreLittle<std::uint64_t>(entry, 8, offset);
  StoreLittle<std::uint32_t>(entry, kEntryHeaderSize + length,
                             EntryChecksum(nonce_, entry.first(kEntryHeaderSize), entry.subspan(kEntryHeaderSize, length)));
}

void TTableJournal::WritePending() {
  if (pending_.empty()) return;
  // One write for every entry queued: each is complete and checked on its
  // own, so a write cut short keeps the entries before the cut, and none of
  // the regions they save has been overwritten yet.
  if (!journal_.Write(journal_length_, pending_.data(), pending_.size())) {
    DropPending();
    RaiseWrite();
  }
  journal_length_ += pending_.size();
  journal_synced_ = false;
  pending_.clear();
  pending_granules_.clear();
  // The table's files may be written from now on.
  page_read_.reset();
}

void TTableJournal::DropPending() {
  // Not in the journal after all: to be saved again by the next attempt.
  for (const auto& [slot, granule] : pending_granules_) saved_granules_[slot][granule] = false;
  pending_.clear();
  pending_granules_.clear();
  page_read_.reset();
}

void TTableJournal::SyncSaved() {
  WritePending();
  if (!durable_ || journal_synced_) return;
  if (!journal_.Flush()) RaiseWrite();
  if (!journal_name_synced_ && !platform::OsFile::SyncFolder(FolderOf(path_))) RaiseWrite();
  journal_synced_ = true;
  journal_name_synced_ = true;
}

void TTableJournal::BeforeWrite(TJournaledFile file, std::uint64_t offset, std::size_t length) {
  Save(file, offset, length);
  SyncSaved();
}

void TTableJournal::Save(TJournaledFile file, std::uint64_t offset, std::size_t length) {
  if (restoring_) return;
  const auto slot = static_cast<std::size_t>(file);
  TFileHandler* handler = files_[slot];
  if (handler == nullptr) return;
  if (!active()) {
    std::array<std::uint64_t, kJournaledFileCount> lengths{};
    for (std::size_t i = 0; i < kJournaledFileCount; ++i) {
      lengths[i] = files_[i] != nullptr && files_[i]->is_open() ? files_[i]->FileSize() : kAbsentFile;
    }
    Begin(lengths);
  }
  written_[slot] = true;
  const std::uint64_t old_length = old_lengths_[slot];
  if (old_length == kAbsentFile) return;
  // A truncate cuts off everything from offset to the old end.
  const std::uint64_t end = length == 0 ? old_length : std::min(old_length, offset + length);
  if (offset >= end) return;
  const std::size_t granule_size = Granule(file);
  std::vector<bool>& saved = saved_granules_[slot];
  const std::uint64_t first = offset / granule_size;
  const std::uint64_t last = (end - 1) / granule_size;
  if (saved.size() <= last) saved.resize(static_cast<std::size_t>(last + 1), false);
  for (std::uint64_t granule = first; granule <= last; ++granule) {
    // Marked when queued, so that a region queued twice before the write
    // is saved once; unmarked again should the write not happen.
    if (saved[granule]) continue;
    const std::uint64_t start = granule * granule_size;
    const std::uint64_t stop = std::min<std::uint64_t>(start + granule_size, old_length);
    try {
      Queue(file, start, static_cast<std::size_t>(stop - start));
    } catch (...) {
      DropPending();
      throw;
    }
    saved[granule] = true;
    pending_granules_.emplace_back(slot, static_cast<std::size_t>(granule));
  }
}

void TTableJournal::Commit() {
  if (!active()) return;
  if (durable_) InvalidateDurably();
  journal_.Close();
  // Without durability the removal is the moment the change happens; a
  // journal that cannot be removed still says it never did, and must be
  // rolled back, by us or by the next program to take the lock. A durable
  // journal no longer checks out by now: left behind, it restores nothing.
  // No one else opens the journal while we hold the table's write lock (or
  // the table exclusively): no need to look for other users first.
  if (!platform::OsFile::DeleteUnshared(path_) && !durable_) RaiseWrite();
  Forget();
}

void TTableJournal::InvalidateDurably() {
  // Everything the journal protects must be on the disk before it stops
  // protecting it, names of files the change created included.
  bool created = false;
  for (std::size_t i = 0; i < kJournaledFileCount; ++i) {
    if (files_[i] == nullptr || !files_[i]->is_open()) continue;
    if (written_[i]) files_[i]->Flush();
    created = created || old_lengths_[i] == kAbsentFile;
  }
  if (created && !platform::OsFile::SyncFolder(FolderOf(path_))) RaiseWrite();
  // The moment the change happens: the journal's header, synced as zeros,
  // no longer checks out, so the journal restores nothing even should a
  // power failure bring back its name after the removal below. This needs
  // no sync of the folder, which a removal would: a removal that fails to
  // become durable can no longer undo a change reported done.
  const std::array<std::uint8_t, kJournalHeaderSize> zeros{};
  if (!journal_.Write(0, zeros.data(), zeros.size())) RaiseWrite();
  if (!journal_.Flush()) {
    // The invalid header may or may not reach the disk: the change counts
    // as not made. With the header back the journal can undo it.
    const std::uint32_t error = platform::GetLastSystemError();
    journal_.Write(0, header_.data(), header_.size());
    platform::SetLastSystemError(error);
    RaiseWrite();
  }
}

void TTableJournal::Discard() {
  Forget();
  platform::OsFile::Delete(path_);
}

void TTableJournal::Forget() {
  page_read_.reset();
  journal_.Close();
  journal_length_ = 0;
  for (auto& granules : saved_granules_) granules.clear();
  pending_.clear();
  pending_granules_.clear();
  written_ = {};
  journal_synced_ = true;
  journal_name_synced_ = true;
}

std::vector<TTableJournal::Entry> TTableJournal::ReadEntries(
    platform::OsFile& journal, std::array<std::uint64_t, kJournaledFileCount>& lengths, bool& valid) const {
  std::vector<Entry> entries;
  valid = false;
  std::array<std::uint8_t, kJournalHeaderSize> header{};
  const auto got = journal.Read(0, header.data(), header.size());
  if (!got) RaiseRead();
  if (*got < header.size() || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      LoadLittle<std::uint32_t>(header, kHeaderChecksumOffset) != Crc32(header.data(), kHeaderChecksumOffset)) {
    return entries;
  }
  valid = true;
  const auto nonce = LoadLittle<std::uint64_t>(header, kNonceOffset);
  for (std::size_t i = 0; i < kJournaledFileCount; ++i) {
    lengths[i] = LoadLittle<std::uint64_t>(header, kLengthsOffset + 8 * i);
  }
  std::uint64_t position = header.size();
  for (;;) {
    std::array<std::uint8_t, kEntryHeaderSize> entry_header{};
    const auto header_got = journal.Read(position, entry_header.data(), entry_header.size());
    if (!header_got) RaiseRead();
    if (*header_got < entry_header.size()) break;
    const std::uint8_t file = entry_header[0];
    const auto length = LoadLittle<std::uint32_t>(entry_header, 4);
    if (file >= kJournaledFileCount || length > kJournalPageSize) break;
    std::vector<std::uint8_t> rest(length + kEntryChecksumSize);
    const auto rest_got = journal.Read(position + entry_header.size(), rest.data(), rest.size());
    if (!rest_got) RaiseRead();
    if (*rest_got < rest.size()) break;
    const std::span<const std::uint8_t> bytes(rest.data(), length);
    if (LoadLittle<std::uint32_t>(rest, length) != EntryChecksum(nonce, entry_header, bytes)) break;
    entries.push_back({static_cast<TJournaledFile>(file), LoadLittle<std::uint64_t>(entry_header, 8),
                       std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    position += entry_header.size() + rest.size();
  }
  return entries;
}

std::array<bool, kJournaledFileCount> TTableJournal::Rollback() {
  std::array<bool, kJournaledFileCount> absent{};
  if (!active() && !Exists()) return absent;
  platform::OsFile reader;
  platform::OsFile* journal = &journal_;
  if (!active()) {
    // Held exclusively by its writer while that one lives: refused then.
    if (!reader.Open(path_, platform::FileAccess::kRead, platform::FileSharing::kShared)) RaiseRead();
    journal = &reader;
  }
  std::array<std::uint64_t, kJournaledFileCount> lengths{};
  bool valid = false;
  const std::vector<Entry> entries = ReadEntries(*journal, lengths, valid);
  reader.Close();
  restoring_ = true;
  try {
    if (valid) {
      for (const Entry& entry : entries) {
        TFileHandler* handler = files_[static_cast<std::size_t>(entry.file)];
        if (handler == nullptr || !handler->is_open()) RaiseWrite();
        handler->WriteAt(entry.offset, entry.bytes.data(), entry.bytes.size());
      }
      for (std::size_t i = 0; i < kJournaledFileCount; ++i) {
        TFileHandler* handler = files_[i];
        if (handler == nullptr || !handler->is_open()) continue;
        const std::uint64_t old_length = lengths[i] == kAbsentFile ? 0 : lengths[i];
        absent[i] = lengths[i] == kAbsentFile;
        if (handler->FileSize() != old_length) handler->WriteAt(old_length, nullptr, 0);
        // A restored file must be on the disk before the journal that
        // restored it goes away.
        handler->Flush();
      }
    }
  } catch (...) {
    restoring_ = false;
    Forget();
    throw;
  }
  restoring_ = false;
  Forget();
  if (!platform::OsFile::Delete(path_) || !platform::OsFile::SyncFolder(FolderOf(path_))) RaiseWrite();
  return absent;
}

}  // namespace telvora::storage
