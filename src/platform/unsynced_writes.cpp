/*
 * Records, before each file change that the fault seam lets through, what a power failure would
 * undo, and replays it when asked. The Before calls add entries to one list in the process-wide
 * instance while the old bytes and length can still be read from the file. AfterSync and
 * AfterFolderSync drop entries that a sync has made durable. LoseUnsynced walks the list from the
 * newest entry back and then empties it.
 */
#include "platform/unsynced_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace telvora::platform {
namespace {

// The result is shorter when the file ends first or a read fails, and empty when the file cannot
// be opened, so callers only ever get bytes that exist.
std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset, std::uint64_t end) {
  std::vector<std::uint8_t> bytes;
  if (end <= offset) return bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes.resize(static_cast<std::size_t>(end - offset));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return bytes;
}

// A missing file counts as length 0.
std::uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A name without a slash lies in ".", so AfterFolderSync(".") covers it; "data/t.blb" gives
// "data".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

// Writes the saved bytes back, then sets the old length, which cuts off anything a write appended;
// a file that cannot be opened is left as it is.
void PutBack(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
             std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (!bytes.empty()) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  }
  [[maybe_unused]] const int r = ::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
}

}  // namespace

struct UnsyncedWrites::Change {
  enum class Kind { kContents, kCreated, kRemoved };
  Kind kind;
  std::string path;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;  // old bytes at offset, or the removed file's contents
  std::uint64_t size = 0;           // the file's old length
};

struct UnsyncedWrites::State {
  std::vector<Change> changes;
};

UnsyncedWrites::UnsyncedWrites() : state_(new State) {}
UnsyncedWrites::~UnsyncedWrites() { delete state_; }

UnsyncedWrites& UnsyncedWrites::Instance() {
  static UnsyncedWrites instance;
  return instance;
}

void UnsyncedWrites::Clear() { state_->changes.clear(); }

// Saves only the bytes the write will overwrite, capped at the current end: a 4-byte write at 8 on
// a 10-byte file saves bytes 8-9 and size 10.
void UnsyncedWrites::BeforeWrite(const std::string& path, std::uint64_t offset, std::size_t length) {
  const std::uint64_t size = SizeOf(path);
  state_->changes.push_back(
      {Change::Kind::kContents, path, offset, ReadRange(path, offset, std::min(size, offset + length)), size});
}

// When new_length is at or past the current size nothing is saved, and the old size alone lets
// PutBack shrink the file back.
void UnsyncedWrites::BeforeTruncate(const std::string& path, std::uint64_t new_length) {
  const std::uint64_t size = SizeOf(path);
  state_->changes.push_back({Change::Kind::kContents, path, new_length, ReadRange(path, new_length, size), size});
}

// An existing name records nothing, because only a name this change brings into being is one that
// LoseUnsynced should remove.
void UnsyncedWrites::BeforeCreate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return;
  state_->changes.push_back({Change::Kind::kCreated, path, 0, {}, 0});
}

void UnsyncedWrites::BeforeUnlink(const std::string& path) {
  // What survives a power failure is the contents as of the file's last
  // sync: its unsynced changes are folded into the copy kept here.
  const std::uint64_t size = SizeOf(path);
  std::vector<std::uint8_t> durable = ReadRange(path, 0, size);
  auto& changes = state_->changes;
  // Undoes the file's entries newest first. Growing to end lets old bytes that lay past a later
  // truncate be copied in, and the resize restores that entry's old length.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (it->kind != Change::Kind::kContents || it->path != path) continue;
    const auto end = it->offset + it->bytes.size();
    if (durable.size() < end) durable.resize(static_cast<std::size_t>(end));
    std::copy(it->bytes.begin(), it->bytes.end(), durable.begin() + static_cast<std::ptrdiff_t>(it->offset));
    durable.resize(static_cast<std::size_t>(it->size));
  }
  // The kRemoved copy already includes the effect of these entries.
  std::erase_if(changes, [&](const Change& c) { return c.kind == Change::Kind::kContents && c.path == path; });
  changes.push_back({Change::Kind::kRemoved, path, 0, std::move(durable), 0});
}

// Syncing a file makes its contents durable but not its name, so creation and removal entries stay
// until the folder is synced.
void UnsyncedWrites::AfterSync(const std::string& path) {
  std::erase_if(state_->changes,
                [&](const Change& c) { return c.kind == Change::Kind::kContents && c.path == path; });
}

void UnsyncedWrites::AfterFolderSync(const std::string& folder) {
  const std::string synced = WithoutTrailingSlash(folder);
  std::erase_if(state_->changes, [&](const Change& c) {
    return c.kind != Change::Kind::kContents && WithoutTrailingSlash(FolderOf(c.path)) == synced;
  });
}

// Reverse order matters when entries overlap: after two writes to the same bytes, the older entry
// is replayed last, so its saved bytes remain.
void UnsyncedWrites::LoseUnsynced() {
  auto& changes = state_->changes;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    switch (it->kind) {
      case Change::Kind::kContents:
        PutBack(it->path, it->offset, it->bytes, it->size);
        break;
      case Change::Kind::kCreated:
        ::unlink(it->path.c_str());
        break;
      case Change::Kind::kRemoved: {
        const int fd = ::open(it->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
          if (!it->bytes.empty()) {
            [[maybe_unused]] const ssize_t n = ::pwrite(fd, it->bytes.data(), it->bytes.size(), 0);
          }
          ::close(fd);
        }
        break;
      }
    }
  }
  changes.clear();
}

}  // namespace telvora::platform
