#pragma once
// UnsyncedWrites: what a power failure would take back, for the file-fault
// seam's power-loss mode (file_faults.h).
//
// Before each change the seam lets through, the model keeps what the
// change would lose: the old bytes and length of a file about to be written
// or truncated, the name of a file about to be created, the durable
// contents of a file about to be removed. A sync of a file forgets what was
// kept for that file's contents; a sync of a folder forgets the creations
// and removals of names in it. LoseUnsynced puts back everything still
// kept, newest first: the files then hold only what a synced disk would.
//
// Files are named by path; renames are not modelled (the table engine's
// commits create and remove names, they never rename).
//
// Threads: called under the seam's mutex only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace telvora::platform {

class UnsyncedWrites {
 public:
  static UnsyncedWrites& Instance();

  void Clear();
  void BeforeWrite(const std::string& path, std::uint64_t offset, std::size_t length);
  void BeforeTruncate(const std::string& path, std::uint64_t new_length);
  void BeforeCreate(const std::string& path);
  void BeforeUnlink(const std::string& path);
  void AfterSync(const std::string& path);
  void AfterFolderSync(const std::string& folder);
  // Restores what the disk would hold after a power failure now.
  void LoseUnsynced();

 private:
  struct Change;
  UnsyncedWrites();
  ~UnsyncedWrites();
  struct State;
  State* state_;
};

}  // namespace telvora::platform
