/*
 * Keeps one index's pages in a plain file, with page n at byte offset n times kIndexPageSize,
 * using positioned reads and writes. Both retry when interrupted (EINTR) and throw
 * std::runtime_error with the errno text on any other failure. New page numbers come from a
 * counter that starts at 1.
 */
#include "disk_index_page_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace telvora::bench {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TDiskIndexPageStore::TDiskIndexPageStore(const std::string& path) {
  // O_TRUNC makes each run start from an empty file, so no page from an earlier run is read back.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail("cannot create " + path);
}

TDiskIndexPageStore::~TDiskIndexPageStore() {
  if (fd_ >= 0) ::close(fd_);
}

bool TDiskIndexPageStore::ReadPageImage(std::int32_t n, std::span<std::uint8_t, storage::kIndexPageSize> image) {
  const off_t at = static_cast<off_t>(n) * static_cast<off_t>(storage::kIndexPageSize);
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t got = ::pread(fd_, image.data() + done, image.size() - done, at + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("page read");
    }
    if (got == 0) break;  // a page allocated but not yet written reads as zero
    done += static_cast<std::size_t>(got);
  }
  // Zero-fills whatever a short read left, such as a page allocated but never written, so the
  // caller gets a full page image.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(done), image.end(), 0);
  return true;
}

void TDiskIndexPageStore::WritePageImages(std::int32_t first, std::span<const std::uint8_t> images) {
  const off_t at = static_cast<off_t>(first) * static_cast<off_t>(storage::kIndexPageSize);
  std::size_t done = 0;
  while (done < images.size()) {
    const ssize_t put = ::pwrite(fd_, images.data() + done, images.size() - done, at + static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("page write");
    }
    done += static_cast<std::size_t>(put);
  }
}

std::int32_t TDiskIndexPageStore::AllocatePageAtEnd() {
  // Checks the number before the post-increment hands it out, so the first call returns 1.
  storage::CheckNewPageNumber(next_page_, TableName());
  return next_page_++;
}

}  // namespace telvora::bench
