/*
 * Makes a unique folder per test, named after the running gtest test, and removes it on
 * destruction unless that test has failed.
 */
#include "support/temp_dir.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

namespace telvora::test {
namespace fs = std::filesystem;

namespace {

std::string SafeTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  // Parameterized test names contain '/', which the mkdtemp pattern would treat as subfolders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

TempDir::TempDir() {
  fs::path root = TestTmpDir();
  fs::create_directories(root);
  std::string pattern = (root / (SafeTestName() + ".XXXXXX")).string();
  // mkdtemp replaces the six X's in place in pattern's buffer, so pattern then holds the made
  // path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder under " + root.string());
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test info is null, which counts as passed, so the folder is removed.
  bool failed = info != nullptr && info->result() != nullptr && info->result()->Failed();
  if (!failed) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
}

}  // namespace telvora::test
