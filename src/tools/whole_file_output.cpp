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

void WriteFileWhole(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> temporary(name.begin(), name.end());
  temporary.push_back('\0');
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) Fail(path, errno);
  name.assign(temporary.data());
  const auto fail_removing = [&](int error) {
    ::close(fd);
    ::unlink(name.c_str());
    Fail(path, error);
  };
  if (::fchmod(fd, NewFileMode()) != 0) fail_removing(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_removing(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail_removing(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    Fail(path, error);
  }
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    Fail(path, error);
  }
  // The new name reaches the disk with its folder; the file is in place
  // either way, so a folder that cannot be synced is no failure to report.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace telvora::tools
