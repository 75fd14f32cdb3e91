#pragma once
// Output that either arrives whole or is reported as not written: a backup
// script that redirects telvora-db to a file on a full disk must see a
// failure, never an empty or half file with exit status 0.
//
// Any thread; a writer changes nothing but its target and its own
// temporary file.

#include <cstddef>
#include <string>
#include <string_view>

namespace telvora::tools {

// Why a file-system call failed, for a person: "the disk is full" for
// ENOSPC (and EDQUOT), "an input/output error" for EIO, else the C
// library's text.
std::string OutputFailureCause(int error);

// A file that appears under its name only once it is whole and on the
// disk. The bytes go to a new temporary file in the target's folder;
// Commit syncs it and gives it the target's name. Until then, and after
// any failure, the temporary file is removed again and whatever was at the
// target stays as it was. Failures raise std::runtime_error naming the
// target and the cause.
class WholeFileWriter {
 public:
  // What Commit does when the target exists already.
  enum class Existing { kReplace, kRefuse };

  explicit WholeFileWriter(std::string path);
  // Removes the temporary file unless committed.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  void Append(std::string_view bytes);
  // Syncs the file, names it, and syncs the folder. With kRefuse an
  // existing target is never touched: the commit fails instead.
  void Commit(Existing existing = Existing::kReplace);

 private:
  [[noreturn]] void FailRemoving(int error);

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

// Puts `bytes` in the file at `path`, whole or not at all (see
// WholeFileWriter), replacing what was there.
void WriteFileWhole(const std::string& path, std::string_view bytes);

}  // namespace telvora::tools
