/*
 * Implements TFileHandler by turning the TFileList's and the shared TAbstractFile's results into
 * raised engine errors named after the table. Open and Create go through the list and pass the
 * opener identifier and object to Attach. Every other operation first goes through OpenFile, which
 * raises unless the handler is open. Positional reads and writes hold the shared object's critical
 * section around the seek and the transfer, and Write also holds it around the before-write hook,
 * because another opener or the hook could move the position in between. CopyOut and CopyIn move
 * data in fixed chunks through ReadAt and WriteAt.
 */
#include "storage/files/file_handler.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/last_error.h"
#include "platform/os_file.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/errors/system_error.h"
#include "storage/files/file_list.h"

namespace telvora::storage {
namespace {

// The largest position a signed 64-bit seek offset can reach; ReadAt and WriteAt refuse anything
// beyond it before the cast, which would otherwise turn the position negative.
constexpr std::uint64_t kMaxSeekPosition =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Holds a shared object's critical section for one scope.
class SectionGuard {
 public:
  // The section is a recursive mutex, so this guard and the ones taken again inside Seek, Read or
  // Write nest on one thread without blocking.
  explicit SectionGuard(TAbstractFile& file) : file_(file) { file_.Enter(); }
  ~SectionGuard() { file_.Leave(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  TAbstractFile& file_;
};

}  // namespace

TFileHandler::TFileHandler() = default;

// Qualified so this class's Close runs; by the time this destructor runs, a derived class's
// members are already destroyed.
TFileHandler::~TFileHandler() { TFileHandler::Close(); }

void TFileHandler::Raise(std::uint16_t code) const {
  // Uses the table's name once it is set; with no error name, for example on a handler that only
  // copies, the file name is used instead.
  RaiseEngineError(code, ErrorContextTexts{.table = error_name_.empty() ? file_name_ : error_name_});
}

TAbstractFile& TFileHandler::OpenFile() const {
  // Raise does not return, so the reference below is reached only while open.
  if (!open_ || file_ == nullptr) {
    platform::SetLastSystemError(platform::kErrorInvalidHandle);
    Raise(VORA_OSEBADF);
  }
  return *file_;
}

void TFileHandler::Attach(std::int64_t result, TAbstractFile* file) {
  // The list returns either an opener identifier above 0 or a negated engine code; negating it
  // back gives the code, for example VORA_OSEACCES, and nothing below runs.
  if (result < 0) Raise(static_cast<std::uint16_t>(-result));
  file_ = file;
  opener_id_ = static_cast<std::uint32_t>(result);
  open_ = true;
  // Copied from the shared object, so when it was already open these are the flags of its first
  // opener.
  read_only_ = file->read_only();
  read_only_attribute_ = file->read_only_attribute();
}

void TFileHandler::Open() {
  if (open_) return;
  if (!in_memory_) {
    // A folder of the table's name is no table: Windows' file-exists test
    // is false for it, so it reads as a missing file, not as access denied.
    const auto attributes = platform::OsFile::GetAttributes(TFileList::TrimmedName(file_name_));
    // A failed lookup, such as for a missing file, raises the engine code mapped from its system
    // error.
    if (!attributes) Raise(EngineCodeForSystemError(platform::GetLastSystemError()));
    if (attributes->directory) {
      platform::SetLastSystemError(platform::kErrorFileNotFound);
      Raise(VORA_OSENOENT);
    }
  }
  TAbstractFile* file = nullptr;
  const std::int64_t result =
      TFileList::Instance().Open(file_name_, in_memory_, exclusive_, temporary_, file);
  Attach(result, file);
}

void TFileHandler::Close() {
  if (!open_) return;
  // At its last opener the list may free the object, so the pointer is dropped at once.
  TFileList::Instance().Close(file_, opener_id_);
  file_ = nullptr;
  opener_id_ = 0;
  open_ = false;
}

void TFileHandler::Create() {
  // Closed first because the list refuses a create while the entry has openers, including this
  // one.
  if (open_) Close();
  TAbstractFile* file = nullptr;
  const std::int64_t result = TFileList::Instance().Create(file_name_, in_memory_, temporary_, file);
  Attach(result, file);
}

void TFileHandler::Delete() {
  const int result = TFileList::Instance().Delete(file_name_, in_memory_);
  if (result < 0) Raise(static_cast<std::uint16_t>(-result));
}

void TFileHandler::Rename(const std::string& new_name) {
  const int result = TFileList::Instance().Rename(file_name_, new_name, in_memory_);
  if (result < 0) Raise(static_cast<std::uint16_t>(-result));
  // The new name is taken only after the list succeeded; a refusal raises and keeps the old one.
  file_name_ = new_name;
}

void TFileHandler::CopyOut(const std::string& target_name, const FileCopyProgress& progress) {
  OpenFile();
  // A fresh handler with default settings, so the target is always a physical file.
  TFileHandler target;
  target.set_file_name(target_name);
  target.Create();
  try {
    const std::uint64_t total = FileSize();
    std::vector<unsigned char> chunk(kFileCopyChunkSize);
    std::uint64_t copied = 0;
    while (copied < total) {
      // Each step takes the smaller of the chunk and the rest; for example, a 150000-byte file
      // goes as 65536, 65536 and 18928 bytes.
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - copied));
      // Short reads are not allowed here, so a file that shrank during the copy raises
      // VORA_READERR.
      ReadAt(copied, chunk.data(), length);
      target.WriteAt(copied, chunk.data(), length);
      copied += length;
      if (progress) progress(copied, total);
    }
    target.Close();
  } catch (...) {
    // A partial copy is no copy: take it away again.
    target.Close();
    // Deleted by name as a physical file after the close, since the list refuses to delete a file
    // that is open.
    TFileList::Instance().Delete(target_name, false);
    throw;
  }
}

void TFileHandler::CopyIn(const std::string& source_name, const FileCopyProgress& progress) {
  OpenFile();
  // The source is closed by its destructor, also when a step raises.
  TFileHandler source;
  source.set_file_name(source_name);
  source.Open();
  const std::uint64_t total = source.FileSize();
  std::vector<unsigned char> chunk(kFileCopyChunkSize);
  std::uint64_t copied = 0;
  while (copied < total) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - copied));
    source.ReadAt(copied, chunk.data(), length);
    WriteAt(copied, chunk.data(), length);
    copied += length;
    if (progress) progress(copied, total);
  }
  // The file ends where the copy ends, also when it was longer before.
  WriteAt(total, nullptr, 0);
}

std::size_t TFileHandler::Read(void* buffer, std::size_t length, bool allow_short) {
  TAbstractFile& file = OpenFile();
  const std::optional<std::size_t> count = file.Read(opener_id_, buffer, length);
  // With allow_short, a read at the end returns 0 without raising.
  if (!count || (*count < length && !allow_short)) Raise(VORA_READERR);
  return *count;
}

void TFileHandler::Write(const void* data, std::size_t length) {
  TAbstractFile& file = OpenFile();
  // The hook may read the file, moving the shared position: the write goes
  // where it was meant to, all inside one critical section.
  SectionGuard section(file);
  if (before_write_) {
    // A seek of 0 from the current position reads the position without moving it.
    const std::optional<std::uint64_t> position = file.Seek(opener_id_, 0, SeekOrigin::kCurrent);
    if (!position) Raise(VORA_WRITEERR);
    before_write_(*position, length);
    // Seeking back to the saved position undoes any move the hook made.
    if (!file.Seek(opener_id_, static_cast<std::int64_t>(*position), SeekOrigin::kBeginning)) Raise(VORA_WRITEERR);
  }
  // With length 0 the object sets the end of the file at the position, so a truncate also passes
  // the hook first, with length 0.
  if (!file.Write(opener_id_, data, length)) Raise(VORA_WRITEERR);
}

void TFileHandler::Flush() {
  TAbstractFile& file = OpenFile();
  if (!file.Flush()) Raise(VORA_WRITEERR);
}

std::uint64_t TFileHandler::Seek(std::int64_t offset, SeekOrigin origin) {
  TAbstractFile& file = OpenFile();
  const std::optional<std::uint64_t> position = file.Seek(opener_id_, offset, origin);
  if (!position) Raise(EngineCodeForSystemError(platform::GetLastSystemError()));
  return *position;
}

std::uint64_t TFileHandler::FileSize() {
  TAbstractFile& file = OpenFile();
  const std::optional<std::uint64_t> size = file.FileSize();
  if (!size) Raise(EngineCodeForSystemError(platform::GetLastSystemError()));
  return *size;
}

std::size_t TFileHandler::ReadAt(std::uint64_t position, void* buffer, std::size_t length,
                                 bool allow_short) {
  // OpenFile raises before anything is locked when the handler is closed.
  SectionGuard section(OpenFile());
  if (position > kMaxSeekPosition) {
    platform::SetLastSystemError(platform::kErrorInvalidParameter);
    Raise(VORA_READERR);
  }
  // Seek and Read take the section again inside this guard, so no other opener can move the
  // position between them.
  Seek(static_cast<std::int64_t>(position), SeekOrigin::kBeginning);
  return Read(buffer, length, allow_short);
}

void TFileHandler::WriteAt(std::uint64_t position, const void* data, std::size_t length) {
  SectionGuard section(OpenFile());
  if (position > kMaxSeekPosition) {
    platform::SetLastSystemError(platform::kErrorInvalidParameter);
    Raise(VORA_WRITEERR);
  }
  Seek(static_cast<std::int64_t>(position), SeekOrigin::kBeginning);
  Write(data, length);
}

// Leave also requires the handler to be open, so close only after leaving.
void TFileHandler::EnterCriticalSection() { OpenFile().Enter(); }

void TFileHandler::LeaveCriticalSection() { OpenFile().Leave(); }

bool TFileHandler::LockRange(std::uint64_t offset, std::uint64_t length) {
  // Returns the object's result without raising; a refusal leaves its reason in the system error.
  return OpenFile().LockRange(offset, length);
}

bool TFileHandler::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  return OpenFile().UnlockRange(offset, length);
}

}  // namespace telvora::storage
