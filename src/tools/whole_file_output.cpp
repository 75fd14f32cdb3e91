#include "tools/whole_file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace telvora::tools {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("cannot write '" + path + "': " + OutputFailureCause(error));
}

// The permissions a file made by open(2) with mode 0666 would get.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::filesystem::path FolderOf(const std::string& path) {
  const std::filesystem::path target(path);
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

std::string OutputFailureCause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EIO:
      return "an input/output error";
    default:
      return std::strerror(error);
  }
}

WholeFileWriter::WholeFileWriter(std::string path) : path_(std::move(path)) {
  const std::filesystem::path target(path_);
  const std::string pattern =
      (FolderOf(path_) / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) Fail(path_, errno);
  temporary_.assign(name.data());
  if (::fchmod(fd_, NewFileMode()) != 0) FailRemoving(errno);
}

WholeFileWriter::~WholeFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void WholeFileWriter::FailRemoving(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  Fail(path_, error);
}

void WholeFileWriter::Append(std::string_view bytes) {
  if (fd_ < 0) Fail(path_, EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailRemoving(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void WholeFileWriter::Commit(Existing existing) {
  if (fd_ < 0) Fail(path_, EBADF);
  if (::fsync(fd_) != 0) FailRemoving(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) FailRemoving(errno);
  if (existing == Existing::kReplace) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) FailRemoving(errno);
  } else {
    // A second name that cannot replace anything, then the temporary one
    // goes: link(2) fails when the target exists.
    if (::link(temporary_.c_str(), path_.c_str()) != 0) FailRemoving(errno);
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  // The new name reaches the disk with its folder; the file is in place
  // either way, so a folder that cannot be synced is no failure to report.
  if (const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void WriteFileWhole(const std::string& path, std::string_view bytes) {
  WholeFileWriter writer(path);
  writer.Append(bytes);
  writer.Commit();
}

}  // namespace telvora::tools
