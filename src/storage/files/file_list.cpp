/*
 * Keeps the shared file objects in one vector under one mutex and finds an entry by a linear
 * search over trimmed, case-blind names of the same kind. Open shares an existing entry or, for
 * physical files only, opens a new object and adds it once the open has succeeded. Create, Delete
 * and Rename refuse while the entry has openers. Refusals set the thread's last system error and
 * return the negated engine code mapped from it.
 */
#include "storage/files/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/last_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/errors/system_error.h"
#include "storage/files/memory_file.h"
#include "storage/files/physical_file.h"

namespace telvora::storage {
namespace {

// Every byte up to space, control characters included, counts as blank; bytes above 127 do not,
// since the comparison is unsigned.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Only A to Z are folded, so names that differ in the case of non-ASCII letters are different
// entries.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view name) {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name;
}

// The negative engine code of the calling thread's last system error.
int RefusalFromSystemError() {
  // Negated so a refusal can never be taken for an opener identifier, which is above 0.
  return -static_cast<int>(EngineCodeForSystemError(platform::GetLastSystemError()));
}

// Sets the system error first so the engine code is mapped from it and the caller later finds the
// same number.
int Refuse(std::uint32_t windows_error) {
  platform::SetLastSystemError(windows_error);
  return RefusalFromSystemError();
}

std::unique_ptr<TAbstractFile> NewFile(const std::string& name, bool in_memory) {
  if (in_memory) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

}  // namespace

TFileList& TFileList::Instance() {
  static TFileList list;
  return list;
}

std::string TFileList::TrimmedName(std::string_view name) { return std::string(Trim(name)); }

// std::equal with both ranges also compares lengths; for example " Data.DB" and "data.db" match,
// while "data" and "data.db" do not.
bool TFileList::SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::vector<std::unique_ptr<TAbstractFile>>::iterator TFileList::Find(std::string_view name,
                                                                     bool in_memory) {
  return std::find_if(files_.begin(), files_.end(), [&](const std::unique_ptr<TAbstractFile>& f) {
    if (f->in_memory() != in_memory || !SameName(f->name(), name)) return false;
    // An in-memory name matches case-blind; a physical name spelled exactly the same, after
    // trimming, matches without asking the file system.
    if (in_memory || f->name() == Trim(name)) return true;
    // Names that differ only in case are one file on a case-blind file
    // system but may be two on this one: sharing the first one's handle
    // would read and write the wrong file, so they are one entry only when
    // they name the same file.
    std::error_code error;
    // A failed check, for example when either path does not exist, counts as a different file.
    return std::filesystem::equivalent(f->name(), std::string(Trim(name)), error) && !error;
  });
}

void TFileList::Remove(TAbstractFile* file) {
  // Erasing the owning pointer frees the object, so every pointer to it held elsewhere is dangling
  // afterwards.
  std::erase_if(files_, [file](const std::unique_ptr<TAbstractFile>& f) { return f.get() == file; });
}

std::int64_t TFileList::Open(const std::string& name, bool in_memory, bool exclusive,
                             bool temporary, TAbstractFile*& file) {
  std::lock_guard<std::mutex> guard(mutex_);
  file = nullptr;
  const auto found = Find(name, in_memory);
  if (found != files_.end()) {
    const std::uint32_t id = (*found)->Open(exclusive, temporary);
    if (id == 0) return RefusalFromSystemError();
    file = found->get();
    return id;
  }
  // An in-memory file exists only as a list entry, so a missing one cannot be opened.
  if (in_memory) return Refuse(platform::kErrorFileNotFound);
  // The object joins the list only after its open succeeded; on a failed open the unique_ptr frees
  // it on return and no entry is left.
  std::unique_ptr<TAbstractFile> opened = NewFile(TrimmedName(name), false);
  const std::uint32_t id = opened->Open(exclusive, temporary);
  if (id == 0) return RefusalFromSystemError();
  file = opened.get();
  files_.push_back(std::move(opened));
  return id;
}

std::int64_t TFileList::Create(const std::string& name, bool in_memory, bool temporary,
                               TAbstractFile*& file) {
  std::lock_guard<std::mutex> guard(mutex_);
  file = nullptr;
  auto found = Find(name, in_memory);
  // An entry without openers is reused, so an in-memory file keeps its buffer across a re-create.
  if (found != files_.end() && (*found)->open_count() > 0) {
    return Refuse(platform::kErrorSharingViolation);
  }
  if (found == files_.end()) {
    files_.push_back(NewFile(TrimmedName(name), in_memory));
    // The new entry is the last element; the iterator is taken afresh because push_back may have
    // moved the storage.
    found = files_.end() - 1;
  }
  TAbstractFile* created = found->get();
  const std::uint32_t id = created->Create(temporary);
  if (id == 0) {
    const int refusal = RefusalFromSystemError();
    if (!in_memory) Remove(created);  // a physical entry lives only while open
    return refusal;
  }
  file = created;
  return id;
}

void TFileList::Close(TAbstractFile* file, std::uint32_t opener_id) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file == nullptr) return;
  const std::size_t left = file->Close(opener_id);
  // A non-temporary in-memory object stays, so its data outlive its openers until Delete.
  if (left == 0 && (!file->in_memory() || file->temporary())) Remove(file);
}

int TFileList::Delete(const std::string& name, bool in_memory) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = Find(name, in_memory);
  if (found != files_.end() && (*found)->open_count() > 0) {
    return Refuse(platform::kErrorSharingViolation);
  }
  if (in_memory) {
    if (found == files_.end()) return Refuse(platform::kErrorFileNotFound);
    (*found)->Delete();
    // Erasing the entry frees the object and its buffer after the object's own Delete has run.
    files_.erase(found);
    return 0;
  }
  // A physical file with no openers has no entry, so a short-lived object on the trimmed name
  // deletes it from disk without registering anything.
  TPhysicalFile closed(TrimmedName(name));
  return closed.Delete() ? 0 : RefusalFromSystemError();
}

int TFileList::Rename(const std::string& from, const std::string& to, bool in_memory) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = Find(from, in_memory);
  if (found != files_.end() && (*found)->open_count() > 0) {
    return Refuse(platform::kErrorSharingViolation);
  }
  if (in_memory) {
    if (found == files_.end()) return Refuse(platform::kErrorFileNotFound);
    // Renaming onto another entry would lose it; a file system refuses the
    // same way.
    const auto target = Find(to, true);
    // The entry itself is allowed as the target, so a rename that changes only the case goes
    // through.
    if (target != files_.end() && target != found) return Refuse(platform::kErrorAlreadyExists);
    (*found)->Rename(TrimmedName(to));
    return 0;
  }
  TPhysicalFile closed(TrimmedName(from));
  // Works on the disk through a short-lived object, as Delete does.
  return closed.Rename(TrimmedName(to)) ? 0 : RefusalFromSystemError();
}

bool TFileList::Contains(const std::string& name, bool in_memory) {
  std::lock_guard<std::mutex> guard(mutex_);
  return Find(name, in_memory) != files_.end();
}

std::size_t TFileList::size() {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.size();
}

}  // namespace telvora::storage
