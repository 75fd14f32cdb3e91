#pragma once
// File faults: a test seam that makes one chosen file-system call of this
// process fail, write only part of its bytes, or end the process there.
//
// OsFile counts every call that changes what is stored, in the order made:
// each write (pwrite), sync (fsync of a file or a folder), truncate
// (ftruncate, also the one that empties a created file), rename and unlink.
// A plan names the number of one call (1 for the first) and what happens
// at it:
//   kError             the call fails with the plan's errno and does nothing;
//   kErrorPersistent   that call and every counted call after it fail so
//                      (a disk that stays full or keeps failing);
//   kShortWrite        a write stores the first half of its bytes and then
//                      fails with ENOSPC (other calls: as kError);
//   kCrash             the process is killed (SIGKILL) before the call;
//   kCrashAfterHalf    a write stores the first half of its bytes, then the
//                      process is killed (other calls: as kCrash);
//   kPowerLoss         as kCrash, but first every change made since the last
//                      sync is taken back, as a power failure would lose it
//                      (unsynced_writes.h): file contents since the file's
//                      last sync, and files created or removed since their
//                      folder's last sync.
// Without a plan nothing is changed and the calls are only counted.
//
// The plan comes from SetFileFaultPlan, or, for a program started by a test,
// from the environment variable TELVORA_FILE_FAULT read at the first counted
// call: "KIND@N" or "KIND@N:ERRNO" with KIND one of error, error-persistent,
// short, crash, crash-half, power-loss (e.g. "error@7:28", "crash@3").
// TELVORA_FILE_FAULT_COUNT=PATH makes the process write its final count to
// PATH when it exits normally, so a test can learn how many points an
// operation has.
//
// Threads: any thread may make counted calls; the count and the plan are
// guarded by one mutex.

#include <cstddef>
#include <cstdint>
#include <string>

namespace telvora::platform {

enum class FileCall { kWrite, kSync, kTruncate, kRename, kUnlink };

enum class FileFaultKind { kNone, kError, kErrorPersistent, kShortWrite, kCrash, kCrashAfterHalf, kPowerLoss };

struct FileFaultPlan {
  FileFaultKind kind = FileFaultKind::kNone;
  std::uint64_t at = 0;  // the counted call it strikes, from 1
  int error = 5;         // errno of the error kinds (EIO)
};

// Replaces the plan and restarts the count at 0. SetFileFaultPlan({})
// turns faults off.
void SetFileFaultPlan(const FileFaultPlan& plan);
// Counted calls since the plan was last set (or the process started).
std::uint64_t FileCallCount();

// Parses "KIND@N[:ERRNO]"; nothing for a malformed text.
bool ParseFileFaultPlan(const std::string& text, FileFaultPlan& plan);

// What OsFile does with the call it is about to make.
struct FileCallVerdict {
  bool proceed = true;     // make the call
  std::size_t length = 0;  // for a write: the bytes to write (may be fewer)
  int error = 0;           // fail with this errno after writing `length` bytes
  bool crash_after = false;  // kill the process once the bytes are written
};

// Counts the call and applies the plan; may end the process. path is the
// file's (or the folder's) name; for a write, offset and length say what is
// about to be written; for a truncate, offset is the new length.
FileCallVerdict BeforeFileCall(FileCall call, const std::string& path, std::uint64_t offset = 0,
                               std::size_t length = 0);

// Tells the power-loss model that a sync of a file (or, with folder, of a
// folder) has succeeded.
void AfterFileSync(const std::string& path, bool folder);

// Tells the power-loss model that a file is about to be created (nothing
// when the name exists already). Not a counted call.
void BeforeFileCreate(const std::string& path);

// Under a power-loss plan, takes back every change not yet synced, as a
// power failure at this moment would: for a test that cuts the power after
// a program's last call. Nothing under other plans.
void LoseUnsyncedChanges();

// Ends the process at once, as SIGKILL does (after the power-loss model has
// been applied when the plan asks for it).
[[noreturn]] void CrashForFileFault();

}  // namespace telvora::platform
