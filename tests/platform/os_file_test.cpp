// One process's view of OsFile: opening and creating, positioned I/O beyond
// 4 GiB, truncation by an empty write, the read-only attribute and the
// read-only fallback, delete-on-close, path operations and their Windows
// error numbers, and byte-range locks taken through one object.

#include "platform/os_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "support/immutable_flag.h"
#include "support/temp_dir.h"

namespace telvora::platform {
namespace {

namespace fs = std::filesystem;

// 2^32 is 4,294,967,296, the first position that does not fit in 32 bits.
constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
// 4,000,000,000 lies above 2^31 (2,147,483,648) but below k4G, so it needs the full unsigned
// 32-bit range without crossing 4 GiB.
constexpr std::uint64_t kBase = 4'000'000'000;

// The file is written through std::ofstream, not OsFile, so setting up a file does not depend on
// the code under test. The temporary stream closes at the end of the statement.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The buffer is sized from Size(), or 0 if that fails, and then cut to the bytes Read returned, so
// a failed read gives an empty string.
std::string ReadAll(OsFile& file) {
  std::string text(static_cast<std::size_t>(file.Size().value_or(0)), '\0');
  const auto got = file.Read(0, text.data(), text.size());
  text.resize(got.value_or(0));
  return text;
}

class OsFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  telvora::test::TempDir dir_;
};

// The error numbers follow Windows: a missing last component gives kErrorFileNotFound, and a
// missing or non-folder parent gives kErrorPathNotFound.
TEST_F(OsFileTest, MissingFilesAndFoldersGiveTheirWindowsNumbers) {
  WriteFile(dir_ / "plain", "x");
  const struct {
    const char* name;
    std::string path;
    std::uint32_t expected;
  } cases[] = {
      {"missing file", PathOf("nothing.db"), kErrorFileNotFound},
      {"missing folder", PathOf("nowhere/table.db"), kErrorPathNotFound},
      {"file used as a folder", PathOf("plain/table.db"), kErrorPathNotFound},
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&)> call;
  } operations[] = {
      {"open", [](const std::string& p) {
         OsFile f;
         return f.Open(p, FileAccess::kReadWrite, FileSharing::kShared);
       }},
      {"attributes", [](const std::string& p) { return OsFile::GetAttributes(p).has_value(); }},
      {"delete", [](const std::string& p) { return OsFile::Delete(p); }},
      {"set read-only", [](const std::string& p) { return OsFile::SetReadOnly(p, true); }},
      {"rename from", [this](const std::string& p) { return OsFile::Rename(p, PathOf("to")); }},
  };
  // Every case is run through every operation: 3 × 5 combinations, each of which must fail with
  // that case's number.
  for (const auto& c : cases) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(c.name) + " / " + op.name);
      // The 999 sentinel makes an operation that fails without setting an error show up as a
      // mismatch.
      SetLastSystemError(999);
      EXPECT_FALSE(op.call(c.path));
      EXPECT_EQ(GetLastSystemError(), c.expected);
    }
  }
  // Creating can only miss the folder.
  OsFile file;
  EXPECT_FALSE(file.Create(PathOf("nowhere/table.db")));
  EXPECT_EQ(GetLastSystemError(), kErrorPathNotFound);
  // Renaming into a missing folder gives the same number, and the check below shows that the
  // source was not moved.
  EXPECT_FALSE(OsFile::Rename(PathOf("plain"), PathOf("nowhere/plain")));
  EXPECT_EQ(GetLastSystemError(), kErrorPathNotFound);
  EXPECT_TRUE(fs::exists(dir_ / "plain"));
}

// far is 5 × 4,294,967,296 + 3 = 21,474,836,483, so the file is mostly hole, and its size must
// come out exactly far + 6.
TEST_F(OsFileTest, ReadsAndWritesAtPositionsBeyond4GiBInASparseFile) {
  OsFile file;
  ASSERT_TRUE(file.Create(PathOf("big.db")));
  const std::uint64_t far = 5 * k4G + 3;
  ASSERT_TRUE(file.Write(far, "abcdef", 6));
  EXPECT_EQ(file.Size(), far + 6);

  char buffer[8] = {};
  EXPECT_EQ(file.Read(far + 2, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  // A read running past the end returns what there is.
  EXPECT_EQ(file.Read(far + 4, buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  // A read that starts exactly at the end succeeds with 0 bytes and is not refused.
  EXPECT_EQ(file.Read(far + 6, buffer, sizeof buffer), 0u);
  // The hole reads as zeros, and a write just under 4 GiB lands there, not
  // at a position cut to 32 bits.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(file.Read(k4G - 4, buffer, 8), 8u);
  EXPECT_EQ(std::vector<char>(buffer, buffer + 8), std::vector<char>(8, '\0'));
  // The two bytes land at 4,294,967,295 and 4,294,967,296. If positions were cut to 32 bits, the
  // second byte would go to position 0, which the read of position 0 shows still holds zeros.
  ASSERT_TRUE(file.Write(k4G - 1, "yz", 2));
  EXPECT_EQ(file.Read(k4G - 1, buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "yz");
  EXPECT_EQ(file.Read(0, buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), std::string(2, '\0'));
  EXPECT_TRUE(file.Flush());
}

TEST_F(OsFileTest, WriteOfLengthZeroSetsTheEndOfFileAtThePosition) {
  OsFile file;
  ASSERT_TRUE(file.Create(PathOf("t.db")));
  ASSERT_TRUE(file.Write(0, "0123456789", 10));
  // A null buffer is accepted here because the length is zero, and the write truncates 10 bytes to
  // 4.
  ASSERT_TRUE(file.Write(4, nullptr, 0));
  EXPECT_EQ(file.Size(), 4u);
  EXPECT_EQ(ReadAll(file), "0123");
  // Beyond the end it extends the file with zeros.
  ASSERT_TRUE(file.Write(kBase, "", 0));
  EXPECT_EQ(file.Size(), kBase);
  // A zero-length write at position 0 empties the file completely.
  ASSERT_TRUE(file.Write(0, "", 0));
  EXPECT_EQ(file.Size(), 0u);
}

// Open keeps the contents and gives a shared object, while Create on the same name empties the
// file and gives an exclusive, writable object.
TEST_F(OsFileTest, CreateEmptiesAnExistingFileAndOpenKeepsIt) {
  WriteFile(dir_ / "t.db", "old contents");
  OsFile file;
  ASSERT_TRUE(file.Open(PathOf("t.db"), FileAccess::kReadWrite, FileSharing::kShared));
  EXPECT_FALSE(file.read_only());
  EXPECT_FALSE(file.exclusive());
  EXPECT_EQ(ReadAll(file), "old contents");
  file.Close();

  ASSERT_TRUE(file.Create(PathOf("t.db")));
  EXPECT_TRUE(file.exclusive());
  EXPECT_FALSE(file.read_only());
  EXPECT_EQ(file.Size(), 0u);
}

// SetReadOnly clears every write bit (owner, group and others). After that, each read-write
// opening succeeds but hands back a read-only object, whichever share mode is used.
TEST_F(OsFileTest, ReadOnlyAttributeMakesEveryOpeningReadOnly) {
  const std::string path = PathOf("t.db");
  WriteFile(path, "kept");
  ASSERT_TRUE(OsFile::SetReadOnly(path, true));
  EXPECT_EQ((fs::status(path).permissions() & fs::perms::all & (fs::perms::owner_write |
             fs::perms::group_write | fs::perms::others_write)), fs::perms::none);
  auto attributes = OsFile::GetAttributes(path);
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->read_only);
  EXPECT_FALSE(attributes->directory);

  for (FileSharing sharing : {FileSharing::kShared, FileSharing::kExclusive}) {
    OsFile file;
    ASSERT_TRUE(file.Open(path, FileAccess::kReadWrite, sharing));
    EXPECT_TRUE(file.read_only());
    EXPECT_TRUE(file.read_only_attribute());
    // No write access: writes are refused, shared locks still work,
    // exclusive ones would need write access.
    EXPECT_FALSE(file.Write(0, "x", 1));
    EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
    // The zero-length write, which would truncate, is refused just like the ordinary write.
    EXPECT_FALSE(file.Write(0, "", 0));
    EXPECT_TRUE(file.LockRange(kBase, 1, LockKind::kShared));
    EXPECT_FALSE(file.LockRange(kBase + 1, 1));
    EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
    EXPECT_EQ(ReadAll(file), "kept");
  }
  // Neither re-created nor deleted while the attribute is set.
  OsFile file;
  EXPECT_FALSE(file.Create(path));
  EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
  EXPECT_FALSE(OsFile::Delete(path));
  EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);

  // Clearing the attribute restores write bits, so the same read-write request now yields a
  // writable object.
  ASSERT_TRUE(OsFile::SetReadOnly(path, false));
  EXPECT_FALSE(OsFile::GetAttributes(path)->read_only);
  ASSERT_TRUE(file.Open(path, FileAccess::kReadWrite, FileSharing::kExclusive));
  EXPECT_FALSE(file.read_only());
  EXPECT_FALSE(file.read_only_attribute());
  EXPECT_TRUE(file.Write(0, "K", 1));
}

// Here writing is refused through the immutable flag instead of the permission bits. GetAttributes
// still reports the file as writable, the opening falls back to read-only, and read_only_attribute
// stays false to tell the two cases apart.
TEST_F(OsFileTest, ReadWriteOpeningFallsBackToReadOnlyWhenWritingIsRefused) {
  const std::string path = PathOf("t.db");
  WriteFile(path, "kept");
  test::ImmutableFlag immutable(path);
  // When the flag cannot be set in this environment, the test is skipped instead of failed.
  if (!immutable.set()) GTEST_SKIP() << "cannot make a file immutable here";
  ASSERT_FALSE(OsFile::GetAttributes(path)->read_only);

  for (FileSharing sharing : {FileSharing::kShared, FileSharing::kExclusive}) {
    OsFile file;
    ASSERT_TRUE(file.Open(path, FileAccess::kReadWrite, sharing));
    EXPECT_TRUE(file.read_only());
    EXPECT_FALSE(file.read_only_attribute());
    EXPECT_FALSE(file.Write(0, "x", 1));
    EXPECT_EQ(ReadAll(file), "kept");
    // The fallen-back exclusive opening still keeps others out.
    OsFile other;
    // Only the shared fallback lets a second shared reader in; the exclusive one refuses it.
    EXPECT_EQ(other.Open(path, FileAccess::kRead, FileSharing::kShared),
              sharing == FileSharing::kShared);
  }
}

TEST_F(OsFileTest, FoldersAreNotFiles) {
  const std::string folder = PathOf("sub");
  fs::create_directory(folder);
  // IsDirectory is false both for a missing path and for a plain file.
  EXPECT_TRUE(OsFile::IsDirectory(folder));
  EXPECT_FALSE(OsFile::IsDirectory(PathOf("missing")));
  WriteFile(dir_ / "plain", "x");
  EXPECT_FALSE(OsFile::IsDirectory(PathOf("plain")));
  EXPECT_TRUE(OsFile::GetAttributes(folder)->directory);

  OsFile file;
  // Opening a folder is refused with kErrorAccessDenied for both access kinds, and so are Create
  // and Delete.
  for (FileAccess access : {FileAccess::kRead, FileAccess::kReadWrite}) {
    EXPECT_FALSE(file.Open(folder, access, FileSharing::kShared));
    EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
  }
  EXPECT_FALSE(file.Create(folder));
  EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
  EXPECT_FALSE(OsFile::Delete(folder));
  EXPECT_EQ(GetLastSystemError(), kErrorAccessDenied);
  // SetReadOnly is refused on a folder, and the folder survives every refused call.
  EXPECT_FALSE(OsFile::SetReadOnly(folder, true));
  EXPECT_TRUE(fs::is_directory(folder));
}

// Rename fails with kErrorAlreadyExists when the target exists and leaves the target's contents
// ("B") as they were; a free target name is moved to.
TEST_F(OsFileTest, RenameMovesButNeverReplaces) {
  WriteFile(dir_ / "a", "A");
  WriteFile(dir_ / "b", "B");
  EXPECT_FALSE(OsFile::Rename(PathOf("a"), PathOf("b")));
  EXPECT_EQ(GetLastSystemError(), kErrorAlreadyExists);
  OsFile file;
  ASSERT_TRUE(file.Open(PathOf("b"), FileAccess::kRead, FileSharing::kShared));
  EXPECT_EQ(ReadAll(file), "B");
  file.Close();

  ASSERT_TRUE(OsFile::Rename(PathOf("a"), PathOf("c")));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  ASSERT_TRUE(file.Open(PathOf("c"), FileAccess::kRead, FileSharing::kShared));
  EXPECT_EQ(ReadAll(file), "A");
  file.Close();
  ASSERT_TRUE(OsFile::Delete(PathOf("c")));
  EXPECT_FALSE(fs::exists(dir_ / "c"));
}

// Delete-on-close is asked for through Open's fourth argument or Create's second, and the name
// goes when the last object holding the file closes.
TEST_F(OsFileTest, DeleteOnCloseRemovesTheNameWithTheLastClose) {
  const struct {
    const char* name;
    std::function<bool(OsFile&, const std::string&)> open;
  } cases[] = {
      {"opened", [](OsFile& f, const std::string& p) {
         WriteFile(p, "temp");
         return f.Open(p, FileAccess::kReadWrite, FileSharing::kExclusive, true);
       }},
      {"created", [](OsFile& f, const std::string& p) { return f.Create(p, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same name; the first case's close removed it, so the "created" case
    // starts with no file.
    const std::string path = PathOf("temp.db");
    {
      OsFile file;
      ASSERT_TRUE(c.open(file, path));
      ASSERT_TRUE(file.Write(0, "x", 1));
      // Moving hands the duty on; the moved-from object closes nothing.
      OsFile moved = std::move(file);
      EXPECT_FALSE(file.is_open());
      // Close on the moved-from object must leave the name in place, as the next check requires.
      file.Close();
      EXPECT_TRUE(fs::exists(path));
    }
    // The moved object is destroyed at the end of the block, and that closing removes the name.
    EXPECT_FALSE(fs::exists(path));
  }
  // Without the flag the file stays.
  {
    OsFile file;
    ASSERT_TRUE(file.Create(PathOf("kept.db")));
  }
  EXPECT_TRUE(fs::exists(dir_ / "kept.db"));
}

// Delete-on-close removes only the file this object opened: a new file made under the same name
// survives the close with its own contents.
TEST_F(OsFileTest, DeleteOnCloseLeavesAFileMadeUnderTheNameSince) {
  const std::string path = PathOf("temp.db");
  OsFile file;
  ASSERT_TRUE(file.Create(path, true));
  // Someone removes the name and makes a new file under it.
  ASSERT_TRUE(fs::remove(path));
  WriteFile(path, "someone else's");
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(fs::exists(path));
  OsFile other;
  ASSERT_TRUE(other.Open(path, FileAccess::kRead, FileSharing::kShared));
  EXPECT_EQ(ReadAll(other), "someone else's");
}

// A never-opened object refuses every operation with kErrorInvalidHandle, while Close on it still
// reports success.
TEST_F(OsFileTest, ClosedObjectRefusesWithInvalidHandle) {
  OsFile file;
  char c;
  EXPECT_FALSE(file.Read(0, &c, 1));
  EXPECT_EQ(GetLastSystemError(), kErrorInvalidHandle);
  EXPECT_FALSE(file.Write(0, "x", 1));
  EXPECT_FALSE(file.Size());
  EXPECT_FALSE(file.LockRange(0, 1));
  EXPECT_EQ(GetLastSystemError(), kErrorInvalidHandle);
  EXPECT_TRUE(file.Close());
}

// --- Byte-range locks through one object and between two objects ---

struct Range {
  std::uint64_t offset;
  std::uint64_t length;
  LockKind kind;
};

constexpr auto X = LockKind::kExclusive;
constexpr auto S = LockKind::kShared;

// Each test gets a fresh locks.db from SetUp. OpenShared opens it read-write and shared so that
// any number of objects can hold it together. It uses EXPECT rather than ASSERT because it returns
// a value.
class OsFileLockTest : public OsFileTest {
 protected:
  void SetUp() override {
    path_ = PathOf("locks.db");
    OsFile file;
    ASSERT_TRUE(file.Create(path_));
  }

  OsFile OpenShared() {
    OsFile file;
    EXPECT_TRUE(file.Open(path_, FileAccess::kReadWrite, FileSharing::kShared));
    return file;
  }

  // As in the sharing tests, 999 stands in before the call so a failure that sets no error cannot
  // pass as an expected number.
  static std::uint32_t LockResult(OsFile& file, const Range& range) {
    SetLastSystemError(999);
    return file.LockRange(range.offset, range.length, range.kind) ? 0 : GetLastSystemError();
  }

  std::string path_;
};

TEST_F(OsFileLockTest, OverlappingRequestThroughTheSameObjectIsRefused) {
  const struct {
    const char* name;
    Range held;
    Range requested;
    std::uint32_t expected;
  } cases[] = {
      {"same range", {kBase, 10, X}, {kBase, 10, X}, kErrorLockViolation},
      {"overlapping end", {kBase, 10, X}, {kBase + 9, 2, X}, kErrorLockViolation},
      {"containing", {kBase + 2, 2, X}, {kBase, 10, X}, kErrorLockViolation},
      {"shared over exclusive", {kBase, 10, X}, {kBase + 1, 1, S}, kErrorLockViolation},
      {"exclusive over shared", {kBase, 10, S}, {kBase + 1, 1, X}, kErrorLockViolation},
      {"shared over shared", {kBase, 10, S}, {kBase + 1, 1, S}, 0},
      {"adjacent", {kBase, 10, X}, {kBase + 10, 10, X}, 0},
      {"far end of a long range", {kBase, 70000, X}, {kBase + 69999, 1, S}, kErrorLockViolation},
      {"just past a long range", {kBase, 70000, X}, {kBase + 70000, 1, X}, 0},
      {"across 4 GiB", {k4G - 1, 2, X}, {k4G, 1, X}, kErrorLockViolation},
      {"beyond 4 GiB apart from its low 32 bits", {k4G + 5, 1, X}, {5, 1, X}, 0},
  };
  // Each case opens a new holder; the previous holder and its locks went when it left scope, so
  // the cases do not affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OsFile file = OpenShared();
    ASSERT_EQ(LockResult(file, c.held), 0u);
    {
      // A second object of this process is answered as another program is
      // (its lock, if it got one, goes when it closes) ...
      OsFile other = OpenShared();
      EXPECT_EQ(LockResult(other, c.requested), c.expected);
    }
    // ... and so is a request through the object holding the range.
    EXPECT_EQ(LockResult(file, c.requested), c.expected);
  }
}

// Only the exact offset and length of a held range can be unlocked. Parts, larger, shifted or
// never-locked ranges fail with kErrorNotLocked and release nothing.
TEST_F(OsFileLockTest, UnlockNeedsExactlyAHeldRange) {
  OsFile file = OpenShared();
  ASSERT_TRUE(file.LockRange(kBase, 10));
  const struct {
    const char* name;
    std::uint64_t offset;
    std::uint64_t length;
  } wrong[] = {
      {"front part", kBase, 5},
      {"back part", kBase + 5, 5},
      {"larger", kBase, 11},
      {"shifted", kBase + 1, 10},
      {"never locked", kBase + 100, 1},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.name);
    EXPECT_FALSE(file.UnlockRange(w.offset, w.length));
    EXPECT_EQ(GetLastSystemError(), kErrorNotLocked);
  }
  // None of the refusals released anything.
  OsFile other = OpenShared();
  // Each of the ten bytes is probed on its own, so a partial release would show up at the byte it
  // freed.
  for (std::uint64_t b = kBase; b < kBase + 10; ++b) EXPECT_FALSE(other.LockRange(b, 1)) << b;

  ASSERT_TRUE(file.UnlockRange(kBase, 10));
  // Once the range is released, the same unlock fails because nothing is held there any more.
  EXPECT_FALSE(file.UnlockRange(kBase, 10));
  EXPECT_EQ(GetLastSystemError(), kErrorNotLocked);
  EXPECT_TRUE(other.LockRange(kBase, 10));
}

// After [kBase+5, kBase+15) goes, bytes 0–9 stay held by the first range (byte 7 also by the
// third), and 10–19 are free. Once [kBase, kBase+10) goes too, only byte 7 remains held.
TEST_F(OsFileLockTest, UnlockingOneSharedRangeKeepsTheBytesAnotherStillCovers) {
  OsFile file = OpenShared();
  ASSERT_TRUE(file.LockRange(kBase, 10, S));       // [kBase, kBase+10)
  ASSERT_TRUE(file.LockRange(kBase + 5, 10, S));   // [kBase+5, kBase+15)
  ASSERT_TRUE(file.LockRange(kBase + 7, 1, S));    // inside both
  ASSERT_TRUE(file.UnlockRange(kBase + 5, 10));

  OsFile other = OpenShared();
  for (std::uint64_t b = kBase; b < kBase + 20; ++b) {
    const bool still_held = b < kBase + 10;
    EXPECT_EQ(other.LockRange(b, 1), !still_held) << b - kBase;
  }
  // Closing drops the one-byte locks the probe loop took on free bytes 10–19, so the second probe
  // starts with nothing of other's held.
  other.Close();
  ASSERT_TRUE(file.UnlockRange(kBase, 10));
  other = OpenShared();
  for (std::uint64_t b = kBase; b < kBase + 20; ++b) {
    EXPECT_EQ(other.LockRange(b, 1), b != kBase + 7) << b - kBase;
  }
}

TEST_F(OsFileLockTest, UnlockingASharedRangeReleasesExactlyTheBytesNoOtherHeldRangeCovers) {
  // Each case takes its shared ranges in order through one object, lets go
  // of some (in order), and a second object then finds every byte of the
  // window locked that a range still held covers, and no other.
  constexpr std::uint64_t kWindow = 120;
  const struct {
    const char* name;
    std::vector<Range> taken;
    std::vector<Range> released;
  } cases[] = {
      {"a long range starting far below the released one",
       {{kBase, 100, S}, {kBase + 90, 4, S}, {kBase + 50, 1, S}},
       {{kBase, 100, S}}},
      {"a short range inside a long one that stays",
       {{kBase, 100, S}, {kBase + 90, 4, S}},
       {{kBase + 90, 4, S}}},
      {"the same range held twice", {{kBase, 10, S}, {kBase, 10, S}}, {{kBase, 10, S}}},
      {"the same range held twice, both released",
       {{kBase, 10, S}, {kBase, 10, S}},
       {{kBase, 10, S}, {kBase, 10, S}}},
      {"neighbours touching both ends",
       {{kBase, 5, S}, {kBase + 5, 5, S}, {kBase + 10, 5, S}},
       {{kBase + 5, 5, S}}},
      {"ranges sharing a start, of other lengths",
       {{kBase + 20, 3, S}, {kBase + 20, 30, S}, {kBase + 20, 8, S}},
       {{kBase + 20, 30, S}}},
      {"gaps between several covering ranges",
       {{kBase, 60, S}, {kBase + 10, 5, S}, {kBase + 12, 10, S}, {kBase + 40, 1, S}, {kBase + 59, 9, S}},
       {{kBase, 60, S}}},
      {"a long range gone, short ones after it",
       {{kBase, 100, S}, {kBase + 101, 2, S}, {kBase + 104, 1, S}},
       {{kBase, 100, S}, {kBase + 101, 2, S}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OsFile file = OpenShared();
    for (const Range& r : c.taken) ASSERT_EQ(LockResult(file, r), 0u);
    for (const Range& r : c.released) ASSERT_TRUE(file.UnlockRange(r.offset, r.length));

    // What stays held: the ranges taken less one holding per release.
    std::vector<Range> kept = c.taken;
    for (const Range& r : c.released) {
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->offset == r.offset && it->length == r.length) {
          kept.erase(it);
          break;
        }
      }
    }
    OsFile other = OpenShared();
    // Every byte of the 120-byte window is probed one at a time. The probes that succeed take
    // distinct single bytes, so they never block one another.
    for (std::uint64_t b = kBase; b < kBase + kWindow; ++b) {
      bool covered = false;
      // A range covers the half-open interval [offset, offset + length). In the "gaps" case, after
      // [kBase, kBase+60) goes, bytes 10–21, 40 and 59–67 stay held.
      for (const Range& r : kept) covered = covered || (b >= r.offset && b < r.offset + r.length);
      EXPECT_EQ(other.LockRange(b, 1), !covered) << b - kBase;
    }
  }
}

TEST_F(OsFileLockTest, ThreadsRacingThroughOneObjectGetARangeOnce) {
  // The kernel would grant both (one description); the object's own list
  // must let exactly one of them have it.
  OsFile file = OpenShared();
  for (int round = 0; round < 50; ++round) {
    // The two requests [o, o+2) and [o+1, o+3) overlap only at byte o+1. The next round starts at
    // o+4, clear of the range the winner still holds.
    const std::uint64_t offset = kBase + static_cast<std::uint64_t>(round) * 4;
    std::atomic<int> ready{0};
    std::atomic<int> granted{0};
    auto contend = [&](std::uint64_t start) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      if (file.LockRange(start, 2)) granted.fetch_add(1);
    };
    std::thread a(contend, offset);
    std::thread b(contend, offset + 1);
    a.join();
    b.join();
    ASSERT_EQ(granted.load(), 1) << round;
  }
}

// A zero length, a range that reaches kShareLockOffset, and a range whose end wraps past 2^64 are
// each refused with kErrorInvalidParameter. The byte just below kShareLockOffset can still be
// locked.
TEST_F(OsFileLockTest, RangesOutsideTheLockableSpaceAreRefused) {
  OsFile file = OpenShared();
  const struct {
    const char* name;
    std::uint64_t offset;
    std::uint64_t length;
  } cases[] = {
      {"empty", kBase, 0},
      {"reaching the share-mode bytes", OsFile::kShareLockOffset - 1, 2},
      {"on the share-mode bytes", OsFile::kShareLockOffset, 1},
      {"wrapping around", ~std::uint64_t{0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(file.LockRange(c.offset, c.length));
    EXPECT_EQ(GetLastSystemError(), kErrorInvalidParameter);
  }
  EXPECT_TRUE(file.LockRange(OsFile::kShareLockOffset - 1, 1));
  // The object is still open to others: its share-mode lock is intact.
  OsFile exclusive;
  EXPECT_FALSE(exclusive.Open(path_, FileAccess::kReadWrite, FileSharing::kExclusive));
  EXPECT_EQ(GetLastSystemError(), kErrorSharingViolation);
}

// Moving keeps both the locks and the object's record of them, so the moved object can unlock
// them. The range above 4 GiB is freed only when moved is destroyed at the end of the block.
TEST_F(OsFileLockTest, LocksGoWithTheObject) {
  OsFile other = OpenShared();
  {
    OsFile file = OpenShared();
    ASSERT_TRUE(file.LockRange(kBase, 10));
    ASSERT_TRUE(file.LockRange(k4G + 1, 1, S));
    // A moved object keeps its locks and its list of them.
    OsFile moved = std::move(file);
    EXPECT_FALSE(other.LockRange(kBase, 1));
    EXPECT_FALSE(other.LockRange(k4G + 1, 1));
    // The moved object still refuses an overlapping request made through itself, which shows that
    // its record of held ranges came with the move.
    EXPECT_FALSE(moved.LockRange(kBase + 9, 1));
    EXPECT_TRUE(moved.UnlockRange(kBase, 10));
    EXPECT_TRUE(other.LockRange(kBase, 1));
  }
  EXPECT_TRUE(other.LockRange(k4G + 1, 1));
}

}  // namespace
}  // namespace telvora::platform
