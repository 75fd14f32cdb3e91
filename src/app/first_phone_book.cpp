#include "app/first_phone_book.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "engine/tables/phone_book_table.h"
#include "storage/files/table_file_names.h"

namespace telvora::app {

namespace {

constexpr mode_t kDataFolderMode = 0700;

bool PhoneBookExists(const std::string& folder) {
  std::error_code error;
  return std::filesystem::exists(
      storage::TableFileName(folder, engine::kPhoneBookTableName, storage::kDataFileExtension), error);
}

// Makes the folder and any missing parents; only the last is kept to its
// user. Empty, or why it cannot be made.
std::string MakeFolder(const std::string& folder) {
  const std::filesystem::path path = std::filesystem::path(folder).parent_path();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return error.message();
  if (::mkdir(path.c_str(), kDataFolderMode) != 0 && errno != EEXIST) return std::strerror(errno);
  return {};
}

}  // namespace

bool MakeFirstPhoneBook(const std::string& folder, const std::string& companion) {
  if (PhoneBookExists(folder)) return true;
  if (const std::string problem = MakeFolder(folder); !problem.empty()) {
    std::fprintf(stderr, "telvora: cannot make the folder %s: %s\n", folder.c_str(), problem.c_str());
    return false;
  }
  // The companion's own messages go to our standard error as they are.
  const int status = QProcess::execute(QString::fromStdString(companion),
                                       {QStringLiteral("create-phonebook"), QString::fromStdString(folder)});
  if (status != 0) {
    std::fprintf(stderr, "telvora: %s could not make the phone book in %s (%s)\n", companion.c_str(),
                 folder.c_str(), status == -2 ? "it cannot be started" : "it failed");
  }
  return PhoneBookExists(folder);
}

}  // namespace telvora::app
