#include "tools/table_backup.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tools/whole_file_output.h"

namespace telvora::tools {

std::string FreeBackupName(const std::string& path) {
  std::error_code ignored;
  std::string name = path + ".bak";
  for (int n = 2; std::filesystem::exists(name, ignored) || ignored; ++n) {
    name = path + ".bak" + std::to_string(n);
  }
  return name;
}

std::vector<std::string> BackUpTableFiles(storage::TDataTable& table, bool include_index) {
  std::vector<storage::TFileHandler*> files = {&table.data_file()};
  if (include_index) files.push_back(&table.index_file());
  if (table.HasBlobFile()) files.push_back(&table.blob_file());
  std::vector<std::string> backups;
  for (storage::TFileHandler* file : files) {
    const std::string name = FreeBackupName(file->file_name());
    // The backup is what a failed repair is undone from, so it must be
    // whole and on the disk before the table is touched, and it never
    // replaces an older backup.
    WholeFileWriter backup(name);
    const std::uint64_t total = file->FileSize();
    std::vector<char> chunk(storage::kFileCopyChunkSize);
    for (std::uint64_t copied = 0; copied < total;) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - copied));
      file->ReadAt(copied, chunk.data(), length);
      backup.Append({chunk.data(), length});
      copied += length;
    }
    backup.Commit(WholeFileWriter::Existing::kRefuse);
    backups.push_back(name);
  }
  return backups;
}

}  // namespace telvora::tools
