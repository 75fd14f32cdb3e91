#pragma once
// TTableJournal: the rollback journal that makes every change to one
// table's files all or nothing.
//
// Before a region of the data, index or BLOB file is first overwritten (or
// cut off by a truncate), its old bytes go to the journal, a file beside
// the table named after its data file with "-journal" appended
// ("PhoneBook.DAT-journal"; no table file ends so, they all end in .DAT,
// .IDX or .BLB). The journal begins with the three files' lengths at its
// start, so bytes appended past them need no copy: a rollback cuts them off.
// When the change is complete, Commit removes the journal; that removal is
// the moment the change happens (with durability: zeroing its header, see
// below). Until then, Rollback (or, after a crash,
// whoever next takes the table's lock) puts every saved region back and
// cuts every file to its old length, which yields the table exactly as it
// was when the journal began.
//
// Regions are saved in whole granules, each at most once per journal: pages
// of kJournalPageSize bytes of the index file, pieces of
// kJournalSmallGranule bytes of the data and BLOB files. An entry holds at
// most kJournalPageSize bytes.
//
// File layout (little-endian):
//   header, kJournalHeaderSize bytes:
//     0  8  magic "TVJRNL1\n"
//     8  8  nonce: random, mixed into every entry's checksum, so entries
//           left over from an earlier journal never pass as this one's
//    16  8  old length of the data file   } kAbsentFile when the file did
//    24  8  old length of the index file  } not exist (the change creates
//    32  8  old length of the BLOB file   } it; a rollback empties it)
//    40  4  CRC-32 of bytes 0 to 39
//    44 20  zero
//   entries, one after another, each one write:
//     0  1  file: 0 data, 1 index, 2 BLOB
//     1  3  zero
//     4  4  length n of the saved bytes
//     8  8  offset of the saved bytes in the file
//    16  n  the old bytes
//  16+n  4  CRC-32 of the nonce, bytes 0 to 15 and the old bytes
// An entry is written before the bytes it saves are overwritten, and the
// header before any entry. So a journal cut short (its writer killed while
// appending) holds, up to its first entry that does not check out, every
// region that can have changed: the rest were never touched. A journal
// shorter than its header, or whose header does not check out, means
// nothing was changed yet.
//
// Durability. Without `durable` nothing is synced: the journal protects
// against a program that dies at any point (the kernel keeps the order of
// completed writes), not against a power failure. With `durable` (the
// session's ForceBufferFlush), the journal and its folder entry are synced
// before the first region is overwritten, the journal again before any
// region saved since (a flush saves every region it will write first, so
// that one sync covers them all). To commit, the table files (and the
// folder, when the change created files) are synced, then the journal's
// header is zeroed and synced: a journal whose header does not check out
// restores nothing, so the change is durable from that sync on, whatever
// becomes of the name.
//
// Threads: one thread at a time (the table's).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_file.h"
#include "storage/bytes/uninitialized_bytes.h"

namespace telvora::storage {

class TFileHandler;

inline constexpr std::size_t kJournalPageSize = 4096;
inline constexpr std::size_t kJournalSmallGranule = 512;
inline constexpr std::size_t kJournalHeaderSize = 64;
inline constexpr std::uint64_t kAbsentFile = ~std::uint64_t{0};
inline constexpr std::string_view kJournalSuffix = "-journal";

enum class TJournaledFile : std::uint8_t { kData = 0, kIndex = 1, kBlob = 2 };
inline constexpr std::size_t kJournaledFileCount = 3;

// The journal's name for a table whose data file is data_file_name.
std::string JournalFileName(const std::string& data_file_name);

class TTableJournal {
 public:
  TTableJournal();
  ~TTableJournal();
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  // The journal's file name; the table's name, for errors.
  void set_path(const std::string& path, const std::string& table_name);
  const std::string& path() const { return path_; }
  void set_durable(bool durable) { durable_ = durable; }
  // The handler through which the journal reads and restores one file;
  // null for a file the table does not have. The handlers must be open
  // whenever the journal is begun, written to or rolled back.
  void Attach(TJournaledFile file, TFileHandler* handler);

  // A journal of this object's is on disk.
  bool active() const { return journal_.is_open(); }
  // The journal file exists (whoever made it).
  bool Exists() const;
  // The caller has just found no journal file and holds the lock without
  // which no program makes one (the table's write lock): the journal begun
  // next under that lock need not look for a left-over file again. The
  // note goes when a journal is begun, and must be dropped (ForgetAbsence)
  // when the lock is let go.
  void NoteAbsentUnderLock() { absent_under_lock_ = true; }
  void ForgetAbsence() { absent_under_lock_ = false; }

  // Makes sure the old bytes of [offset, offset + length) of the file are
  // in the journal, beginning the journal if need be; length 0 stands for
  // a truncate to offset. Raises VORA_WRITEERR (with the system error) when the
  // journal cannot be written.
  void BeforeWrite(TJournaledFile file, std::uint64_t offset, std::size_t length);
  // As BeforeWrite, but leaves writing the saved bytes to the journal, and
  // syncing it, to SyncSaved: a flush that knows every region it will write
  // saves them all first, then writes and syncs once. Nothing may be
  // written to the table files in between.
  void Save(TJournaledFile file, std::uint64_t offset, std::size_t length);
  void SyncSaved();
  bool durable() const { return durable_; }
  // The table has a journal (in-memory tables have none).
  bool enabled() const { return !path_.empty(); }
  // Begins a journal that records the files as absent, for a change that
  // creates them. REQUIRES: not active.
  void BeginCreation();
  // The change is complete: when durable, syncs the written table files and
  // invalidates the journal durably; removes the journal. Raises VORA_WRITEERR when
  // a sync fails or (not durable) the journal cannot be removed: the change
  // then counts as not made, and the journal can roll it back.
  void Commit();
  // Puts the table files back as they were when the journal began, from
  // this object's journal or, when it has none, from the journal file on
  // disk (a journal left by a program that died); then syncs them and
  // removes the journal. Returns which files the journal recorded as
  // absent (emptied now; the caller removes them once closed). Raises VORA_WRITEERR
  // or VORA_READERR when the files cannot be restored or read; the journal then
  // stays for the next attempt.
  std::array<bool, kJournaledFileCount> Rollback();
  // Closes and removes this object's journal without restoring anything,
  // for a creation undone by removing the files it made.
  void Discard();

 private:
  struct Entry;
  void Begin(const std::array<std::uint64_t, kJournaledFileCount>& lengths);
  // Reads the old bytes of a region and adds their entry to pending_.
  void Queue(TJournaledFile file, std::uint64_t offset, std::size_t length);
  // The old bytes of a region inside one journal page, through page_bytes_.
  const std::uint8_t* OldBytes(TJournaledFile file, std::uint64_t offset, std::size_t length);
  // Appends pending_ to the journal in one write.
  void WritePending();
  // Forgets the entries not written, their granules unsaved again.
  void DropPending();
  void InvalidateDurably();
  std::vector<Entry> ReadEntries(platform::OsFile& journal, std::array<std::uint64_t, kJournaledFileCount>& lengths,
                                 bool& valid) const;
  void Forget();
  [[noreturn]] void RaiseWrite() const;
  [[noreturn]] void RaiseRead() const;

  std::string path_;
  std::string table_name_;
  bool durable_ = false;
  std::array<TFileHandler*, kJournaledFileCount> files_{};
  platform::OsFile journal_;
  std::uint64_t journal_length_ = 0;
  std::uint64_t nonce_ = 0;
  std::array<std::uint8_t, kJournalHeaderSize> header_{};
  bool journal_synced_ = true;
  bool journal_name_synced_ = true;
  std::array<std::uint64_t, kJournaledFileCount> old_lengths_{};
  std::array<std::vector<bool>, kJournaledFileCount> saved_granules_;
  // Entries saved but not yet written, and their (file, granule) pairs.
  TUninitializedBytes pending_;
  std::vector<std::pair<std::size_t, std::size_t>> pending_granules_;
  // The page of a file last read for small granules, until WritePending.
  struct PageRead {
    TJournaledFile file;
    std::uint64_t page;
    std::size_t length;  // bytes the read got
  };
  std::optional<PageRead> page_read_;
  std::array<std::uint8_t, kJournalPageSize> page_bytes_{};
  std::array<bool, kJournaledFileCount> written_{};
  bool restoring_ = false;
  bool absent_under_lock_ = false;
};

}  // namespace telvora::storage
