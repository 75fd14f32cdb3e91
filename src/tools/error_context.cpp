#include "tools/error_context.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/last_error.h"

namespace telvora::tools {
namespace {

thread_local std::optional<TableArgument> command_table;

}  // namespace

void NoteCommandTable(const TableArgument& table) { command_table = table; }

void ForgetCommandTable() { command_table.reset(); }

std::string EngineErrorContext(unsigned system_error) {
  if (!command_table) return {};
  const TableArgument& table = *command_table;
  std::string context = table.folder + table.name + ": ";
  std::error_code error;
  if (!table.folder.empty() && !std::filesystem::is_directory(table.folder, error)) {
    context += "the folder '" + table.folder + "' does not exist: ";
  } else if (system_error == platform::kErrorSharingViolation) {
    context += "another program has the table open exclusively: ";
  }
  return context;
}

}  // namespace telvora::tools
