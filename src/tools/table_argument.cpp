#include "tools/table_argument.h"

#include <filesystem>
#include <system_error>

#include "storage/files/table_file_names.h"
#include "storage/table/table_journal.h"
#include "tools/command_line.h"
#include "tools/error_context.h"

namespace telvora::tools {

TableArgument ParseTableArgument(const std::string& argument) {
  const auto slash = argument.find_last_of('/');
  TableArgument result;
  if (slash == std::string::npos) {
    result.name = argument;
  } else {
    result.folder = argument.substr(0, slash + 1);
    result.name = argument.substr(slash + 1);
  }
  if (result.name.find_first_not_of(' ') == std::string::npos) {
    throw UsageError("TABLE must name a table, not only a folder: '" + argument + "'");
  }
  NoteCommandTable(result);
  return result;
}

bool IsFileOfTable(const TableArgument& table, const std::string& path) {
  namespace fs = std::filesystem;
  const storage::TableFileNames names = storage::MakeTableFileNames(table.folder, table.name);
  for (const std::string& file : {names.data, names.index, names.blob, storage::JournalFileName(names.data)}) {
    std::error_code error;
    if (fs::exists(path, error) && fs::exists(file, error) && fs::equivalent(path, file, error)) return true;
    // A name that does not exist yet can still lead to one through links.
    const fs::path wanted = fs::weakly_canonical(path, error);
    if (error) continue;
    const fs::path table_file = fs::weakly_canonical(file, error);
    if (!error && wanted == table_file) return true;
  }
  return false;
}

}  // namespace telvora::tools
