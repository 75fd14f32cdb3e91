// The dataset's states and the order of its events and data-link
// notifications, operation by operation, from each starting state, on an
// empty table and on one holding records.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dataset/contacts_table.h"
#include "support/dataset/recording_link.h"

namespace telvora::dataset::test {
namespace {

using S = TDataSetState;

// Where a case starts: the state and whether a field was already typed.
enum class Start { Closed, Browsing, Editing, EditingTyped, Inserting, InsertingTyped, KeyEditing };

// The operations a case can run. RunOp maps each one to a single call on the table, and the
// table's own rules decide what it does from the prepared state.
enum class Op { Open, Close, Edit, Append, Insert, Post, Cancel, Delete, Refresh, Next, First, SetRangeStart };

// One row of the case table: the starting state and rows, the operation, and the state, event log
// and error message expected after it.
struct Case {
  const char* label;
  Start start;
  bool data;
  Op op;
  S expected_state;
  std::vector<std::string> expected_log;
  // Empty means the operation must not throw. The test compares the caught message with this, so a
  // case expecting no error also fails if one is raised.
  const char* expected_error = "";
};

// Errors are not caught here; the test catches EDatabaseError around this call, so a refused
// operation still has its state and log checked.
void RunOp(TVoraTable& table, Op op) {
  switch (op) {
    case Op::Open: table.Open(); break;
    case Op::Close: table.Close(); break;
    case Op::Edit: table.Edit(); break;
    case Op::Append: table.Append(); break;
    case Op::Insert: table.Insert(); break;
    case Op::Post: table.Post(); break;
    case Op::Cancel: table.Cancel(); break;
    case Op::Delete: table.Delete(); break;
    case Op::Refresh: table.Refresh(); break;
    case Op::Next: table.Next(); break;
    case Op::First: table.First(); break;
    case Op::SetRangeStart: table.SetRangeStart(); break;
  }
}

// Brings the table into the case's starting state. Closed returns before Open, and Browsing only
// opens, through the default branch. The Typed starts also set one field so the record counts as
// changed, which decides whether a later Next, Refresh or SetRangeStart posts the record or
// cancels it.
void Prepare(TVoraTable& table, Start start) {
  if (start == Start::Closed) return;
  table.Open();
  switch (start) {
    case Start::Editing: table.Edit(); break;
    case Start::EditingTyped:
      table.Edit();
      table.FieldByName("Tel1").SetAsString("555");
      break;
    case Start::Inserting: table.Append(); break;
    case Start::InsertingTyped:
      table.Append();
      // Family is set because posting a new record without it fails with the required-field error,
      // as PostMissingRequired shows.
      table.FieldByName("Family").SetAsString("Rad");
      break;
    case Start::KeyEditing: table.SetRangeStart(); break;
    default: break;
  }
}

// The log of leaving a new record without posting it. It is shared by the cases that cancel,
// delete or refresh an insert, and it holds scroll events as well as the cancel events.
const std::vector<std::string> kCancelInsert = {"BeforeCancel", "BeforeScroll", "link:browsing", "link:dataset",
                                                "AfterCancel", "AfterScroll"};
// The log of starting a new record, shared by Append, Insert and an Edit on an empty table.
// OnNewRecord comes after the links hear of the editing state and before they hear of the new
// data.
const std::vector<std::string> kStartInsert = {"BeforeInsert", "BeforeScroll", "link:editing", "OnNewRecord",
                                               "link:dataset", "AfterInsert", "AfterScroll"};

// Concatenates the parts in order: Join({{"a"}, {"b", "c"}}) gives {"a", "b", "c"}. It is used
// where one operation first posts or cancels and then scrolls.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Takes the table helpers of ContactsTest and one Case per instantiation.
class DatasetStateTransitions : public ContactsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DatasetStateTransitions, StateAndEventsInOrder) {
  const Case& c = GetParam();
  std::vector<Contact> rows;
  // With data the table holds two records; otherwise it is created empty, which changes what Edit
  // and Delete do.
  if (c.data) rows = {{"Ali", "Karimi", "111"}, {"Sara", "Amini", "222"}};
  CreateContacts(dir_.path(), rows);
  std::vector<std::string> log;
  auto table = MakeTable();
  TDataSource source(nullptr);
  source.SetDataSet(table.get());
  RecordingLink link(log);
  link.SetDataSource(&source);
  // The link and the event handlers write into the same log, so the test checks their order
  // relative to each other, not only each list on its own.
  RecordEvents(*table, log);
  Prepare(*table, c.start);
  // Cleared after Prepare so the log holds only what the operation itself caused.
  log.clear();

  std::string error;
  try {
    RunOp(*table, c.op);
  } catch (const EDatabaseError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, c.expected_error);
  EXPECT_EQ(table->State(), c.expected_state);
  EXPECT_EQ(log, c.expected_log);
}

// Each test is named by its label, so labels must be unique, valid test names. For example,
// NextPostsTypedEdit starts from an edit with Tel1 typed: Next first posts, giving two link:update
// entries and then BeforePost through AfterPost, and only then scrolls.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatasetStateTransitions,
    ::testing::Values(
        Case{"OpenWithData", Start::Closed, true, Op::Open, S::Browsing, {"BeforeOpen", "link:active", "AfterOpen"}},
        Case{"OpenEmpty", Start::Closed, false, Op::Open, S::Browsing, {"BeforeOpen", "link:active", "AfterOpen"}},
        Case{"Close", Start::Browsing, true, Op::Close, S::Closed, {"BeforeClose", "link:inactive", "AfterClose"}},
        Case{"CloseWhileEditing", Start::Editing, true, Op::Close, S::Closed,
             {"BeforeClose", "link:inactive", "link:browsing", "AfterClose"}},
        Case{"Edit", Start::Browsing, true, Op::Edit, S::Editing,
             {"BeforeEdit", "link:editing", "link:record", "AfterEdit"}},
        Case{"EditWhileEditing", Start::Editing, true, Op::Edit, S::Editing, {}},
        Case{"EditEmptyInserts", Start::Browsing, false, Op::Edit, S::Inserting, kStartInsert},
        Case{"Append", Start::Browsing, true, Op::Append, S::Inserting, kStartInsert},
        Case{"Insert", Start::Browsing, true, Op::Insert, S::Inserting, kStartInsert},
        Case{"InsertEmpty", Start::Browsing, false, Op::Insert, S::Inserting, kStartInsert},
        Case{"PostEdit", Start::EditingTyped, true, Op::Post, S::Browsing,
             {"link:update", "BeforePost", "link:browsing", "link:dataset", "AfterPost"}},
        Case{"PostInsert", Start::InsertingTyped, false, Op::Post, S::Browsing,
             {"link:update", "BeforePost", "link:browsing", "link:dataset", "AfterPost"}},
        Case{"PostMissingRequired", Start::Inserting, true, Op::Post, S::Inserting,
             {"link:update", "BeforePost", "link:focus Family"}, "Field 'Family' must have a value"},
        Case{"PostWhileBrowsing", Start::Browsing, true, Op::Post, S::Browsing, {}},
        Case{"CancelEdit", Start::EditingTyped, true, Op::Cancel, S::Browsing,
             {"BeforeCancel", "link:browsing", "link:dataset", "AfterCancel"}},
        Case{"CancelInsert", Start::InsertingTyped, true, Op::Cancel, S::Browsing, kCancelInsert},
        Case{"Delete", Start::Browsing, true, Op::Delete, S::Browsing,
             {"BeforeDelete", "BeforeScroll", "link:dataset", "AfterDelete", "AfterScroll"}},
        Case{"DeleteWhileEditing", Start::EditingTyped, true, Op::Delete, S::Browsing,
             {"BeforeDelete", "BeforeScroll", "link:browsing", "link:dataset", "AfterDelete", "AfterScroll"}},
        Case{"DeleteWhileInsertingCancels", Start::InsertingTyped, true, Op::Delete, S::Browsing, kCancelInsert},
        Case{"DeleteEmpty", Start::Browsing, false, Op::Delete, S::Browsing, {},
             "Cannot perform this operation on an empty dataset"},
        Case{"NextLeavesUntouchedEdit", Start::Editing, true, Op::Next, S::Browsing,
             Join({{"link:update", "BeforeCancel", "link:browsing", "link:dataset", "AfterCancel"},
                   {"BeforeScroll", "link:scrolled", "AfterScroll"}})},
        Case{"NextPostsTypedEdit", Start::EditingTyped, true, Op::Next, S::Browsing,
             Join({{"link:update", "link:update", "BeforePost", "link:browsing", "link:dataset", "AfterPost"},
                   {"BeforeScroll", "link:scrolled", "AfterScroll"}})},
        Case{"RefreshCancelsUntouchedInsert", Start::Inserting, true, Op::Refresh, S::Browsing,
             Join({{"BeforeRefresh", "link:update"}, kCancelInsert, {"link:dataset", "AfterRefresh"}})},
        Case{"RefreshPostsTypedInsert", Start::InsertingTyped, true, Op::Refresh, S::Browsing,
             {"BeforeRefresh", "link:update", "link:update", "BeforePost", "link:browsing", "link:dataset",
              "AfterPost", "link:dataset", "AfterRefresh"}},
        Case{"First", Start::Browsing, true, Op::First, S::Browsing,
             {"BeforeScroll", "link:dataset", "AfterScroll"}},
        Case{"SetRangeStart", Start::Browsing, true, Op::SetRangeStart, S::KeyEditing,
             {"link:editing", "link:dataset"}},
        Case{"SetRangeStartLeavesEdit", Start::EditingTyped, true, Op::SetRangeStart, S::KeyEditing,
             {"link:update", "link:update", "BeforePost", "link:browsing", "link:dataset", "AfterPost",
              "link:editing", "link:dataset"}},
        Case{"PostKey", Start::KeyEditing, true, Op::Post, S::Browsing, {"link:update", "link:browsing", "link:dataset"}},
        Case{"CancelKey", Start::KeyEditing, true, Op::Cancel, S::Browsing, {"link:browsing", "link:dataset"}},
        Case{"DeleteWhileKeyEditingCancels", Start::KeyEditing, true, Op::Delete, S::Browsing,
             {"link:browsing", "link:dataset"}},
        Case{"EditWhileKeyEditingPostsTheKey", Start::KeyEditing, true, Op::Edit, S::Editing,
             {"link:update", "link:browsing", "link:dataset", "BeforeEdit", "link:editing", "link:record",
              "AfterEdit"}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// Destroying an open table closes it without asking (no BeforeClose) but
// tells that it closed, whatever it was doing; a pending change is dropped.
TEST_F(ContactsTest, DestroyingAnOpenTableRunsAfterCloseButNotBeforeClose) {
  CreateContacts(dir_.path(), {{"Ali", "Karimi", "111"}, {"Sara", "Amini", "222"}});
  // The files are read before the loop, so each destruction is compared with the rows as first
  // written.
  const std::vector<std::string> stored = StoredRows(dir_.path());
  // Only open states are tried, since a closed table has nothing to close.
  for (const Start start : {Start::Browsing, Start::EditingTyped, Start::InsertingTyped, Start::KeyEditing}) {
    SCOPED_TRACE(static_cast<int>(start));
    std::vector<std::string> log;
    auto table = MakeTable();
    RecordEvents(*table, log);
    Prepare(*table, start);
    log.clear();
    // Destroying the table is the only action here, and the log, cleared just before it, holds
    // only what destruction reports.
    table.reset();
    EXPECT_EQ(log, std::vector<std::string>{"AfterClose"});
    // The typed Tel1 and Family values do not reach the files: destruction drops the pending
    // change instead of posting it.
    EXPECT_EQ(StoredRows(dir_.path()), stored);
  }
  // Checked once after all four destructions, so none of them may leave the table's files damaged.
  EXPECT_TABLE_SOUND(TablePath());
}

// The ordinal values are part of the contract: callers compare ranges.
TEST(DatasetStates, OrdinalValues) {
  // Every state paired with the integer its static_cast must give; any reordering of the
  // enumeration fails here.
  const std::vector<std::pair<S, int>> values = {
      {S::Closed, 0},        {S::Browsing, 1},      {S::Editing, 2},       {S::Inserting, 3},
      {S::KeyEditing, 4},    {S::Calculating, 5},   {S::Filtering, 6},     {S::NewValues, 7},
      {S::OldValues, 8},     {S::CurrentValues, 9}, {S::BlockReading, 10}, {S::InternalCalculating, 11},
      {S::Opening, 12}};
  for (const auto& [state, value] : values) EXPECT_EQ(static_cast<int>(state), value);
}

}  // namespace
}  // namespace telvora::dataset::test
