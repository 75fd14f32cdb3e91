#include "app/phone_book_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace telvora::app {

namespace {

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

// Making a file needs both: write to add the entry, search to reach it.
bool UserMayMakeFilesIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return WithSeparator(error ? std::filesystem::current_path().string() : program.parent_path().string());
}

std::string UserDataFolder() {
  std::string data_home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data_home = xdg;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    data_home = WithSeparator(home) + ".local/share";
  } else {
    return {};
  }
  return WithSeparator(WithSeparator(data_home) + kUserDataFolderName);
}

TPhoneBookFolder ChoosePhoneBookFolder(const std::string& program_folder) {
  if (UserMayMakeFilesIn(program_folder)) return {WithSeparator(program_folder), false};
  const std::string data_folder = UserDataFolder();
  // Without a home the program's folder is all there is; opening the table
  // there then names the folder it looked in.
  if (data_folder.empty()) return {WithSeparator(program_folder), false};
  return {data_folder, true};
}

TPhoneBookFolder FindPhoneBookFolder() { return ChoosePhoneBookFolder(ProgramFolder()); }

}  // namespace telvora::app
