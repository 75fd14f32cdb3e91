// Filters on a cursor: adding them (limits and errors), switching them on
// and off, dropping them, moving and counting through them, and their sets
// following the cursor's own inserts, edits and deletes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "support/engine/filter_test_table.h"

namespace telvora::engine {
namespace {

using test::FilterTables;
using Names = std::vector<std::string>;

// Numbers of the Id, Name and Code fields as MakeRecord, FieldText and VisibleTexts take them, in
// the order the description in SetUp lists the fields.
constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kName = 2;
constexpr std::uint16_t kCode = 3;

// The result of FailureOf: code 0 and an empty detail mean the operation threw nothing.
struct Failure {
  std::uint32_t code = 0;
  std::string detail;
};

// Runs the operation and returns the engine error code and context detail it threw. Only
// EVoraEngineError is caught, so any other exception still fails the test.
Failure FailureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const storage::EVoraEngineError& e) {
    return {e.EngineCode, e.ContextDetail};
  }
  return {};
}

class FilterCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Id is the primary key and ByName is a secondary index on Name, which the tests pick as a
    // cursor order.
    tables_.Create("People",
                   test::MakeDescription(0,
                                            {{"Id", storage::kTypeInteger, 0, 0, 0},
                                             {"Name", storage::kTypeString, 0, 20, 0},
                                             {"Code", storage::kTypeInteger, 0, 0, 0}},
                                            {"", {kId}, true}, {{"ByName", {kName}}}));
    TDataCursor& writer = tables_.Open("People");
    const Names names = {"Dora", "anna", "Bert", "alma", "Carl", "axel"};
    // Ids run 1 to 6 in list order, so Code (id % 3) is 1, 2, 0, 1, 2, 0. The lowercase names
    // anna, alma and axel (ids 2, 4, 6) are the ones every 'a*' filter keeps.
    for (std::size_t i = 0; i < names.size(); ++i) Insert(writer, static_cast<int>(i + 1), names[i]);
  }
  void TearDown() override {
    // Every cursor is closed before the table check reads the file.
    tables_.CloseAll();
    EXPECT_TABLE_SOUND(tables_.Table("People"));
  }

  void Insert(TDataCursor& cursor, int id, const std::string& name) {
    std::vector<std::uint8_t> record =
        test::MakeRecord(cursor, {{kId, std::to_string(id)}, {kName, name}, {kCode, std::to_string(id % 3)}});
    cursor.InsertRecord(record, false);
  }

  // Moves the cursor to the visible record with the name and returns it.
  std::vector<std::uint8_t> RecordWithName(TDataCursor& cursor, const std::string& name) {
    // If the name is not found, the cursor is left past the last record and an empty buffer comes
    // back, so callers go on with a test that has already failed.
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    cursor.MoveFirst();
    while (cursor.MoveNext(buffer) == 0) {
      if (test::FieldText(cursor, buffer, kName) == name) return buffer;
    }
    ADD_FAILURE() << name << " not visible";
    return {};
  }

  FilterTables tables_;
};

TEST_F(FilterCursorTest, AddFilterRefusesBadExpressionsAndLeavesTheListAlone) {
  TDataCursor& cursor = tables_.Open("People");
  TFilter* kept = cursor.AddFilter("Code = 1", {});
  struct Case {
    const char* text;
    const char* detail;  // the start of the message, "" to skip
  };
  // An empty detail makes the prefix check below compare zero characters, so only the error code
  // is checked for those texts.
  const Case cases[] = {
      {"Name = ", ""},
      {"Name", "filter expression must be a boolean expression"},
      {"Code + 1", "filter expression must be a boolean expression"},
      {"", "filter expression is invalid"},
      {"Nobody = 1", ""},
      {"Name = 'a' AND", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Failure failure = FailureOf([&] { cursor.AddFilter(c.text, {}); });
    EXPECT_EQ(failure.code, storage::VORA_INVALIDFILTER);
    EXPECT_EQ(failure.detail.substr(0, std::string(c.detail).size()), c.detail);
    // A refused expression must not leave a half-built filter behind, so the count stays at the
    // one filter added first.
    EXPECT_EQ(cursor.FilterCount(), 1u);
  }
  EXPECT_EQ(cursor.FilterAt(0), kept);
  // An empty callback is refused with the same code as a bad expression.
  EXPECT_EQ(FailureOf([&] { cursor.AddFilter(TFilterCallback{}, nullptr, {}); }).code, storage::VORA_INVALIDFILTER);
}

TEST_F(FilterCursorTest, SixtyFourFiltersFitAndTheNextIsRefused) {
  TDataCursor& cursor = tables_.Open("People");
  for (std::size_t i = 0; i < TDataCursor::kMaxFilters; ++i) cursor.AddFilter("Code >= 0", {});
  // Expression filters and callback filters share one limit: once kMaxFilters are in the list,
  // both kinds are refused.
  EXPECT_EQ(FailureOf([&] { cursor.AddFilter("Code >= 0", {}); }).code, storage::VORA_INTERNALLIMIT);
  EXPECT_EQ(FailureOf([&] { cursor.AddFilter([](void*, TDataCursor&, auto, auto) { return true; }, nullptr, {}); }).code,
            storage::VORA_INTERNALLIMIT);
  EXPECT_EQ(cursor.FilterCount(), TDataCursor::kMaxFilters);
  // With no handle, every filter is switched on. Each one here is "Code >= 0", which keeps all six
  // records.
  cursor.ActivateFilter();
  EXPECT_EQ(cursor.GetRecordCount(), 6);
}

TEST_F(FilterCursorTest, AHandleOfAnotherCursorIsRefused) {
  TDataCursor& cursor = tables_.Open("People");
  TDataCursor& other = tables_.Open("People");
  // Both cursors are on the same table, yet the handle belongs only to the cursor that made it;
  // the failed calls must not drop it from that cursor either.
  TFilter* foreign = other.AddFilter("Code = 1", {});
  for (const auto& op : std::vector<std::function<void()>>{[&] { cursor.ActivateFilter(foreign); },
                                                          [&] { cursor.DeactivateFilter(foreign); },
                                                          [&] { cursor.DropFilter(foreign); }}) {
    EXPECT_EQ(FailureOf(op).code, storage::VORA_NOSUCHFILTER);
  }
  EXPECT_EQ(other.FilterCount(), 1u);
}

TEST_F(FilterCursorTest, ExpressionFiltersStandBeforeCallbackFilters) {
  TDataCursor& cursor = tables_.Open("People");
  // The callback is added first, yet FilterAt shows it after both expressions, which keep their
  // own adding order.
  TFilter* callback = cursor.AddFilter([](void*, TDataCursor&, auto, auto) { return true; }, nullptr, {});
  TFilter* first = cursor.AddFilter("Code = 1", {});
  TFilter* second = cursor.AddFilter("Code = 0", {});
  ASSERT_EQ(cursor.FilterCount(), 3u);
  EXPECT_EQ(cursor.FilterAt(0), first);
  EXPECT_EQ(cursor.FilterAt(1), second);
  EXPECT_EQ(cursor.FilterAt(2), callback);
}

TEST_F(FilterCursorTest, MovesAndCountsGoThroughTheFilter) {
  for (const char* order : {"natural", "", "ByName"}) {
    SCOPED_TRACE(order);
    TDataCursor& cursor = tables_.Open("People", order);
    TFilter* filter = cursor.AddFilter("Name = 'a*'", {});
    cursor.ActivateFilter(filter);
    // Natural order and the empty order give the 'a*' names in id order (2, 4, 6); ByName uses
    // byte order, so alma comes before anna.
    const Names expected = std::string(order) == "ByName" ? Names{"alma", "anna", "axel"} : Names{"anna", "alma", "axel"};
    EXPECT_EQ(test::VisibleTexts(cursor, kName), expected);
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    // MoveLast leaves the cursor past the end, so the first MovePrior yields the last visible
    // record. Three priors reach the first, and a fourth reports VORA_BOF.
    cursor.MoveLast();
    ASSERT_EQ(cursor.MovePrior(buffer), 0);
    EXPECT_EQ(test::FieldText(cursor, buffer, kName), expected.back());
    EXPECT_EQ(cursor.MovePrior(buffer), 0);
    EXPECT_EQ(cursor.MovePrior(buffer), 0);
    EXPECT_EQ(test::FieldText(cursor, buffer, kName), expected.front());
    EXPECT_EQ(cursor.MovePrior(buffer), storage::VORA_BOF);
  }
}

TEST_F(FilterCursorTest, SwitchingFiltersOnAndOffChangesWhatIsVisible) {
  TDataCursor& cursor = tables_.Open("People", "ByName");
  TFilter* starts_with_a = cursor.AddFilter("Name = 'a*'", {});
  TFilter* code_one = cursor.AddFilter("Code = 1", {});  // ids 1 Dora and 4 alma
  EXPECT_EQ(cursor.GetRecordCount(), 6);               // added, not active
  cursor.ActivateFilter(starts_with_a);
  EXPECT_EQ(test::VisibleTexts(cursor, kName), (Names{"alma", "anna", "axel"}));
  cursor.ActivateFilter(code_one);
  // Active filters must all pass, so only alma, with Code 1 and a leading 'a', is left.
  EXPECT_EQ(test::VisibleTexts(cursor, kName), (Names{"alma"}));
  cursor.DeactivateFilter(starts_with_a);
  // Byte order: capitals first.
  EXPECT_EQ(test::VisibleTexts(cursor, kName), (Names{"Dora", "alma"}));
  cursor.DropFilter(code_one);
  EXPECT_EQ(cursor.FilterCount(), 1u);
  EXPECT_EQ(cursor.GetRecordCount(), 6);
  EXPECT_FALSE(cursor.SetMode());
  // Only starts_with_a is left and it is off, so the call with no handle switches it back on: 3
  // records.
  cursor.ActivateFilter();
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  // With no handle, every filter is dropped and the full count of 6 comes back.
  cursor.DropFilter();
  EXPECT_EQ(cursor.FilterCount(), 0u);
  EXPECT_EQ(cursor.GetRecordCount(), 6);
}

TEST_F(FilterCursorTest, ActivatingKeepsTheCursorOnItsRecordWhenItStaysVisible) {
  TDataCursor& cursor = tables_.Open("People", "ByName");
  const std::vector<std::uint8_t> anna = RecordWithName(cursor, "anna");
  TFilter* filter = cursor.AddFilter("Name = 'a*'", {});
  // The cursor sits on anna, who passes, so switching the filter on leaves it there.
  cursor.ActivateFilter(filter);
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  ASSERT_EQ(cursor.GetCurrentRecord(buffer), 0);
  EXPECT_EQ(test::FieldText(cursor, buffer, kName), "anna");
  // Bert is not visible: the cursor goes on to the next visible record in
  // Name order (Bert, Carl, Dora, alma, ...).
  cursor.DeactivateFilter(filter);
  RecordWithName(cursor, "Bert");
  cursor.ActivateFilter(filter);
  ASSERT_EQ(cursor.GetCurrentRecord(buffer), 0);
  EXPECT_EQ(test::FieldText(cursor, buffer, kName), "alma");
}

TEST_F(FilterCursorTest, TheCursorsOwnWritesMoveRecordsInAndOutOfTheSet) {
  for (const char* order : {"natural", "ByName"}) {
    SCOPED_TRACE(order);
    TDataCursor& cursor = tables_.Open("People", order);
    TFilter* filter = cursor.AddFilter("Name = 'a*'", {});
    cursor.ActivateFilter(filter);
    const std::int32_t before = cursor.GetRecordCount();

    // zoe fails 'a*' and does not change the count; amy passes and raises it by one.
    Insert(cursor, 100, "zoe");
    EXPECT_EQ(cursor.GetRecordCount(), before);
    Insert(cursor, 101, "amy");
    EXPECT_EQ(cursor.GetRecordCount(), before + 1);

    // amy becomes bea: she leaves the set; alma becomes ada: she stays.
    std::vector<std::uint8_t> amy = RecordWithName(cursor, "amy");
    std::vector<std::uint8_t> edited = test::MakeRecord(cursor, {{kId, "101"}, {kName, "bea"}, {kCode, "1"}});
    ASSERT_EQ(cursor.GetCurrentRecord(amy, true), 0);
    cursor.ModifyRecord(edited, true, false);
    // The edit keeps Id 101 but renames amy to bea, who fails the filter, so the set loses her at
    // once.
    EXPECT_EQ(cursor.GetRecordCount(), before);
    Names visible = test::VisibleTexts(cursor, kName);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "bea"), 0);

    // zoe (not visible) is edited through another cursor: no effect until
    // that change reaches this one, then zoe becomes avi and shows.
    TDataCursor& other = tables_.Open("People");
    std::vector<std::uint8_t> zoe = RecordWithName(other, "zoe");
    ASSERT_EQ(other.GetCurrentRecord(zoe, true), 0);
    std::vector<std::uint8_t> avi_values = test::MakeRecord(other, {{kId, "100"}, {kName, "avi"}, {kCode, "0"}});
    other.ModifyRecord(avi_values, true, false);
    // The count on this cursor already reflects the other cursor's edit: zoe, now avi, passes the
    // filter.
    EXPECT_EQ(cursor.GetRecordCount(), before + 1);

    // Deleting a visible record takes it out.
    std::vector<std::uint8_t> avi = RecordWithName(cursor, "avi");
    cursor.DeleteRecord(avi, false);
    EXPECT_EQ(cursor.GetRecordCount(), before);
    visible = test::VisibleTexts(cursor, kName);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "avi"), 0);

    // Put the table back for the next order.
    cursor.DeactivateFilter(filter);
    const std::vector<std::uint8_t> bea = RecordWithName(cursor, "bea");
    // bea fails the filter, so the filter is switched off first to reach her. Deleting her and avi
    // leaves the six SetUp records, so "before" is 3 again in the next order.
    cursor.DeleteRecord(bea, false);
    // Closing every cursor makes the next pass open a new cursor with no filters.
    tables_.CloseAll();
  }
}

TEST_F(FilterCursorTest, ACallbackIsAskedOnlyAboutRecordsTheFiltersBeforeItKeep) {
  TDataCursor& cursor = tables_.Open("People");
  int asked = 0;
  // Added before the expression, the callback still runs after it, so it only sees records that
  // pass 'a*'.
  TFilter* callback = cursor.AddFilter(
      [&](void* dataset, TDataCursor& on, std::span<const std::uint8_t> record, std::int32_t) {
        // The dataset pointer given to AddFilter comes back to the callback unchanged, together
        // with the cursor that holds the filter.
        EXPECT_EQ(dataset, &asked);
        EXPECT_EQ(&on, &cursor);
        ++asked;
        return test::FieldText(on, record, kName) != "anna";
      },
      &asked, {});
  TFilter* filter = cursor.AddFilter("Name = 'a*'", {});
  cursor.ActivateFilter(filter);
  cursor.ActivateFilter(callback);
  // No move has been made, yet the callback has already been asked about anna, alma and axel:
  // switching the filter on runs it over the set.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(test::VisibleTexts(cursor, kName), (Names{"alma", "axel"}));
  // A new record passing the expression is put to the callback as well.
  Insert(cursor, 50, "anna");
  // The new anna passes the expression, so the callback is asked a fourth time and rejects her,
  // and the count stays at 2.
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
}

TEST_F(FilterCursorTest, AClonedCursorCarriesTheFilters) {
  TDataCursor& cursor = tables_.Open("People", "ByName");
  TFilter* filter = cursor.AddFilter("Name = 'a*'", {});
  cursor.AddFilter("Code = 1", {});
  cursor.ActivateFilter(filter);
  std::unique_ptr<TDataCursor> clone = cursor.CloneCursor();
  EXPECT_EQ(clone->FilterCount(), 2u);
  // The clone keeps which filters are on, as well as the list: only 'a*' is active, which gives 3.
  // With Code = 1 on as well, the count would be 1.
  EXPECT_EQ(clone->GetRecordCount(), 3);
  EXPECT_EQ(test::VisibleTexts(*clone, kName), test::VisibleTexts(cursor, kName));
}

}  // namespace
}  // namespace telvora::engine
