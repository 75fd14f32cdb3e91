#include "tapi/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace telvora::tapi {
namespace {

constexpr const char* kLockPrefix = "LCK..";
constexpr const char* kDevPrefix = "/dev/";
// Takeover of a stale lock is tried this often before giving up (another
// program may be taking it over at the same moment).
constexpr int kAttempts = 3;
constexpr mode_t kLockMode = 0644;

// The lock folder is world-writable (/var/lock), so nothing in it is
// trusted: the holder is read only from a regular file, never through a
// symbolic link that someone planted there.
long ReadHolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  char buf[32] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
    int binary;
    std::memcpy(&binary, buf, sizeof binary);
    return binary;
  }
  if (n <= 0) return 0;
  return std::strtol(buf, nullptr, 10);
}

// An entry a lock of ours can stand beside: absent, or a regular file.
bool SafeEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// A temporary name no other user can guess in advance (a predictable one
// could be planted as a link to a file the dialer's user may write).
std::string TemporaryName(const std::string& path) {
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  std::string name = path + ".tmp";
  char hex[3];
  for (unsigned char byte : random) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  return name;
}

// Writes our lock into a new file of its own: created here or not at all
// (O_EXCL), never through a link (O_NOFOLLOW), readable by every dialer.
bool WriteTemporary(const std::string& temp, const char* content, std::size_t size) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockMode);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, kLockMode) == 0 &&
                       ::write(fd, content, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (!written) ::unlink(temp.c_str());
  return written;
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string UucpLock::LockFileName(const std::string& device) {
  std::error_code ec;
  std::string real = std::filesystem::weakly_canonical(device, ec).string();
  if (ec || real.empty()) real = device;
  std::string name = real.rfind(kDevPrefix, 0) == 0 ? real.substr(std::string(kDevPrefix).size())
                                                     : std::filesystem::path(real).filename().string();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return kLockPrefix + name;
}

UucpLock::Result UucpLock::Acquire(const std::string& lock_dir, const std::string& device, long* holder) {
  Release();
  const std::string path = lock_dir + "/" + LockFileName(device);
  char content[16];
  std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(::getpid()));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // A link or a device in the lock's place is no lock of any dialer:
    // refuse rather than read, replace or write through it.
    if (!SafeEntry(path)) return Result::kFailed;
    const std::string temp = TemporaryName(path);
    if (temp.empty() || !WriteTemporary(temp, content, 11)) return Result::kFailed;
    const int linked = ::link(temp.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked == 0) {
      path_ = path;
      return Result::kTaken;
    }
    if (link_errno != EEXIST) return Result::kFailed;
    if (!SafeEntry(path)) return Result::kFailed;
    const long pid = ReadHolder(path);
    if (ProcessAlive(pid)) {
      if (holder != nullptr) *holder = pid;
      return Result::kBusy;
    }
    ::unlink(path.c_str());  // stale: its process is gone
  }
  return Result::kBusy;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  // Remove only a lock that is still ours.
  if (ReadHolder(path_) == static_cast<long>(::getpid())) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace telvora::tapi
