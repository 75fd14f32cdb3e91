/*
 * Implements TIndexFile on top of TFileHandler. Open reads and checks the header into header_, and
 * WriteHeader and the page writers report each write through the owner's MarkWritten. Page numbers
 * are checked against the header's next page number. AttachPages builds a page store over this
 * file and a TIndexFileCache over that store, then points page_caches_ at it; the flush, drop and
 * trim calls forward to whatever page_caches_ points to, whether these caches or ones set from
 * outside. When encrypted_ is set, the header and each page are scrambled with kDataKey on reading
 * and writing.
 */
#include "storage/index/index_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "storage/bytes/byte_image.h"
#include "storage/bytes/scrambler.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/errors/storage_errors.h"
#include "storage/index_cache/index_file_cache.h"
#include "storage/index_cache/index_file_page_store.h"
#include "storage/table/header_checks.h"
#include "storage/table/table_file_header_cycle.h"

namespace telvora::storage {

TIndexFile::TIndexFile() = default;

// Runs this class's Close so that temporary pages and the owned caches are released as the object
// goes away.
TIndexFile::~TIndexFile() { TIndexFile::Close(); }

void TIndexFile::RaiseTable(std::uint16_t code) const {
  RaiseTableError(code, table_name_.empty() ? file_name() : table_name_);
}

void TIndexFile::Open() {
  // Opening an open file does nothing, so the header already held is not read again.
  if (is_open()) return;
  TFileHandler::Open();
  try {
    const TIndexFileHeader header = ReadTableFileHeader<TIndexFileHeader>(*this, encrypted_);
    CheckSecondaryCountOnOpen(header, table_name_.empty() ? file_name() : table_name_);
    // header_ is assigned only after the checks pass; a throwing check never replaces it.
    header_ = header;
    header_.ClearModified();
  } catch (...) {
    // Any exception closes the file again before rethrowing, so a failed Open leaves the file
    // closed.
    TIndexFile::Close();
    throw;
  }
}

void TIndexFile::Close() {
  // Temporary pages are dropped while the file is still open.
  if (is_open()) DropTemporaryPages();
  if (pages_ != nullptr) {
    // page_caches_ may point at the owned caches; clearing it first keeps it from dangling. The
    // caches are destroyed before the page store they use.
    if (page_caches_ == pages_.get()) page_caches_ = nullptr;
    pages_.reset();
    page_file_.reset();
  }
  TFileHandler::Close();
}

void TIndexFile::AttachPages(int data_buffer_bytes, const std::string& temporary_directory) {
  // Detaches before destroying the old caches, for the same reason as in Close.
  if (page_caches_ == pages_.get()) page_caches_ = nullptr;
  pages_.reset();
  // The page store is made once and kept across later AttachPages calls.
  if (page_file_ == nullptr) page_file_ = std::make_unique<TIndexFilePageStore>(*this);
  pages_ = std::make_unique<TIndexFileCache>(*page_file_, data_buffer_bytes);
  pages_->SetTemporaryDirectory(temporary_directory, encrypted_);
  page_caches_ = pages_.get();
}

void TIndexFile::Create() {
  TFileHandler::Create();
  header_ = TIndexFileHeader::New();
}

void TIndexFile::CreateNewFile() {
  Create();
  WriteHeader(true);
}

bool TIndexFile::RereadHeaderIfChanged() {
  // Every check of another writer's change comes here; most find none. The
  // counter alone says so, without reading and copying the whole page (the
  // scrambling runs from the page's start, so its first bytes unscramble on
  // their own).
  std::array<std::uint8_t, sizeof(std::int32_t)> counter{};
  static_assert(TIndexFileHeader::kChangeCounterOffset == 0);
  // Only the 4-byte change counter at offset 0 is read. If it equals the held header's counter,
  // the full reread is skipped.
  ReadAt(TIndexFileHeader::kChangeCounterOffset, counter.data(), counter.size());
  if (encrypted_) Scramble(counter, kDataKey);
  if (LoadLittle<std::int32_t>(counter, 0) == header_.ChangeCounter()) return false;
  return RereadTableFileHeaderIfChanged(*this, header_, encrypted_);
}

void TIndexFile::RereadHeader() { RereadTableFileHeader(*this, header_, encrypted_); }

bool TIndexFile::WriteHeader(bool force) {
  // PrepareWrite runs on the header just before it is written.
  const auto count_write = [](TIndexFileHeader& header) { header.PrepareWrite(); };
  if (!WriteTableFileHeader(*this, header_, force, encrypted_, count_write)) return false;
  if (owner_ != nullptr) owner_->MarkWritten();
  return true;
}

void TIndexFile::MarkModified() {
  header_.MarkModified();
  if (owner_ != nullptr) owner_->MarkWritten();
}

std::int32_t TIndexFile::TakeNextPageNumber() {
  // Returns the current next page number and advances it: with next 7, the caller gets page 7 and
  // the header holds 8.
  const std::int32_t page = header_.NextPageNumber();
  header_.SetNextPageNumber(page + 1);
  return page;
}

void TIndexFile::CheckPage(std::int32_t page) const {
  // Page 0 is the header, so it is refused even when it passes the range check.
  if (!IsValidPageReference(page, header_.NextPageNumber()) || page == 0) RaiseTable(VORA_INDEXCORRUPT);
}

void TIndexFile::ReadPageImage(std::int32_t page, std::span<std::uint8_t, kIndexPageSize> image, bool allow_short) {
  CheckPage(page);
  // After a short read, got is below 4096. With got 1000, bytes 1000 to 4095 are zeroed and only
  // the first 1000 are unscrambled.
  const std::size_t got = ReadAt(PagePosition(page), image.data(), image.size(), allow_short);
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(got), image.end(), std::uint8_t{0});
  // What has not reached the file yet reads as plain zeros.
  if (encrypted_) Scramble(image.first(got), kDataKey);
}

void TIndexFile::WritePageImage(std::int32_t page, std::span<const std::uint8_t, kIndexPageSize> image) {
  WritePageImages(page, image);
}

void TIndexFile::WritePageImages(std::int32_t first, std::span<const std::uint8_t> images) {
  // Trailing bytes short of a full page are not written. For three pages from page 5, only pages 5
  // and 7 are checked, as the range between them is contiguous.
  const std::size_t count = images.size() / kIndexPageSize;
  if (count == 0) return;
  CheckPage(first);
  CheckPage(static_cast<std::int32_t>(first + static_cast<std::int64_t>(count) - 1));
  // The images are copied, so scrambling never touches the caller's buffer; all pages then go out
  // in one write.
  std::vector<std::uint8_t> stored(images.begin(), images.begin() + static_cast<std::ptrdiff_t>(count * kIndexPageSize));
  if (encrypted_) {
    for (std::size_t at = 0; at < stored.size(); at += kIndexPageSize) {
      Scramble(std::span<std::uint8_t>(stored).subspan(at, kIndexPageSize), kDataKey);
    }
  }
  WriteAt(PagePosition(first), stored.data(), stored.size());
  if (owner_ != nullptr) owner_->MarkWritten();
}

void TIndexFile::ForEachPendingWrite(bool force_header, const RegionVisitor& visit) const {
  // The header takes the first 4096 bytes, at position 0.
  if (force_header || header_.Modified()) visit(0, kIndexPageSize);
  if (page_caches_ != nullptr) {
    page_caches_->ForEachModifiedPage([&](std::int32_t page) { visit(PagePosition(page), kIndexPageSize); });
  }
}

bool TIndexFile::WriteModifiedPages() { return page_caches_ != nullptr && page_caches_->WriteModifiedPages(); }

bool TIndexFile::WriteTemporaryPages() { return page_caches_ != nullptr && page_caches_->WriteTemporaryPages(); }

void TIndexFile::DropPermanentPages() {
  if (page_caches_ != nullptr) page_caches_->DropPermanentPages();
}

void TIndexFile::DropTemporaryPages() {
  if (page_caches_ != nullptr) page_caches_->DropTemporaryPages();
}

void TIndexFile::TrimPages() {
  if (page_caches_ != nullptr) page_caches_->Trim();
}

}  // namespace telvora::storage
