// The cursor's reading half on a table of a few thousand records, checked
// against an in-memory model: every move in natural order, the unique
// primary index and the non-unique name indexes, with and without a key
// range; record numbers, counts, bookmarks, key searches and the empty
// table's crack codes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/records/record_image.h"
#include "support/engine/cursor_table_writer.h"
#include "support/engine/cursor_test_model.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::engine {
namespace {

using test::CursorModel;
using test::TestOrder;
using test::TestRecord;

constexpr int kRecords = 2400;
// 2400 records share 500 names, so the name indexes hold duplicate keys: 400 names appear five
// times and 100 four times before any delete.
constexpr int kNameCount = 500;

// Three zero-padded digits make text order match number order; for example i = 3 gives 111, so
// "Name111". Because 37 and 500 share no factor, i from 0 to 499 yields every name once.
std::string NameOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "Name%03d", (i * 37) % kNameCount);
  return text;
}
// Ids are i * 7919 modulo the prime 10007, plus 1, so they are distinct for every i here and
// scattered: i = 1 gives 7920, i = 2 gives 5832. Primary order therefore differs from natural
// order. Cities cycle through City0 to City6.
TestRecord RecordOf(int i) { return {(i * 7919) % 10007 + 1, NameOf(i), "City" + std::to_string(i % 7)}; }
// Deletes i = 4, 13, 22 and so on: 267 of the 2400 records, leaving 2133, with holes spread
// through natural order.
bool IsDeleted(int i) { return i % 9 == 4; }

// Runs the call and answers the engine code of an EVoraEngineError it throws, or 0 when it returns
// normally; other exceptions pass through.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const storage::EVoraEngineError& e) {
    return static_cast<int>(e.EngineCode);
  }
  return 0;
}

std::int32_t NumberIn(std::span<const std::uint8_t> image) {
  // TRecordImage is built from a vector, so the viewed bytes are copied into one first.
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  return storage::TRecordImage(copy).RecordNumber();
}

// One shared table for the whole suite: it is only read.
class DataCursorNavigationTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests; the objects live on the heap until TearDownTestSuite. The
  // model records each appended record's number and id so it can predict every order.
  static void SetUpTestSuite() {
    dir_ = new telvora::test::TempDir();
    session_ = new TDataSession();
    model_ = new CursorModel();
    directory_ = &session_->OpenDirectory("Nav", dir_->path().string());
    directory_->CreateTable("People", test::CursorTableDefinition(), false, false);
    // Created with the same definition and never written, for the empty-table tests.
    directory_->CreateTable("Empty", test::CursorTableDefinition(), false, false);
    storage::TDataTable& table = directory_->OpenTableForCursor("People", {});
    // Appends and deletes run under the write lock and are flushed before unlocking, so the file
    // holds them when cursors open.
    table.WriteLock();
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < kRecords; ++i) {
      const std::int32_t n = test::AppendRecord(table, RecordOf(i));
      numbers.push_back(n);
      model_->Add(n, test::RecordIdOf(test::RecordImageOf(table, n)), RecordOf(i));
    }
    // Deletes come in a second pass after all appends, using the numbers kept from the first, so
    // the deleted slots lie inside natural order rather than at its end.
    for (int i = 0; i < kRecords; ++i) {
      if (!IsDeleted(i)) continue;
      test::DeleteRecord(table, numbers[static_cast<std::size_t>(i)]);
      model_->Delete(numbers[static_cast<std::size_t>(i)]);
    }
    table.Flush();
    table.WriteUnlock();
    directory_->CloseTable(table);
  }
  static void TearDownTestSuite() {
    // The directory is closed before its session is deleted, and the temporary directory goes
    // last.
    session_->CloseDirectory(*directory_);
    delete session_;
    delete model_;
    delete dir_;
  }

  std::unique_ptr<TDataCursor> Open(TestOrder order, const std::string& table = "People") {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(table);
    // The natural-order choice is set before opening; named indexes are selected once the cursor
    // is open. kPrimary selects nothing and keeps the order the cursor opens in.
    cursor->SetOpenInNaturalOrder(order == TestOrder::kNatural);
    cursor->OpenCursor();
    if (order == TestOrder::kByName) cursor->SelectIndex("ByName");
    if (order == TestOrder::kByCityName) cursor->SelectIndex("ByCityName");
    return cursor;
  }

  // A record buffer holding the given fields, for key searches and ranges.
  static std::vector<std::uint8_t> Buffer(TDataCursor& cursor, const TestRecord& r) {
    // Starts zeroed, so a field left out stays zero; the id is always written, 0 when the key
    // gives none, and empty names or cities are skipped.
    std::vector<std::uint8_t> image(cursor.RecordSize(), 0);
    storage::TRecordImage record(image);
    const auto fields = cursor.Fields();
    record.SetInteger(storage::TFieldLayout::Of(fields[0]), r.id);
    if (!r.name.empty()) record.SetString(storage::TFieldLayout::Of(fields[1]), r.name, {});
    if (!r.city.empty()) record.SetString(storage::TFieldLayout::Of(fields[2]), r.city, {});
    return image;
  }

  static std::int32_t Current(TDataCursor& cursor) {
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    EXPECT_EQ(cursor.GetCurrentRecord(buffer), 0);
    return NumberIn(buffer);
  }

  static telvora::test::TempDir* dir_;
  static TDataSession* session_;
  static TDataDirectory* directory_;
  static CursorModel* model_;
};

telvora::test::TempDir* DataCursorNavigationTest::dir_ = nullptr;
TDataSession* DataCursorNavigationTest::session_ = nullptr;
TDataDirectory* DataCursorNavigationTest::directory_ = nullptr;
CursorModel* DataCursorNavigationTest::model_ = nullptr;

TEST_F(DataCursorNavigationTest, TheFilledTableIsSound) {
  EXPECT_TABLE_SOUND(dir_->path() / "People");
  EXPECT_TABLE_SOUND(dir_->path() / "Empty");
}

struct NavigationCase {
  const char* label;
  TestOrder order;
  // An empty optional means no range; otherwise the inclusive bounds, passed to the cursor and to
  // the model alike.
  std::optional<std::pair<std::string, std::string>> name_range;
  std::optional<std::pair<std::int32_t, std::int32_t>> id_range;
};

const NavigationCase kNavigationCases[] = {
    {"natural", TestOrder::kNatural, {}, {}},
    {"primary", TestOrder::kPrimary, {}, {}},
    {"by name", TestOrder::kByName, {}, {}},
    {"by city and name", TestOrder::kByCityName, {}, {}},
    {"primary in an id range", TestOrder::kPrimary, {}, std::pair{2000, 6000}},
    {"by name in a name range", TestOrder::kByName, std::pair{std::string("Name100"), std::string("Name199")}, {}},
};

// Each case walks the order both ways, then tests jumps by record number, relative moves,
// bookmarks and a clone, all against the model's order for the same range.
TEST_F(DataCursorNavigationTest, EveryMoveFollowsTheModelOrder) {
  for (const NavigationCase& c : kNavigationCases) {
    SCOPED_TRACE(c.label);
    auto cursor = Open(c.order);
    if (c.id_range) {
      // Each bound uses one key field: the id for the primary index, the name for ByName.
      cursor->SetRange(false, Buffer(*cursor, {c.id_range->first, "", ""}), 1,
                       Buffer(*cursor, {c.id_range->second, "", ""}), 1);
    }
    if (c.name_range) {
      cursor->SetRange(false, Buffer(*cursor, {0, c.name_range->first, ""}), 1,
                       Buffer(*cursor, {0, c.name_range->second, ""}), 1);
    }
    const std::vector<std::int32_t> expected = model_->Order(c.order, c.name_range, c.id_range);
    const auto size = static_cast<std::int32_t>(expected.size());
    // More than 100 records keep every position used below, such as expected[34], inside the
    // order.
    ASSERT_GT(size, 100);
    EXPECT_EQ(cursor->GetRecordCount(), size);

    std::vector<std::uint8_t> buffer(cursor->RecordSize());
    // MoveFirst leaves the cursor on the crack before the first record, so the first MoveNext
    // reads it.
    cursor->MoveFirst();
    EXPECT_TRUE(cursor->AtBOF());
    EXPECT_FALSE(cursor->AtEOF());
    std::vector<std::int32_t> forward;
    bool numbers_follow = true;
    while (cursor->MoveNext(buffer) == 0) {
      forward.push_back(NumberIn(buffer));
      // Record numbers count from 1, so after each read the number must equal how many records
      // have been read.
      numbers_follow = numbers_follow && cursor->GetRecordNumber() == static_cast<std::int32_t>(forward.size());
    }
    EXPECT_EQ(forward, expected);
    EXPECT_TRUE(numbers_follow);
    EXPECT_TRUE(cursor->AtEOF());
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_EOF);
    // At EOF GetCurrentRecord answers VORA_EOF and leaves the buffer all zeros.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0));

    std::vector<std::int32_t> backward;
    while (cursor->MovePrior(buffer) == 0) backward.insert(backward.begin(), NumberIn(buffer));
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(cursor->AtBOF());
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_BOF);

    // MoveLast puts the cursor past the last record, so MovePrior reads the last one.
    cursor->MoveLast();
    EXPECT_EQ(cursor->MovePrior(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected.back());
    cursor->MoveFirst();
    EXPECT_EQ(cursor->MoveNext(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected.front());

    for (const std::int32_t k : {1, size / 2, size}) {
      EXPECT_TRUE(cursor->SetRecordNumber(k)) << k;
      EXPECT_EQ(Current(*cursor), expected[static_cast<std::size_t>(k - 1)]) << k;
      EXPECT_EQ(cursor->GetRecordNumber(), k);
    }
    // Asking for one past the count fails and leaves the cursor at EOF, from where MovePrior
    // reaches the last record.
    EXPECT_FALSE(cursor->SetRecordNumber(size + 1));
    EXPECT_TRUE(cursor->AtEOF());
    EXPECT_EQ(cursor->MovePrior(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected.back());
    // Record number 0 is checked only in index orders.
    if (c.order != TestOrder::kNatural) {
      EXPECT_FALSE(cursor->SetRecordNumber(0));
      EXPECT_TRUE(cursor->AtBOF());
      EXPECT_EQ(cursor->MoveNext(buffer), 0);
      EXPECT_EQ(NumberIn(buffer), expected.front());
    }

    // From record 10 (index 9), +25 reaches position 35, expected[34]; -30 reaches position 5,
    // expected[4]; -100 runs past the start to BOF, and size + 5 runs past the end.
    ASSERT_TRUE(cursor->SetRecordNumber(10));
    cursor->MoveBy(25);
    EXPECT_EQ(Current(*cursor), expected[34]);
    cursor->MoveBy(-30);
    EXPECT_EQ(Current(*cursor), expected[4]);
    cursor->MoveBy(-100);
    EXPECT_TRUE(cursor->AtBOF());
    cursor->MoveBy(size + 5);
    EXPECT_TRUE(cursor->AtEOF());

    // Bookmarks at one third and two thirds: the earlier one compares as -1 against the later one,
    // 1 the other way, 0 against itself.
    const std::int32_t k1 = size / 3;
    const std::int32_t k2 = 2 * size / 3;
    std::vector<std::uint8_t> b1(cursor->BookmarkSize());
    std::vector<std::uint8_t> b2(cursor->BookmarkSize());
    ASSERT_TRUE(cursor->SetRecordNumber(k1));
    cursor->GetBookmark(b1);
    ASSERT_TRUE(cursor->SetRecordNumber(k2));
    cursor->GetBookmark(b2);
    EXPECT_EQ(cursor->CompareBookmarks(b1, b2), -1);
    EXPECT_EQ(cursor->CompareBookmarks(b2, b1), 1);
    EXPECT_EQ(cursor->CompareBookmarks(b1, b1), 0);
    // Moving to the start first makes GotoBookmark actually move back to k1.
    cursor->MoveFirst();
    EXPECT_TRUE(cursor->GotoBookmark(b1, false));
    EXPECT_EQ(Current(*cursor), expected[static_cast<std::size_t>(k1 - 1)]);
    EXPECT_EQ(cursor->GetRecordNumber(), k1);

    // The clone keeps the index, the range (its count equals the ranged size) and the record, and
    // then moves on its own.
    auto clone = cursor->CloneCursor();
    EXPECT_EQ(clone->CurrentIndex(), cursor->CurrentIndex());
    EXPECT_EQ(clone->GetRecordCount(), size);
    EXPECT_EQ(Current(*clone), expected[static_cast<std::size_t>(k1 - 1)]);
    EXPECT_EQ(clone->MoveNext(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected[static_cast<std::size_t>(k1)]);
  }
}

// Under a filter a move counts only the records the filter keeps: in an
// index order the cursor reads the entries one by one, in natural order it
// counts through the record set. Long moves and moves that run out at
// either end land where the filtered model order says.
TEST_F(DataCursorNavigationTest, MovesUnderAFilterCountOnlyTheRecordsItKeeps) {
  // The filter keeps ids up to 5000; the model sees it as the id range 0 to 5000.
  constexpr std::int32_t kHighestKeptId = 5000;
  for (const NavigationCase& c : kNavigationCases) {
    if (c.id_range) continue;  // the model takes one id bound: the filter's
    SCOPED_TRACE(c.label);
    auto cursor = Open(c.order);
    if (c.name_range) {
      cursor->SetRange(false, Buffer(*cursor, {0, c.name_range->first, ""}), 1,
                       Buffer(*cursor, {0, c.name_range->second, ""}), 1);
    }
    cursor->ActivateFilter(cursor->AddFilter("Id <= " + std::to_string(kHighestKeptId), {}));
    const std::vector<std::int32_t> expected =
        model_->Order(c.order, c.name_range, std::pair{std::int32_t{0}, kHighestKeptId});
    const auto size = static_cast<std::int32_t>(expected.size());
    // More than 40 kept records keep expected[25] inside the order.
    ASSERT_GT(size, 40);
    EXPECT_EQ(cursor->GetRecordCount(), size);

    std::vector<std::uint8_t> buffer(cursor->RecordSize());
    cursor->MoveFirst();
    std::vector<std::int32_t> forward;
    while (cursor->MoveNext(buffer) == 0) forward.push_back(NumberIn(buffer));
    EXPECT_EQ(forward, expected);

    cursor->MoveFirst();
    ASSERT_EQ(cursor->MoveNext(buffer), 0);
    // From expected[0], +25 lands on expected[25] and -20 on expected[5], counting only records
    // the filter keeps.
    cursor->MoveBy(25);
    EXPECT_EQ(Current(*cursor), expected[25]);
    cursor->MoveBy(-20);
    EXPECT_EQ(Current(*cursor), expected[5]);
    // Overrunning the start by size + 5 leaves the cursor on the BOF crack only, so the next
    // MoveNext reads the first kept record.
    cursor->MoveBy(-(size + 5));
    EXPECT_TRUE(cursor->AtBOF() && !cursor->AtEOF());
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_BOF);
    EXPECT_EQ(cursor->MoveNext(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected.front());
    cursor->MoveBy(size + 5);
    EXPECT_TRUE(cursor->AtEOF() && !cursor->AtBOF());
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_EOF);
    EXPECT_EQ(cursor->MovePrior(buffer), 0);
    EXPECT_EQ(NumberIn(buffer), expected.back());
  }
}

TEST_F(DataCursorNavigationTest, CancelRangeShowsTheWholeIndexAgainOnTheSameRecord) {
  auto cursor = Open(TestOrder::kByName);
  // The range covers two names, so it holds their duplicates; record 2 is the second entry inside
  // the range.
  cursor->SetRange(false, Buffer(*cursor, {0, "Name200", ""}), 1, Buffer(*cursor, {0, "Name201", ""}), 1);
  const auto in_range = model_->Order(TestOrder::kByName, std::pair{std::string("Name200"), std::string("Name201")});
  ASSERT_FALSE(in_range.empty());
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(in_range.size()));
  ASSERT_TRUE(cursor->SetRecordNumber(2));
  const std::int32_t record = Current(*cursor);
  // The cursor stays on the same record, and its record number becomes that record's position in
  // the whole ByName order.
  cursor->CancelRange();
  const auto all = model_->Order(TestOrder::kByName);
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(all.size()));
  EXPECT_EQ(Current(*cursor), record);
  const auto at = std::find(all.begin(), all.end(), record);
  EXPECT_EQ(cursor->GetRecordNumber(), static_cast<std::int32_t>(at - all.begin()) + 1);

  // A range whose start lies above its end holds nothing.
  cursor->SetRange(false, Buffer(*cursor, {0, "Name300", ""}), 1, Buffer(*cursor, {0, "Name100", ""}), 1);
  // With no record in the range the cursor has no current record, rather than a BOF or EOF code.
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  std::vector<std::uint8_t> buffer(cursor->RecordSize());
  EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_NOCURRREC);
}

TEST_F(DataCursorNavigationTest, FindKeyFollowsTheKeyOrder) {
  const auto by_name = model_->Order(TestOrder::kByName);
  const auto by_city = model_->Order(TestOrder::kByCityName);
  const auto by_id = model_->Order(TestOrder::kPrimary);
  // Answers the first record number in the given order whose fields satisfy the predicate, or 0
  // when none does.
  auto first_where = [&](const std::vector<std::int32_t>& order, auto predicate) {
    for (std::int32_t n : order) {
      if (predicate(model_->Get(n).fields)) return n;
    }
    return std::int32_t{0};
  };
  struct FindCase {
    const char* label;
    TestOrder order;
    TestRecord key;
    // fields and partial go straight to FindKey: the cases use 0 fields to search on every key
    // field and partial 6 to match the first six characters, as "Name04" covers Name040 to
    // Name049.
    int fields;
    int partial;
    bool nearest;
    bool found;
    std::int32_t record;  // 0: the cursor stays where it was
  };
  // An id that is missing, between two present ones.
  std::size_t gap = 100;
  while (model_->Get(by_id[gap + 1]).fields.id == model_->Get(by_id[gap]).fields.id + 1) ++gap;
  // The loop walks primary order from position 100 until two neighbouring ids are not consecutive,
  // so some_id + 1 is absent and by_id[gap + 1] holds the next id above it.
  const std::int32_t some_id = model_->Get(by_id[gap]).fields.id;
  // A nearest search that misses lands on the first entry above the key, even "Zzz", which lands
  // on the last entry and not on EOF; an exact miss answers false and leaves the cursor where it
  // was.
  const FindCase cases[] = {
      {"one of two fields", TestOrder::kByCityName, {0, "", "City3"}, 1, 0, false, true,
       first_where(by_city, [](const TestRecord& r) { return r.city == "City3"; })},
      {"partial length 6", TestOrder::kByName, {0, "Name04", ""}, 0, 6, false, true,
       first_where(by_name, [](const TestRecord& r) { return r.name.rfind("Name04", 0) == 0; })},
      {"every field of a non-unique index", TestOrder::kByName, {0, "Name123", ""}, 0, 0, false, true,
       first_where(by_name, [](const TestRecord& r) { return r.name == "Name123"; })},
      {"missing name, nearest", TestOrder::kByName, {0, "Name123A", ""}, 1, 0, true, false,
       first_where(by_name, [](const TestRecord& r) { return r.name > "Name123A"; })},
      {"above every entry", TestOrder::kByName, {0, "Zzz", ""}, 1, 0, true, false, by_name.back()},
      {"exact id", TestOrder::kPrimary, {some_id, "", ""}, 0, 0, false, true, by_id[gap]},
      {"missing id, nearest", TestOrder::kPrimary, {some_id + 1, "", ""}, 0, 0, true, false, by_id[gap + 1]},
      {"missing id, exact", TestOrder::kPrimary, {some_id + 1, "", ""}, 0, 0, false, false, 0},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto cursor = Open(c.order);
    // Starting on record 7 tells a search that did not move apart from one that landed elsewhere.
    ASSERT_TRUE(cursor->SetRecordNumber(7));
    const std::int32_t before = Current(*cursor);
    std::vector<std::uint8_t> out(cursor->RecordSize());
    EXPECT_EQ(cursor->FindKey(Buffer(*cursor, c.key), false, c.fields, c.partial, c.nearest, out), c.found);
    const std::int32_t expected = c.record == 0 ? before : c.record;
    EXPECT_EQ(Current(*cursor), expected);
    EXPECT_FALSE(cursor->AtBOF() || cursor->AtEOF());
    if (c.record != 0) {
      EXPECT_EQ(NumberIn(out), expected);
    }
  }

  // Natural order has no keys: the search answers false without moving.
  auto natural = Open(TestOrder::kNatural);
  ASSERT_TRUE(natural->SetRecordNumber(5));
  const std::int32_t before = Current(*natural);
  // Here the search is called without an output buffer.
  EXPECT_FALSE(natural->FindKey(Buffer(*natural, {some_id, "", ""}), false, 0, 0, true));
  EXPECT_EQ(Current(*natural), before);
}

TEST_F(DataCursorNavigationTest, AnEmptyTableHasNoCurrentRecord) {
  for (const TestOrder order : {TestOrder::kNatural, TestOrder::kPrimary, TestOrder::kByName}) {
    SCOPED_TRACE(static_cast<int>(order));
    auto cursor = Open(order, "Empty");
    // Filled with 0xAA so that the zeroing by GetCurrentRecord can be seen.
    std::vector<std::uint8_t> buffer(cursor->RecordSize(), 0xAA);
    EXPECT_TRUE(cursor->AtBOF() && cursor->AtEOF());
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_NOCURRREC);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0));
    EXPECT_EQ(cursor->MoveNext(buffer), storage::VORA_EOF);
    EXPECT_EQ(cursor->MovePrior(buffer), storage::VORA_BOF);
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_NOCURRREC);
    // A jump to record 1 fails, and the record number of an empty table is 0.
    EXPECT_FALSE(cursor->SetRecordNumber(1));
    EXPECT_EQ(cursor->GetRecordNumber(), 0);
    cursor->MoveLast();
    EXPECT_EQ(cursor->GetCurrentRecord(buffer), storage::VORA_NOCURRREC);
  }
}

TEST_F(DataCursorNavigationTest, SelectIndexIgnoresCaseAndKeepsTheRecord) {
  auto cursor = Open(TestOrder::kPrimary);
  ASSERT_TRUE(cursor->SetRecordNumber(50));
  const std::int32_t record = Current(*cursor);
  const auto by_name = model_->Order(TestOrder::kByName);
  cursor->SelectIndex("BYNAME");
  // Index numbers follow the definition: ByName is 1 and ByCityName 2. IndexName answers the
  // defined spelling, not the one asked for.
  EXPECT_EQ(cursor->CurrentIndex(), 1);
  EXPECT_EQ(cursor->IndexName(), "ByName");
  EXPECT_EQ(Current(*cursor), record);
  EXPECT_EQ(cursor->GetRecordNumber(),
            static_cast<std::int32_t>(std::find(by_name.begin(), by_name.end(), record) - by_name.begin()) + 1);
  cursor->SelectIndex("bycityname");
  EXPECT_EQ(cursor->CurrentIndex(), 2);
  EXPECT_EQ(Current(*cursor), record);
  // Switching to natural order keeps the record too.
  cursor->SelectIndexNumber(TDataCursor::kNaturalOrder);
  EXPECT_TRUE(cursor->NaturalOrder());
  EXPECT_EQ(Current(*cursor), record);

  try {
    cursor->SelectIndex("NoSuchIndex");
    ADD_FAILURE() << "no error";
  } catch (const storage::EVoraEngineError& e) {
    // The message names both the missing index and the table.
    EXPECT_EQ(e.EngineCode, storage::VORA_INVALIDINDEXNAME);
    EXPECT_NE(std::string(e.what()).find("Invalid secondary index name 'NoSuchIndex' specified for the table 'People'"),
              std::string::npos)
        << e.what();
  }
  // A failed selection leaves the cursor in the order it had.
  EXPECT_TRUE(cursor->NaturalOrder());
}

TEST_F(DataCursorNavigationTest, OpenModesCannotChangeWhileOpen) {
  auto cursor = Open(TestOrder::kPrimary);
  const std::function<void()> setters[] = {[&] { cursor->SetReadOnly(true); },
                                           [&] { cursor->SetExclusive(true); },
                                           [&] { cursor->SetTableName("Other"); }};
  // Each setter throws VORA_TABLEOPEN while the cursor is open, and the table name stays as it
  // was.
  for (const auto& set : setters) EXPECT_EQ(CodeOf(set), storage::VORA_TABLEOPEN);
  EXPECT_EQ(cursor->TableName(), "People");
  cursor->CloseCursor();
  // Once closed, the same setters succeed, and the read-only flag holds the value just set.
  for (const auto& set : setters) EXPECT_EQ(CodeOf(set), 0);
  EXPECT_TRUE(cursor->ReadOnly());
}

TEST_F(DataCursorNavigationTest, SyncToCursorFindsTheOtherCursorsRecordInAnotherOrder) {
  auto natural = Open(TestOrder::kNatural);
  auto by_city = Open(TestOrder::kByCityName);
  // Syncing works both ways between natural order and the city-and-name index: each cursor ends on
  // the other's record.
  ASSERT_TRUE(natural->SetRecordNumber(321));
  EXPECT_EQ(by_city->SyncToCursor(*natural), 0);
  EXPECT_EQ(Current(*by_city), Current(*natural));
  ASSERT_TRUE(by_city->SetRecordNumber(17));
  EXPECT_EQ(natural->SyncToCursor(*by_city), 0);
  EXPECT_EQ(Current(*natural), Current(*by_city));
}

TEST_F(DataCursorNavigationTest, TablePropertiesAreTheDataFileHeaderOpenOrClosed) {
  auto cursor = Open(TestOrder::kPrimary);
  // Properties are read once while open and once after closing, then compared byte by byte.
  const auto open = cursor->TableProperties();
  cursor->CloseCursor();
  const auto closed = cursor->TableProperties();
  // The modified marker is the file's own: the open table clears it in
  // the image it keeps.
  for (std::size_t i = 0; i < open.size(); ++i) {
    // Only the modified marker's byte may differ between the open and the closed reading.
    if (i != storage::TDataFileHeader::kModifiedOffset) {
      EXPECT_EQ(closed[i], open[i]) << i;
    }
  }
}

}  // namespace
}  // namespace telvora::engine
