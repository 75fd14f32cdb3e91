// Moving through a table with a window of several buffered records, as a
// grid shows it: the current record, the at-start and at-end flags, the
// records in the window, record numbers, counts and bookmarks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dataset/contacts_table.h"
#include "support/dataset/recording_link.h"

namespace telvora::dataset::test {
namespace {

// Seven contacts named A to G in natural order, so a name's letter gives its record number, which
// the step loop checks.
const std::vector<Contact> kSeven = {{"A", "a", "1"}, {"B", "b", "2"}, {"C", "c", "3"}, {"D", "d", "4"},
                                     {"E", "e", "5"}, {"F", "f", "6"}, {"G", "g", "7"}};

// One scripted move: an action on the table, then the current name, both flags and the window
// names expected after it.
struct Step {
  const char* label;
  std::function<void(TVoraTable&)> op;
  const char* name;
  bool bof;
  bool eof;
  std::vector<std::string> window;
};

class Navigation : public ContactsTest {
 protected:
  void SetUp() override {
    CreateContacts(dir_.path(), kSeven);
    table_ = MakeTable();
    source_.SetDataSet(table_.get());
    // Three buffers for the link: every step below expects a window of three records.
    link_.SetBufferCount(3);
    link_.SetDataSource(&source_);
    table_->Open();
  }
  // Detaches the link from the source before the table is destroyed, and both happen before the
  // base fixture tears down.
  void TearDown() override {
    link_.SetDataSource(nullptr);
    table_.reset();
    ContactsTest::TearDown();
  }
  // The names in the window, row by row, as a grid paints them.
  std::vector<std::string> Window() {
    std::vector<std::string> names;
    for (int row = 0; row < table_->WindowRecordCount(); ++row) {
      // SetActiveRecordIndex answers the index it replaces; putting it back keeps this read from
      // moving the current record the tests check.
      const int old = table_->SetActiveRecordIndex(row);
      names.push_back(table_->FieldByName("Name").AsString());
      table_->SetActiveRecordIndex(old);
    }
    return names;
  }

  std::vector<std::string> log_;
  std::unique_ptr<TVoraTable> table_;
  TDataSource source_{nullptr};
  RecordingLink link_{log_};
};

TEST_F(Navigation, StepsThroughTheTable) {
  // From B, MoveBy(3) lands on E and the window scrolls to end on it (C, D, E); Prior to D stays
  // inside the window, so it does not move. Record 6 shows E, F, G.
  const std::vector<Step> steps = {
      {"open", [](TVoraTable&) {}, "A", true, false, {"A", "B", "C"}},
      {"next", [](TVoraTable& t) { t.Next(); }, "B", false, false, {"A", "B", "C"}},
      {"by 3", [](TVoraTable& t) { t.MoveBy(3); }, "E", false, false, {"C", "D", "E"}},
      {"prior", [](TVoraTable& t) { t.Prior(); }, "D", false, false, {"C", "D", "E"}},
      {"last", [](TVoraTable& t) { t.Last(); }, "G", false, true, {"E", "F", "G"}},
      {"next at end", [](TVoraTable& t) { t.Next(); }, "G", false, true, {"E", "F", "G"}},
      {"back 10", [](TVoraTable& t) { t.MoveBy(-10); }, "A", true, false, {"A", "B", "C"}},
      {"prior at start", [](TVoraTable& t) { t.Prior(); }, "A", true, false, {"A", "B", "C"}},
      {"record 6", [](TVoraTable& t) { t.SetRecNo(6); }, "F", false, false, {"E", "F", "G"}},
      {"first", [](TVoraTable& t) { t.First(); }, "A", true, false, {"A", "B", "C"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.op(*table_);
    EXPECT_EQ(table_->FieldByName("Name").AsString(), step.name);
    EXPECT_EQ(table_->Bof(), step.bof);
    EXPECT_EQ(table_->Eof(), step.eof);
    EXPECT_EQ(Window(), step.window);
    EXPECT_EQ(table_->WindowRecordCount(), 3);
    // For example, 'F' - 'A' + 1 = 6.
    EXPECT_EQ(table_->RecNo(), step.name[0] - 'A' + 1);
  }
  EXPECT_EQ(table_->RecordCount(), 7);
}

TEST_F(Navigation, LinkRowFollowsTheActiveRecord) {
  // From A, moving by 4 reaches E with the window C, D, E, so the link's row is 2 counting from 0;
  // Prior to D keeps that window and gives row 1.
  table_->MoveBy(4);
  EXPECT_EQ(link_.ActiveRecord(), 2);
  table_->Prior();
  EXPECT_EQ(link_.ActiveRecord(), 1);
}

TEST_F(Navigation, BookmarkReturnsToItsRecord) {
  // Moving by 2 from A gives C; the bookmark must bring the table back there from the last record,
  // and C's mark sorts before D's.
  table_->MoveBy(2);
  const std::vector<std::uint8_t> mark = table_->GetBookmark();
  table_->Last();
  table_->GotoBookmark(mark);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "C");
  table_->Next();
  EXPECT_EQ(table_->CompareBookmarks(mark, table_->GetBookmark()), -1);
  EXPECT_EQ(table_->CompareBookmarks(mark, mark), 0);
}

TEST_F(Navigation, IndexNameOrdersTheRecords) {
  table_->Last();
  // Changing the index keeps G current; its new Tel1 "0" sorts below every other Tel1, so G
  // becomes the first record in ByTel order, ahead of A and B.
  table_->SetIndexName("ByTel");
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "G");
  table_->Edit();
  table_->FieldByName("Tel1").SetAsString("0");
  table_->Post();
  table_->First();
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "G");
  EXPECT_EQ(Window(), (std::vector<std::string>{"G", "A", "B"}));
}

}  // namespace
}  // namespace telvora::dataset::test
