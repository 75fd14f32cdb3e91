// Two programs on one table, each with its own TDataTable: shared locks
// coexist and a write lock excludes them; a record lock held by one makes
// the other fail with 10258 after LockRetryCount + 1 attempts; a change
// written by one is noticed by the other's next shared lock, which drops its
// cached records; an exclusive opening keeps the other out (11013).
//
// Every child is forked before this process opens the table, so that each
// side has its own file list and its own handles.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "storage/errors/engine_error.h"
#include "support/child_process.h"
#include "support/storage/open_table_support.h"
#include "support/storage/storage_error_code.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

using telvora::test::Channel;
using telvora::test::ChildProcess;
using test::ErrorCodeOf;

// Commands to a child and its replies.
enum Command : std::uint32_t {
  // Commands start at 1, so no command equals the kOk reply.
  kSharedLock = 1,
  kSharedUnlock,
  kWriteLock,
  kWriteUnlock,
  kLockRecord1,
  kUnlockRecord1,
  kChangeRecord1AndAppend,
};
// A non-zero reply is the engine code of the exception the command raised. Ask returns 0xFFFFFFFF
// when the channel fails.
constexpr std::uint32_t kOk = 0;  // otherwise the engine code raised

const std::vector<test::FieldDef> kFields = {{"Small", kTypeSmallInt, 0, 0, 0}};

// A child that opens the table (shared, or exclusive) and runs commands
// until the parent closes the pipe. Replies kOk or the engine code.
std::function<int(Channel&)> TableChild(const std::filesystem::path& dir, const std::string& name,
                                        bool exclusive = false) {
  // The lambda captures by value because it runs in the forked child. If the opening fails, the
  // child sends the engine code instead of kOk and ends, so the parent's first Receive sees that
  // code.
  return [dir, name, exclusive](Channel& channel) {
    std::unique_ptr<TDataTable> table;
    try {
      table = test::OpenTable(dir, name, exclusive, test::QuickLockSettings(1, 1));
    } catch (const EVoraEngineError& e) {
      channel.Send(e.EngineCode);
      return 1;
    }
    channel.Send(kOk);
    // The loop ends when Receive yields nothing, that is, when the parent has closed its end.
    while (const auto command = channel.Receive()) {
      // ErrorCodeOf runs the command and yields 0 when nothing was thrown; unknown commands
      // therefore reply kOk.
      const int code = ErrorCodeOf([&] {
        switch (*command) {
          case kSharedLock: table->SharedLock(); break;
          case kSharedUnlock: table->SharedUnlock(); break;
          case kWriteLock: table->WriteLock(); break;
          case kWriteUnlock: table->WriteUnlock(); break;
          case kLockRecord1: table->LockRecord(1); break;
          case kUnlockRecord1: table->UnlockRecord(1); break;
          // Record 1 is set to 111 and a fourth record with 4 is appended, both under a write
          // lock. The flush forces both headers to disk, which is what the other process's next
          // SharedLock compares against.
          case kChangeRecord1AndAppend: {
            table->WriteLock();
            TDataFile& data = table->data_file();
            const TFieldLayout small = test::Layouts(*table)[0];
            TRecord* record = data.GetRecord(1);
            TRecordImage(record->MutableImage()).SetSmallInt(small, 111);
            record->SetModified(true);
            data.ReleaseRecord(record);
            test::InsertRecord(*table, [&](TRecordImage& r) { r.SetSmallInt(small, 4); });
            test::WriteRecordIdIndex(*table);
            table->Flush({.force_data_header = true, .force_index_header = true});
            table->WriteUnlock();
            break;
          }
          default: break;
        }
      });
      channel.Send(static_cast<std::uint32_t>(code));
    }
    // The table is closed only after the parent stops sending, so any lock the child still holds
    // lasts until then.
    table->CloseFiles();
    return 0;
  };
}

std::uint32_t Ask(ChildProcess& child, std::uint32_t command) {
  if (!child.channel().Send(command)) return 0xFFFFFFFF;
  return child.channel().Receive().value_or(0xFFFFFFFF);
}

class OpenTablesBetweenProcessesTest : public ::testing::Test {
 protected:
  // The table is created and filled with the values 1, 2 and 3, then closed before any test forks
  // a child. Each side then opens it with its own file list and handles.
  void SetUp() override {
    test::CreateTable(dir_.path(), "Shared", kFields);
    auto table = test::OpenTable(dir_.path(), "Shared", true);
    const TFieldLayout small = test::Layouts(*table)[0];
    for (int i = 1; i <= 3; ++i) {
      test::InsertRecord(*table, [&](TRecordImage& r) { r.SetSmallInt(small, static_cast<std::int16_t>(i)); });
    }
    test::WriteRecordIdIndex(*table);
    table->CloseFiles();
  }
  // Every test ends with the table checker, so no interleaving of the two processes may leave the
  // table unsound.
  void TearDown() override { EXPECT_TABLE_SOUND(dir_ / "Shared"); }

  telvora::test::TempDir dir_;
  test::QuickFixedWait quick_;
};

TEST_F(OpenTablesBetweenProcessesTest, SharedLocksCoexistAndAWriteLockExcludesThem) {
  ChildProcess child(TableChild(dir_.path(), "Shared"));
  ASSERT_EQ(child.channel().Receive(), kOk);
  auto table = test::OpenTable(dir_.path(), "Shared");

  ASSERT_EQ(Ask(child, kSharedLock), kOk);
  // SharedLock returns whether it found a change made by another process; false here because
  // neither side wrote anything.
  EXPECT_FALSE(table->SharedLock());  // no change to report
  EXPECT_TRUE(table->shared_lock_held());
  table->SharedUnlock();
  // The child's shared lock keeps the parent's write lock out until the lock timeout, and the
  // failed attempt leaves no write lock held.
  EXPECT_EQ(ErrorCodeOf([&] { table->WriteLock(); }), VORA_LOCKTIMEOUT);
  EXPECT_FALSE(table->write_lock_held());

  ASSERT_EQ(Ask(child, kSharedUnlock), kOk);
  EXPECT_FALSE(table->WriteLock());
  EXPECT_EQ(Ask(child, kSharedLock), VORA_LOCKTIMEOUT);
  EXPECT_EQ(Ask(child, kWriteLock), VORA_LOCKTIMEOUT);
  table->WriteUnlock();
  EXPECT_EQ(Ask(child, kSharedLock), kOk);
  EXPECT_EQ(Ask(child, kSharedUnlock), kOk);
  table->CloseFiles();
}

TEST_F(OpenTablesBetweenProcessesTest, HeldRecordLockFailsTheOtherAfterEveryRetry) {
  ChildProcess child(TableChild(dir_.path(), "Shared"));
  ASSERT_EQ(child.channel().Receive(), kOk);
  ASSERT_EQ(Ask(child, kLockRecord1), kOk);
  ASSERT_EQ(Ask(child, kSharedUnlock), kOk);  // the lock's shared lock

  // With retries 0 and 3 the failing LockRecord makes 1 and 4 attempts. Each failure also gives up
  // the shared lock it took, while record 2 can still be locked.
  for (const std::uint32_t retries : {0u, 3u}) {
    SCOPED_TRACE(retries);
    auto table = test::OpenTable(dir_.path(), "Shared", false, test::QuickLockSettings(retries, 2));
    EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(1); }), VORA_RECLOCKFAILED);
    EXPECT_EQ(table->last_record_lock_attempts(), retries + 1);
    EXPECT_FALSE(table->shared_lock_held());
    // Another record is free.
    EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(2); }), 0);
    table->UnlockRecord(2);
    table->CloseFiles();
  }
  // Once the child lets record 1 go, the lock succeeds on its first attempt.
  ASSERT_EQ(Ask(child, kUnlockRecord1), kOk);
  auto table = test::OpenTable(dir_.path(), "Shared");
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(1); }), 0);
  EXPECT_EQ(table->last_record_lock_attempts(), 1u);
  table->CloseFiles();
}

TEST_F(OpenTablesBetweenProcessesTest, AChangeIsNoticedByTheNextSharedLock) {
  ChildProcess child(TableChild(dir_.path(), "Shared"));
  ASSERT_EQ(child.channel().Receive(), kOk);
  auto table = test::OpenTable(dir_.path(), "Shared");
  TDataFile& data = table->data_file();
  const TFieldLayout small = test::Layouts(*table)[0];

  EXPECT_FALSE(table->SharedLock());
  // Reading record 1 leaves all three records in the cache. This count is what the change
  // detection is later shown to clear.
  TRecord* record = data.GetRecord(1, ReadDirection::kForward, true);
  EXPECT_EQ(TRecordImage(record->MutableImage()).GetSmallInt(small), 1);
  data.ReleaseRecord(record);
  table->SharedUnlock();
  EXPECT_EQ(data.CachedRecordCount(), 3u);

  // Nothing changed: the caches stay.
  EXPECT_FALSE(table->SharedLock());
  table->SharedUnlock();
  EXPECT_EQ(data.CachedRecordCount(), 3u);

  ASSERT_EQ(Ask(child, kChangeRecord1AndAppend), kOk);
  // The child's flush is seen here: SharedLock reports a change, drops every cached record, and
  // rereads the counts (4 records) and record 1 (111).
  EXPECT_TRUE(table->SharedLock());
  EXPECT_EQ(data.CachedRecordCount(), 0u);
  EXPECT_EQ(data.PhysicalRecordCount(), 4);
  EXPECT_EQ(table->index_file().ActiveRecordCount(), 4);
  record = data.GetRecord(1);
  EXPECT_EQ(TRecordImage(record->MutableImage()).GetSmallInt(small), 111);
  data.ReleaseRecord(record);
  table->SharedUnlock();
  table->CloseFiles();
}

TEST_F(OpenTablesBetweenProcessesTest, ExclusiveOpeningKeepsTheOtherOut) {
  // The parent's exclusive opening is refused whether the child opened shared or exclusive, while
  // its shared opening is refused only by an exclusive child.
  for (const bool child_exclusive : {true, false}) {
    SCOPED_TRACE(child_exclusive ? "child exclusive" : "child shared");
    ChildProcess child(TableChild(dir_.path(), "Shared", child_exclusive));
    ASSERT_EQ(child.channel().Receive(), kOk);
    EXPECT_EQ(ErrorCodeOf([&] { test::OpenTable(dir_.path(), "Shared", true); }), VORA_OSEACCES);
    if (child_exclusive) {
      EXPECT_EQ(ErrorCodeOf([&] { test::OpenTable(dir_.path(), "Shared", false); }), VORA_OSEACCES);
    }
    // A refused opening must leave neither file name in this process's file list.
    EXPECT_FALSE(TFileList::Instance().Contains((dir_ / "Shared.DAT").string(), false));
    EXPECT_FALSE(TFileList::Instance().Contains((dir_ / "Shared.IDX").string(), false));
  }
}

}  // namespace
}  // namespace telvora::storage
