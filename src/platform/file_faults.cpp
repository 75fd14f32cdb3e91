/*
 * Implements the file-fault test seam. OsFile calls BeforeFileCall ahead of each counted call,
 * which numbers the call and decides from the plan whether to let it run, shorten it, fail it or
 * kill the process. Under a power-loss plan it also feeds the UnsyncedWrites model. All state sits
 * in one never-destroyed Seam behind a mutex. The plan is taken from the environment at the first
 * counted call or file creation, unless SetFileFaultPlan has already set one. AfterFileSync,
 * BeforeFileCreate and LoseUnsyncedChanges reach the model only under a power-loss plan.
 */
#include "platform/file_faults.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/unsynced_writes.h"

namespace telvora::platform {
namespace {

// count is the number of the last counted call. environment_read stops the environment from being
// consulted again once it has been read or overridden.
struct Seam {
  std::mutex mutex;
  FileFaultPlan plan;
  std::uint64_t count = 0;
  bool environment_read = false;
  std::string count_path;  // where the final count goes at exit
};

Seam& TheSeam() {
  static Seam* seam = new Seam;  // never destroyed: calls may come from exit handlers
  return *seam;
}

// Registered with atexit, so it runs only on a normal exit; a crash plan's SIGKILL writes no
// count. A path that cannot be opened is skipped without error.
void WriteCountAtExit() {
  Seam& seam = TheSeam();
  std::FILE* out = std::fopen(seam.count_path.c_str(), "w");
  if (out == nullptr) return;
  std::fprintf(out, "%llu\n", static_cast<unsigned long long>(seam.count));
  std::fclose(out);
}

// REQUIRES: the seam's mutex is held.
void ReadEnvironmentOnce(Seam& seam) {
  if (seam.environment_read) return;
  // The flag is set before parsing, so a malformed TELVORA_FILE_FAULT is read once, ignored, and
  // leaves the plan at kNone.
  seam.environment_read = true;
  if (const char* text = std::getenv("TELVORA_FILE_FAULT"); text != nullptr && *text != '\0') {
    FileFaultPlan plan;
    if (ParseFileFaultPlan(text, plan)) seam.plan = plan;
  }
  if (const char* path = std::getenv("TELVORA_FILE_FAULT_COUNT"); path != nullptr && *path != '\0') {
    seam.count_path = path;
    // Registered at most once, since the flag above lets this block run only once.
    std::atexit(WriteCountAtExit);
  }
}

// Only a power-loss plan needs the model, so every other plan skips its bookkeeping.
bool Tracking(const Seam& seam) { return seam.plan.kind == FileFaultKind::kPowerLoss; }

}  // namespace

void SetFileFaultPlan(const FileFaultPlan& plan) {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  // Marking the environment as read keeps a later first call from replacing this plan with the
  // variable's. The model is cleared so it starts with the new count.
  seam.environment_read = true;
  seam.plan = plan;
  seam.count = 0;
  UnsyncedWrites::Instance().Clear();
}

std::uint64_t FileCallCount() {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  return seam.count;
}

bool ParseFileFaultPlan(const std::string& text, FileFaultPlan& plan) {
  // E.g. "error@7:28" gives kError striking call 7 with errno 28; "crash@3" keeps the default
  // errno 5.
  const auto at = text.find('@');
  if (at == std::string::npos) return false;
  const std::string kind = text.substr(0, at);
  FileFaultPlan parsed;
  if (kind == "error") {
    parsed.kind = FileFaultKind::kError;
  } else if (kind == "error-persistent") {
    parsed.kind = FileFaultKind::kErrorPersistent;
  } else if (kind == "short") {
    parsed.kind = FileFaultKind::kShortWrite;
  } else if (kind == "crash") {
    parsed.kind = FileFaultKind::kCrash;
  } else if (kind == "crash-half") {
    parsed.kind = FileFaultKind::kCrashAfterHalf;
  } else if (kind == "power-loss") {
    parsed.kind = FileFaultKind::kPowerLoss;
  } else {
    return false;
  }
  const char* first = text.data() + at + 1;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, parsed.at);
  // N must be 1 or more, since calls are numbered from 1, and any ERRNO must be positive; plan is
  // written only on success.
  if (ec != std::errc() || parsed.at == 0) return false;
  if (end != last) {
    if (*end != ':') return false;
    auto [errno_end, errno_ec] = std::from_chars(end + 1, last, parsed.error);
    if (errno_ec != std::errc() || errno_end != last || parsed.error <= 0) return false;
  }
  plan = parsed;
  return true;
}

void CrashForFileFault() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}

FileCallVerdict BeforeFileCall(FileCall call, const std::string& path, std::uint64_t offset, std::size_t length) {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  ReadEnvironmentOnce(seam);
  // Every call is numbered, with or without a plan, so FileCallCount works as a probe.
  const std::uint64_t number = ++seam.count;
  const FileFaultPlan& plan = seam.plan;
  FileCallVerdict verdict;
  verdict.length = length;
  const bool write = call == FileCall::kWrite;
  // A persistent error strikes call N and every call after it; the other kinds strike call N only.
  const bool strikes = plan.kind != FileFaultKind::kNone &&
                       (number == plan.at || (plan.kind == FileFaultKind::kErrorPersistent && number > plan.at));
  if (strikes) {
    switch (plan.kind) {
      case FileFaultKind::kNone:
        break;
      case FileFaultKind::kError:
      case FileFaultKind::kErrorPersistent:
        verdict.proceed = false;
        verdict.error = plan.error;
        return verdict;
      case FileFaultKind::kShortWrite:
        // E.g. a 10-byte write at the struck call writes 5 bytes and then reports ENOSPC. A
        // non-write returns at once with the plan's errno and is not made.
        verdict.error = write ? 28 /* ENOSPC */ : plan.error;
        verdict.proceed = write;
        verdict.length = length / 2;
        if (!write) return verdict;
        break;
      case FileFaultKind::kCrash:
        CrashForFileFault();
      case FileFaultKind::kCrashAfterHalf:
        if (!write) CrashForFileFault();
        // A write goes ahead with half its bytes, and crash_after tells OsFile to kill the process
        // once they are written.
        verdict.length = length / 2;
        verdict.crash_after = true;
        break;
      case FileFaultKind::kPowerLoss:
        // Unsynced changes are taken back before the kill, so the files look as a power cut would
        // leave them.
        UnsyncedWrites::Instance().LoseUnsynced();
        CrashForFileFault();
    }
  }
  // After a shortened verdict, the write is recorded with the halved length, the bytes OsFile will
  // actually write.
  if (Tracking(seam)) {
    UnsyncedWrites& model = UnsyncedWrites::Instance();
    switch (call) {
      case FileCall::kWrite:
        model.BeforeWrite(path, offset, verdict.length);
        break;
      case FileCall::kTruncate:
        model.BeforeTruncate(path, offset);
        break;
      case FileCall::kUnlink:
        model.BeforeUnlink(path);
        break;
      case FileCall::kSync:
      case FileCall::kRename:
        break;
    }
  }
  return verdict;
}

void AfterFileSync(const std::string& path, bool folder) {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  if (!Tracking(seam)) return;
  if (folder) {
    UnsyncedWrites::Instance().AfterFolderSync(path);
  } else {
    UnsyncedWrites::Instance().AfterSync(path);
  }
}

void LoseUnsyncedChanges() {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  if (Tracking(seam)) UnsyncedWrites::Instance().LoseUnsynced();
}

// Reads the environment too, because a file may be created before the first counted call.
void BeforeFileCreate(const std::string& path) {
  Seam& seam = TheSeam();
  std::lock_guard lock(seam.mutex);
  ReadEnvironmentOnce(seam);
  if (Tracking(seam)) UnsyncedWrites::Instance().BeforeCreate(path);
}

}  // namespace telvora::platform
