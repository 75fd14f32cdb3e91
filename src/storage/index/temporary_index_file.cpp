/*
 * Implements the page store over a private scratch file. Page n is read and written at n × 4,096
 * and scrambled with the data key when the table is encrypted. New page numbers come from an
 * in-memory counter. Root, free-chain and table-name calls are forwarded to the table's own store.
 */
#include "storage/index/temporary_index_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "storage/bytes/scrambler.h"

namespace telvora::storage {
namespace {

constexpr std::size_t kThreadDigits = 5;

}  // namespace

std::string UniqueTemporaryName(const std::string& directory, const std::string& extension) {
  std::string folder = directory;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Keeps at most the first five digits of the absolute thread id: id 1234567 with counter 0 gives
  // 123450.IDX.
  const std::string thread = std::to_string(std::llabs(static_cast<long long>(::gettid()))).substr(0, kThreadDigits);
  // Counters are tried upward until a name has no file; an error while checking also ends the
  // search with that name.
  for (unsigned long counter = 0;; ++counter) {
    std::string name = folder + thread + std::to_string(counter) + extension;
    std::error_code error;
    if (!std::filesystem::exists(name, error)) return name;
  }
}

TTemporaryIndexFile::TTemporaryIndexFile(TIndexPageStore& chains, const std::string& directory, bool encrypted)
    : chains_(chains), encrypted_(encrypted) {
  handler_.set_file_name(UniqueTemporaryName(directory, kTemporaryIndexExtension));
  handler_.set_exclusive(true);
  handler_.Create();
}

TTemporaryIndexFile::~TTemporaryIndexFile() { CloseAndDelete(); }

void TTemporaryIndexFile::CloseAndDelete() {
  // The flag makes a second call, such as the destructor after an explicit close, do nothing.
  if (deleted_) return;
  deleted_ = true;
  handler_.Close();
  try {
    handler_.Delete();
  } catch (...) {
    // Closing must not fail; a file left behind is only litter in the
    // private directory.
  }
}

bool TTemporaryIndexFile::ReadPageImage(std::int32_t n, std::span<std::uint8_t, kIndexPageSize> image) {
  // Zeroes the image before reading, so bytes the read does not fill are zero.
  std::fill(image.begin(), image.end(), 0);
  handler_.ReadAt(static_cast<std::uint64_t>(n) * kIndexPageSize, image.data(), kIndexPageSize, true);
  if (encrypted_) Scramble(image, kDataKey);
  return true;
}

void TTemporaryIndexFile::WritePageImages(std::int32_t first, std::span<const std::uint8_t> images) {
  // Scrambles a copy, so the caller's images stay plain; each whole 4,096-byte image is scrambled
  // on its own.
  std::vector<std::uint8_t> buffer(images.begin(), images.end());
  if (encrypted_) {
    for (std::size_t at = 0; at + kIndexPageSize <= buffer.size(); at += kIndexPageSize) {
      Scramble(std::span<std::uint8_t>(buffer).subspan(at, kIndexPageSize), kDataKey);
    }
  }
  handler_.WriteAt(static_cast<std::uint64_t>(first) * kIndexPageSize, buffer.data(), buffer.size());
}

std::int32_t TTemporaryIndexFile::AllocatePageAtEnd() {
  CheckNewPageNumber(next_page_, TableName());
  return next_page_++;
}

}  // namespace telvora::storage
