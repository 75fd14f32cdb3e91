// A detail table following its master: the range on the detail's index
// follows the master's record, an appended detail record takes the
// master's values, and the detail shows everything again when the master
// goes. Also key ranges set by hand and the link's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dataset/contacts_table.h"
#include "support/dataset/detail_tables.h"
#include "support/dataset/recording_link.h"

namespace telvora::dataset::test {
namespace {

// The master visits these in this order, as the First/Next steps in the tests show; Bahram gets no
// calls in SetUp.
const std::vector<Contact> kPeople = {{"Ali", "a", "1"}, {"Bahram", "b", "2"}, {"Reza", "r", "3"}};

// Returns the text of the exception op throws, or a fixed marker when it throws nothing. A test
// can then compare messages with one EXPECT_EQ, and a missing throw shows as a mismatch rather
// than an escape.
std::string MessageOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// The detail reads the calls table through ByContact and follows the master's Name through
// master_source_. Everything is only configured here; each test decides when master and detail
// open.
class MasterDetail : public ContactsTest {
 protected:
  void SetUp() override {
    CreateContacts(dir_.path(), kPeople);
    // The calls are stored interleaved. The ByContact range still reads Ali's a1, a2, a3 and
    // Reza's r1, r2 in that order.
    CreateCalls(dir_.path(), {{"Reza", "r1"}, {"Ali", "a1"}, {"Reza", "r2"}, {"Ali", "a2"}, {"Ali", "a3"}});
    master_ = MakeTable();
    master_source_.SetDataSet(master_.get());
    // The owner is nullptr; the fixture holds the detail through unique_ptr instead.
    detail_ = std::make_unique<TVoraTable>(nullptr);
    detail_->SetDatabaseName(dir_.path().string());
    detail_->SetTableName(kCalls);
    detail_->SetIndexName("ByContact");
    detail_->SetMasterSource(&master_source_);
    // The master field list names the master's field whose value bounds the detail's ByContact
    // range.
    detail_->SetMasterFields("Name");
  }
  void TearDown() override {
    // The detail goes first, while the source and master it links to still exist. The source is
    // then cleared before the master it points at is freed.
    detail_.reset();
    master_source_.SetDataSet(nullptr);
    master_.reset();
    // All tables are released before the calls file is checked, so the check sees every posted
    // write.
    EXPECT_TABLE_SOUND(dir_ / kCalls);
    ContactsTest::TearDown();
  }
  // The detail's notes, first to last.
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    // Starting at First leaves the detail's cursor at the end of its range. A test that reads the
    // current record afterwards must move the cursor first.
    for (detail_->First(); !detail_->Eof(); detail_->Next()) notes.push_back(detail_->FieldByName("Note").AsString());
    return notes;
  }

  std::unique_ptr<TVoraTable> master_;
  TDataSource master_source_{nullptr};
  std::unique_ptr<TVoraTable> detail_;
};

TEST_F(MasterDetail, DetailFollowsTheMastersRecord) {
  master_->Open();
  detail_->Open();
  using V = std::vector<std::string>;
  // Ali is the master's first record, so the range holds his three calls.
  EXPECT_EQ(Notes(), (V{"a1", "a2", "a3"}));
  master_->Next();  // Bahram: no calls
  EXPECT_TRUE(detail_->IsEmpty());
  EXPECT_EQ(detail_->RecordCount(), 0);
  // On Reza the detail's cursor already stands on the first record of the new range.
  master_->Next();
  EXPECT_EQ(detail_->FieldByName("Note").AsString(), "r1");
  EXPECT_EQ(Notes(), (V{"r1", "r2"}));
  master_->First();
  EXPECT_EQ(Notes(), (V{"a1", "a2", "a3"}));
  // The master closes: the detail shows all its records again.
  master_->Close();
  // With no master record the range is lifted, and all five calls show in ByContact order.
  EXPECT_EQ(detail_->RecordCount(), 5);
  EXPECT_EQ(Notes(), (V{"a1", "a2", "a3", "r1", "r2"}));
  // And follows again when the master comes back.
  master_->Open();
  master_->Last();
  // Last puts the master on Reza, so the range is his two calls again.
  EXPECT_EQ(Notes(), (V{"r1", "r2"}));
}

TEST_F(MasterDetail, DetailOpenedAfterTheMasterStartsInItsRange) {
  master_->Open();
  master_->Last();
  // The detail opens inside the range of the master's current record (Reza) without waiting for
  // the master to move.
  detail_->Open();
  EXPECT_EQ(detail_->RecordCount(), 2);
  EXPECT_EQ(detail_->FieldByName("Note").AsString(), "r1");
}

TEST_F(MasterDetail, RefusedIndexChangeKeepsTheRange) {
  master_->Open();
  detail_->Open();
  // Neither refused change touches the detail's index, so the Ali range stays in effect.
  EXPECT_THROW(detail_->SetIndexName("Nope"), EDatabaseError);
  EXPECT_THROW(detail_->SetIndexFieldNames("Note"), EDatabaseError);
  EXPECT_EQ(detail_->IndexName(), "ByContact");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"a1", "a2", "a3"}));
  // Another index with the same leading field keeps following.
  detail_->SetIndexFieldNames("Contact");
  // The range now comes from the new index and still moves with the master.
  master_->Last();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(MasterDetail, AppendedDetailTakesTheMastersValues) {
  master_->Open();
  // The master stands on Bahram, who has no calls, so the appended record starts in an empty
  // range.
  master_->Next();
  detail_->Open();
  detail_->Append();
  // Append fills the link field Contact from the master's Name before any value is set by hand.
  EXPECT_EQ(detail_->FieldByName("Contact").AsString(), "Bahram");
  detail_->FieldByName("Note").SetAsString("b1");
  detail_->Post();
  // The posted record falls inside Bahram's range and is now the only record shown.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"b1"}));
  master_->First();
  // Back on Ali there are three calls; b1 is Bahram's and lies outside.
  EXPECT_EQ(detail_->RecordCount(), 3);
}

TEST_F(MasterDetail, LinkRefusals) {
  // A source whose dataset is the detail itself, directly or through a
  // chain of masters.
  TDataSource own(nullptr);
  own.SetDataSet(detail_.get());
  // The detail may not follow its own dataset.
  EXPECT_EQ(MessageOf([&] { detail_->SetMasterSource(&own); }), "Circular data links are not allowed.");
  // The master may not follow the detail either, because that would close the loop detail, master,
  // detail.
  EXPECT_EQ(MessageOf([&] { master_->SetMasterSource(&own); }), "Circular data links are not allowed.");
  // The source is cleared before it goes out of scope, so it no longer refers to the detail.
  own.SetDataSet(nullptr);
  // The refused assignments left the original link in place.
  EXPECT_EQ(detail_->MasterSource(), &master_source_);

  master_->Open();
  detail_->Open();
  // ByContact has one key field.
  EXPECT_EQ(MessageOf([&] { detail_->SetMasterFields("Name;Family"); }), "Field index out of range.");
  // A refused master field list leaves the detail open and browsing.
  EXPECT_EQ(detail_->State(), TDataSetState::Browsing);
  EXPECT_EQ(MessageOf([&] { detail_->SetMasterFields("Nope"); }), "Field 'Nope' not found");
}

// Plain fixture: ContactsTest supplies the folder and MakeTable, with no master or detail.
class KeyRanges : public ContactsTest {};

TEST_F(KeyRanges, RangeOnTheCurrentIndexThroughKeyEditing) {
  // The Tel1 keys are 10, 20, 30, 40, so the range 15 to 30 covers only Bahram's 20 and Reza's 30.
  CreateContacts(dir_.path(), {{"Ali", "a", "10"}, {"Bahram", "b", "20"}, {"Reza", "r", "30"}, {"Sara", "s", "40"}});
  auto table = MakeTable();
  table->SetIndexName("ByTel");
  std::vector<std::string> log;
  TDataSource source(nullptr);
  // The link records what the source passes on. The log is cleared after Open, so entry 0 comes
  // from SetRange.
  RecordingLink link(log);
  source.SetDataSet(table.get());
  link.SetDataSource(&source);
  table->Open();
  log.clear();
  // SetRange builds its keys in the key-editing state, which the link sees as editing, and then
  // returns to Browsing.
  table->SetRange({TVariant{"15"}}, {TVariant{"30"}});
  EXPECT_EQ(log.at(0), "link:editing");
  EXPECT_EQ(table->State(), TDataSetState::Browsing);
  EXPECT_EQ(table->RecordCount(), 2);
  // After the range is applied the cursor is on the range's first record.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Bahram");
  table->Last();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Reza");
  table->CancelRange();
  EXPECT_EQ(table->RecordCount(), 4);
  // CancelRange lifts the range but keeps the current record, Reza.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Reza");
  // A key outside the index's fields is refused while building.
  table->SetIndexName("");
  // Two values per key are more than the index's key fields. The build fails partway, and the
  // table goes back to Browsing with no range.
  EXPECT_EQ(MessageOf([&] { table->SetRange({TVariant{std::int64_t{1}}, TVariant{std::int64_t{2}}},
                                                 {TVariant{std::int64_t{3}}, TVariant{std::int64_t{4}}}); }),
            "Field index out of range.");
  EXPECT_EQ(table->State(), TDataSetState::Browsing);
  EXPECT_EQ(table->RecordCount(), 4);
  // The link is detached from the source before the locals are destroyed.
  link.SetDataSource(nullptr);
}

TEST_F(KeyRanges, KeysBuiltStepByStep) {
  CreateContacts(dir_.path(), {{"Ali", "a", "10"}, {"Bahram", "b", "20"}, {"Reza", "r", "30"}, {"Sara", "s", "40"}});
  auto table = MakeTable();
  table->SetIndexName("ByTel");
  table->Open();
  // In KeyEditing, field writes go to the range's start key rather than to a record.
  table->SetRangeStart();
  EXPECT_EQ(table->State(), TDataSetState::KeyEditing);
  // Only fields of the current index accept values while a key is being edited.
  EXPECT_EQ(MessageOf([&] { table->FieldByName("Name").SetAsString("x"); }), "Field Name is not in the current index.");
  table->FieldByName("Tel1").SetAsString("15");
  // A cancelled key is put back as it was: no range.
  table->Cancel();
  // The cancelled start key left no bounds, so applying keeps all four records.
  table->ApplyRange();
  EXPECT_EQ(table->RecordCount(), 4);

  table->SetRangeStart();
  table->FieldByName("Tel1").SetAsString("15");
  // Moving on to the end key keeps the start value 15 already set.
  table->SetRangeEnd();
  table->FieldByName("Tel1").SetAsString("30");
  table->ApplyRange();
  EXPECT_EQ(table->State(), TDataSetState::Browsing);
  EXPECT_EQ(table->RecordCount(), 2);
  // EditRangeEnd reopens the stored end key, so its earlier value 30 reads back.
  table->EditRangeEnd();
  EXPECT_EQ(table->FieldByName("Tel1").AsString(), "30");
  table->FieldByName("Tel1").SetAsString("40");
  table->ApplyRange();
  // The bounds are now 15 to 40, covering 20, 30 and 40.
  EXPECT_EQ(table->RecordCount(), 3);
  // Applying moves the cursor to the range's first record, Bahram.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Bahram");
}

TEST_F(KeyRanges, KeyFieldWithoutAFieldObjectIsRefused) {
  CreateContacts(dir_.path(), {{"Ali", "a", "10"}});
  auto table = MakeTable();
  // Persistent fields without the primary key's Id.
  std::vector<std::unique_ptr<TField>> fields;
  // Fields bound to the table before Open become its only fields, as FieldCount 3 shows, so Id
  // gets no field object.
  for (const char* name : {"Name", "Family", "Tel1"}) {
    fields.push_back(std::make_unique<TField>(nullptr));
    fields.back()->SetFieldName(name);
    fields.back()->SetDataSet(table.get());
  }
  table->Open();
  EXPECT_EQ(table->FieldCount(), 3);
  // The index's first key field is Id, and without a field object it cannot be reached.
  EXPECT_EQ(MessageOf([&] { table->IndexFields(0); }), "Cannot access index field Id.");
  // SetRange fails the same way before any bound is applied.
  EXPECT_EQ(MessageOf([&] { table->SetRange({TVariant{std::int64_t{1}}}, {TVariant{std::int64_t{1}}}); }),
            "Cannot access index field Id.");
  // Both failures leave the table browsing.
  EXPECT_EQ(table->State(), TDataSetState::Browsing);
  table->Close();
  // The table is closed first and only then is each field unbound from it.
  for (auto& field : fields) field->SetDataSet(nullptr);
}

}  // namespace
}  // namespace telvora::dataset::test
