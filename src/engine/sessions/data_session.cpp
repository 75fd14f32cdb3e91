/*
 * Holds a session's settings, its table passwords and the directories it has open, each directory
 * counted by reference and shared by every open of the same folder. OpenDirectory normalizes the
 * path, turns an empty one into the default folder unless the database is named Memory, and reuses
 * a listed directory whose path matches; CloseDirectory destroys it when its count reaches 0.
 */
#include "engine/sessions/data_session.h"

#include <algorithm>
#include <filesystem>

#include "engine/sessions/data_directory.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::engine {
namespace {

// Passwords are cut to this length when added or removed; HasPassword compares the text as given.
constexpr std::size_t kMaxPasswordLength = 255;
constexpr const char* kMemoryDatabaseName = "Memory";

// Only spaces are trimmed: "  a b  " becomes "a b", all blanks become empty.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // ASCII letters only; other bytes must match exactly.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Directories compare without regard to case, as the engine's names do; on
// a file system that tells case apart, two spellings are one directory only
// when they name the same folder, so that tables of two different folders
// never share an object.
bool SameDirectory(const std::string& a, const std::string& b) {
  // Two empty paths (the in-memory database) match here.
  if (a == b) return true;
  if (!SameTextAscii(a, b)) return false;
  std::error_code ec;
  // equivalent needs both folders to exist; an error gives false, so such spellings stay two
  // directories.
  return std::filesystem::equivalent(a, b, ec);
}

std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string NormalizeDirectoryPath(const std::string& path) { return WithSeparator(Trim(path)); }

TDataSession::TDataSession()
    : default_directory_(WithSeparator(std::filesystem::current_path().string())),
      private_dir_(std::filesystem::temp_directory_path().string()) {}

TDataSession::~TDataSession() {
  // Directories go first: their tables may still flush through settings
  // held here.
  directories_.clear();
  // Runs after the directories are gone, since closing their tables may still ask for passwords'
  // session.
  RemoveAllPasswords();
}

std::string TDataSession::TemporaryFolder() const {
  return private_dir_.empty() ? default_directory_ : WithSeparator(private_dir_);
}

void TDataSession::AddPassword(const std::string& password) {
  if (password.empty()) return;
  // Cut first, then tested for a repeat, so two long passwords sharing their first 255 characters
  // are kept once.
  std::string kept = password.substr(0, kMaxPasswordLength);
  if (HasPassword(kept)) return;
  passwords_.push_back(std::move(kept));
}

void TDataSession::RemovePassword(const std::string& password) {
  std::string kept = password.substr(0, kMaxPasswordLength);
  passwords_.erase(std::remove(passwords_.begin(), passwords_.end(), kept), passwords_.end());
}

void TDataSession::RemoveAllPasswords() { passwords_.clear(); }

bool TDataSession::HasPassword(const std::string& password) const {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

TDataDirectory& TDataSession::OpenDirectory(const std::string& database_name, const std::string& path) {
  if (stopped_) storage::RaiseEngineError(storage::VORA_NOTINITIALIZED, {.database = database_name});
  std::string normalized = NormalizeDirectoryPath(path);
  // The name is compared trimmed and ignoring ASCII case; an empty path keeps empty only for it.
  if (normalized.empty() && !SameTextAscii(Trim(database_name), kMemoryDatabaseName)) {
    normalized = default_directory_;
  }
  for (auto& directory : directories_) {
    // The first match is reused, and it keeps the database name it was first opened with.
    if (SameDirectory(directory->path(), normalized)) {
      directory->AddReference();
      return *directory;
    }
  }
  directories_.push_back(std::make_unique<TDataDirectory>(*this, database_name, normalized));
  directories_.back()->AddReference();
  return *directories_.back();
}

void TDataSession::CloseDirectory(TDataDirectory& directory) {
  if (directory.ReleaseReference() > 0) return;
  auto it = std::find_if(directories_.begin(), directories_.end(),
                         [&](const auto& d) { return d.get() == &directory; });
  // Erasing destroys the directory, whose destructor rolls back and closes its tables.
  if (it != directories_.end()) directories_.erase(it);
}

}  // namespace telvora::engine
