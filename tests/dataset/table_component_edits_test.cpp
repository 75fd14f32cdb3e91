// The road of an edit on real table files: what append, insert, edit, post,
// cancel and delete leave in the files and in every index, where the
// dataset stands afterwards, the error events' retry loop, and the
// messages of refused edits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "support/dataset/contacts_table.h"
#include "support/dataset/recording_link.h"

namespace telvora::dataset::test {
namespace {

using ::testing::ElementsAre;

// Three contacts whose Tel1 values 111, 222 and 333 sort in the same order as the names and the
// insertion order, so ByName and ByTel list them as the file does until a test changes a record;
// PostErrorEvent reuses Ali's 111 to collide on a unique key.
const std::vector<Contact> kThree = {{"Ali", "Karimi", "111"}, {"Bahar", "Amini", "222"}, {"Cyrus", "Navabi", "333"}};

// Each test starts from a fresh file holding the three kThree records, already open in Browsing
// state.
class TableEdits : public ContactsTest {
 protected:
  // CreateContacts must run before Open, because Open reads the table files that it writes.
  void SetUp() override {
    CreateContacts(dir_.path(), kThree);
    table_ = MakeTable();
    table_->Open();
  }
  // The table is destroyed before EXPECT_TABLE_SOUND inspects the files, so the component no
  // longer holds them while they are checked; the base TearDown runs only after that check.
  void TearDown() override {
    table_.reset();
    EXPECT_TABLE_SOUND(TablePath());
    ContactsTest::TearDown();
  }
  // Reading the current Name is how every test here tells which record the cursor stands on.
  std::string Name() { return table_->FieldByName("Name").AsString(); }
  // Writes the three text fields of the record being edited, so Edit, Append or Insert must come
  // first; writing while browsing is refused, as the WriteWhileBrowsing case shows.
  void Type(const std::string& name, const std::string& family, const std::string& tel) {
    table_->FieldByName("Name").SetAsString(name);
    table_->FieldByName("Family").SetAsString(family);
    table_->FieldByName("Tel1").SetAsString(tel);
  }

  std::unique_ptr<TVoraTable> table_;
};

TEST_F(TableEdits, AppendedRecordIsInTheFileAndEveryIndex) {
  table_->Append();
  Type("Dara", "Sadeghi", "444");
  table_->Post();
  EXPECT_EQ(table_->State(), TDataSetState::Browsing);
  EXPECT_EQ(Name(), "Dara");
  EXPECT_EQ(table_->RecordCount(), 4);
  EXPECT_THAT(StoredRows(dir_.path()), ElementsAre("Ali/Karimi/111", "Bahar/Amini/222", "Cyrus/Navabi/333",
                                                   "Dara/Sadeghi/444"));
  // Checking only the last entry is enough: Dara sorts after Cyrus and 444 after 333, so the new
  // record must end both the ByName and the ByTel order.
  EXPECT_EQ(StoredRows(dir_.path(), "ByName").back(), "Dara/Sadeghi/444");
  EXPECT_EQ(StoredRows(dir_.path(), "ByTel").back(), "Dara/Sadeghi/444");
}

TEST_F(TableEdits, RefreshPostsTheTextAControlHolds) {
  std::vector<std::string> log;
  TDataSource source(nullptr);
  source.SetDataSet(table_.get());
  RecordingLink link(log);
  link.SetDataSource(&source);
  table_->Append();
  // The link stands for a control whose typed text has not reached the field yet; Refresh while
  // Inserting has to take that text into Family and post the record before it rereads.
  link.pending_field = "Family";
  link.pending_text = "Tavakoli";
  table_->Refresh();
  EXPECT_EQ(table_->State(), TDataSetState::Browsing);
  // Name and Tel1 were never set, and unset text is stored as null, so the stored row shows them
  // empty on either side of the Family value.
  EXPECT_EQ(StoredRows(dir_.path()).back(), "/Tavakoli/");
}

TEST_F(TableEdits, PostWithoutChangeStillInserts) {
  // Family is filled while the record is being created, so the change does not count and Modified
  // stays false; Post must insert the record anyway.
  table_->OnNewRecord = [](TVoraDataSet& ds) { ds.FieldByName("Family").SetAsString("Default"); };
  table_->Append();
  EXPECT_FALSE(table_->Modified());
  table_->Post();
  EXPECT_EQ(StoredRows(dir_.path()).size(), 4u);
  EXPECT_EQ(StoredRows(dir_.path()).back(), "/Default/");
}

TEST_F(TableEdits, CancelAfterAppendLeavesTheLastRecordCurrent) {
  // Moving to the first record shows that Cancel does not return to where the cursor stood before
  // Append: it leaves the last record, Cyrus, current.
  table_->First();
  table_->Append();
  Type("Dara", "Sadeghi", "444");
  table_->Cancel();
  EXPECT_EQ(Name(), "Cyrus");
  EXPECT_EQ(StoredRows(dir_.path()).size(), 3u);
}

TEST_F(TableEdits, CancelAfterInsertReturnsToTheRecordItStoodBefore) {
  table_->First();
  table_->Next();
  // Insert places the new record in front of Bahar, the second record; after Cancel, Bahar is
  // current again rather than Ali or Cyrus.
  table_->Insert();
  Type("Dara", "Sadeghi", "444");
  table_->Cancel();
  EXPECT_EQ(Name(), "Bahar");
}

TEST_F(TableEdits, DeleteWhileInsertingRemovesNothing) {
  table_->Last();
  // The raw bytes are captured before Append so the later comparison can prove that Delete in
  // Inserting state wrote nothing to the file.
  const auto before = telvora::test::TableFileBytes(dir_.path(), kContacts);
  table_->Append();
  Type("Dara", "Sadeghi", "444");
  // In Inserting state, Delete discards the unposted record the way Cancel does: the dataset
  // returns to Browsing on Cyrus.
  table_->Delete();
  EXPECT_EQ(table_->State(), TDataSetState::Browsing);
  EXPECT_EQ(Name(), "Cyrus");
  EXPECT_EQ(telvora::test::TableFileBytes(dir_.path(), kContacts), before);
}

TEST_F(TableEdits, DeleteRemovesTheRecordAndShowsTheNext) {
  table_->First();
  table_->Next();
  // Deleting Bahar, the middle record, makes the following record, Cyrus, current, and her key 222
  // must also leave ByTel.
  table_->Delete();
  EXPECT_EQ(Name(), "Cyrus");
  EXPECT_THAT(StoredRows(dir_.path(), "ByTel"), ElementsAre("Ali/Karimi/111", "Cyrus/Navabi/333"));
}

TEST_F(TableEdits, EditAndPostRewritesTheRecordAndItsKeys) {
  table_->First();
  table_->Edit();
  table_->FieldByName("Tel1").SetAsString("999");
  // While the record is in Edit state, OldValue still gives the stored value next to the new one.
  EXPECT_EQ(table_->FieldByName("Tel1").OldValue(), TVariant(std::string("111")));
  table_->Post();
  EXPECT_EQ(table_->FieldByName("Tel1").AsString(), "999");
  // As text, 999 sorts after 222 and 333, so Ali moving to the end of ByTel proves the old key 111
  // was removed and the new key written.
  EXPECT_THAT(StoredRows(dir_.path(), "ByTel"), ElementsAre("Bahar/Amini/222", "Cyrus/Navabi/333", "Ali/Karimi/999"));
}

TEST_F(TableEdits, FailedPostKeepsTheUsersValues) {
  table_->Append();
  // Family is left empty, and a required field with no value refuses the post; the dataset stays
  // in Inserting with the typed values kept, so the user can correct them.
  Type("Dara", "", "444");
  EXPECT_THROW(table_->Post(), EDatabaseError);
  EXPECT_EQ(table_->State(), TDataSetState::Inserting);
  EXPECT_EQ(Name(), "Dara");
  EXPECT_EQ(table_->FieldByName("Tel1").AsString(), "444");
  EXPECT_EQ(StoredRows(dir_.path()).size(), 3u);
}

TEST_F(TableEdits, EmptyTextIsStoredAsNull) {
  table_->First();
  table_->Edit();
  // The lower-case name still finds the field, while FieldName keeps the table's spelling, Tel1.
  TField& tel = table_->FieldByName("tel1");
  // Text made only of blanks counts as empty: it becomes a null value that reads back as an empty
  // string.
  tel.SetAsString("   ");
  EXPECT_TRUE(VarIsNull(tel.Value()));
  EXPECT_EQ(tel.AsString(), "");
  EXPECT_TRUE(tel.IsNull());
  EXPECT_EQ(tel.FieldName(), "Tel1");
}

// A duplicate telephone number fails the post with 9729; the error event
// decides what happens next.
struct ErrorEventCase {
  const char* label;
  TDataAction action;
  // Only when this is set does the handler replace the duplicate 111 with a free number before
  // asking for a retry.
  bool fixes_value;
  const char* expected_outcome;  // "posted", "error 9729" or "aborted"
  // The state expected once Post has returned or thrown: a failed or aborted post leaves the
  // record in Inserting.
  TDataSetState expected_state;
};

class PostErrorEvent : public TableEdits, public ::testing::WithParamInterface<ErrorEventCase> {};

TEST_P(PostErrorEvent, ChoosesTheOutcome) {
  const ErrorEventCase& c = GetParam();
  int calls = 0;
  int code = 0;
  // The handler counts its calls, records the engine code the failure carried, and answers with
  // the case's action; the case is captured by reference, so it must outlive the post.
  table_->OnPostError = [&](TVoraDataSet& ds, const EDatabaseError& e, TDataAction& action) {
    ++calls;
    code = storage::EngineErrorCodeOf(e);
    action = c.action;
    // The value is changed on the first call only; 444 is not among kThree's numbers, so the
    // retried post passes the unique ByTel index.
    if (c.fixes_value && calls == 1) ds.FieldByName("Tel1").SetAsString("444");
    if (calls > 3) action = TDataAction::daFail;  // never loop for ever
  };
  table_->Append();
  // Tel1 111 duplicates Ali's number, so this post must violate the unique telephone key.
  Type("Dara", "Sadeghi", "111");
  std::string outcome = "posted";
  try {
    table_->Post();
  } catch (const storage::EVoraEngineError& e) {
    outcome = "error " + std::to_string(e.EngineCode);
  } catch (const EAbort&) {
    outcome = "aborted";
  }
  EXPECT_EQ(outcome, c.expected_outcome);
  EXPECT_EQ(table_->State(), c.expected_state);
  EXPECT_EQ(code, storage::VORA_KEYVIOL);
  // Exactly one call in every case: the retried post succeeds without raising again, and Fail and
  // Abort end the post at once.
  EXPECT_EQ(calls, 1);
}

// The case label names each instance, so failures read as Fail, Abort or Retry instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Actions, PostErrorEvent,
                         ::testing::Values(
                             ErrorEventCase{"Fail", TDataAction::daFail, false, "error 9729", TDataSetState::Inserting},
                             ErrorEventCase{"Abort", TDataAction::daAbort, false, "aborted", TDataSetState::Inserting},
                             ErrorEventCase{"Retry", TDataAction::daRetry, true, "posted", TDataSetState::Browsing}),
                         [](const ::testing::TestParamInfo<ErrorEventCase>& p) { return std::string(p.param.label); });

// Refused operations and their messages.
struct RefusalCase {
  const char* label;
  // Runs against the opened fixture table; an exception other than EDatabaseError escapes the
  // catch below and fails the test on its own.
  std::function<void(TVoraTable&)> op;
  const char* expected_message;
};

class Refusals : public TableEdits, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, FailWithTheirMessage) {
  const RefusalCase& c = GetParam();
  std::string message;
  try {
    // If op raises nothing, message stays empty and the comparison fails.
    c.op(*table_);
  } catch (const EDatabaseError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, c.expected_message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Refusals,
    ::testing::Values(
        RefusalCase{"WriteWhileBrowsing", [](TVoraTable& table) { table.FieldByName("Name").SetAsString("x"); },
                    "Table is not in edit or insert mode."},
        RefusalCase{"UnknownField", [](TVoraTable& table) { table.FieldByName("Nope"); }, "Field 'Nope' not found"},
        RefusalCase{"ReadOnlyField",
                    [](TVoraTable& table) {
                      // Edit comes first so that the refusal comes from the field's read-only flag
                      // and not from the browsing state.
                      table.Edit();
                      table.FieldByName("Tel1").SetReadOnly(true);
                      table.FieldByName("Tel1").SetAsString("x");
                    },
                    "Field Tel1 cannot be modified."},
        RefusalCase{"ReadOnlyTable",
                    [](TVoraTable& table) {
                      // The table is reopened read-only, so Append meets the read-only refusal
                      // rather than any other.
                      table.Close();
                      table.SetReadOnly(true);
                      table.Open();
                      table.Append();
                    },
                    "Cannot modify a read-only dataset"},
        RefusalCase{"DeleteOnReadOnlyTable",
                    [](TVoraTable& table) {
                      table.Close();
                      table.SetReadOnly(true);
                      table.Open();
                      // Delete is refused on a read-only table even though no edit was begun.
                      table.Delete();
                    },
                    "Cannot modify a read-only dataset"},
        RefusalCase{"TableNameWhileOpen", [](TVoraTable& table) { table.SetTableName("Other"); },
                    "Cannot perform this operation on an open dataset"},
        RefusalCase{"DatabaseNameWhileOpen", [](TVoraTable& table) { table.SetDatabaseName("Other"); },
                    "Cannot perform this operation on an open dataset"},
        RefusalCase{"ExclusiveWhileOpen", [](TVoraTable& table) { table.SetExclusive(true); },
                    "Cannot perform this operation on an open dataset"},
        RefusalCase{"MissingTableName",
                    [](TVoraTable& table) {
                      table.Close();
                      // The name is cleared while the table is closed, because changing it on an
                      // open table is refused (see TableNameWhileOpen); Open then fails on the
                      // empty name.
                      table.SetTableName("");
                      table.Open();
                    },
                    "Missing table name."}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.label); });

TEST_F(TableEdits, FindFieldGivesNoneForAnUnknownName) {
  EXPECT_EQ(table_->FindField("Nope"), nullptr);
  // FindField matches names regardless of case and returns the very field object that FieldByName
  // gives; an unknown name gives null instead of raising.
  EXPECT_EQ(table_->FindField("FAMILY"), &table_->FieldByName("Family"));
  table_->First();
  // The list is split at semicolons with the blanks around names ignored and case disregarded, and
  // the values come back in the listed order.
  EXPECT_EQ(table_->FieldValuesList("name; tel1"),
            (std::vector<TVariant>{std::string("Ali"), std::string("111")}));
}

// Persistent fields named in another case than the table's, one with a
// label of its own: AutoDisplayLabels labels every field with the table's
// spelling at opening, which the required-field message then shows.
TEST_F(ContactsTest, AutoDisplayLabelsLabelsFieldsWithTheTablesNames) {
  CreateContacts(dir_.path(), kThree);
  struct Case {
    bool auto_labels;
    std::vector<std::string> labels;  // Id, Name, Family, Tel1 after opening
    const char* required_message;
  };
  // Without AutoDisplayLabels only Tel1 has a label, and the message falls back to the persistent
  // field's own spelling FAMILY; with it, every label is replaced by the table's spelling, even
  // the hand-set Phone.
  const Case cases[] = {
      {false, {"", "", "", "Phone"}, "Field 'FAMILY' must have a value"},
      {true, {"Id", "Name", "Family", "Tel1"}, "Field 'Family' must have a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auto_labels);
    auto table = MakeTable();
    std::vector<std::unique_ptr<TField>> fields;
    // Attaching these fields before Open makes the table use them, with names whose case differs
    // from the table's.
    for (const char* name : {"id", "name", "FAMILY", "tel1"}) {
      fields.push_back(std::make_unique<TField>(nullptr));
      fields.back()->SetFieldName(name);
      fields.back()->SetDataSet(table.get());
    }
    fields.back()->SetDisplayLabel("Phone");
    table->SetAutoDisplayLabels(c.auto_labels);
    table->Open();
    std::vector<std::string> labels;
    for (int i = 0; i < table->FieldCount(); ++i) labels.push_back(table->Fields(i)->DisplayLabel());
    EXPECT_EQ(labels, c.labels);
    table->Append();
    std::string message;
    try {
      table->Post();
    } catch (const EDatabaseError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.required_message);
    // The unposted record is cancelled and the table closed, so each loop pass ends with its table
    // idle before its fields are released.
    table->Cancel();
    table->Close();
    // Detaching keeps the table and the fields from referring to each other when the pass ends;
    // fields was declared after table, so it is destroyed first.
    for (auto& field : fields) field->SetDataSet(nullptr);
  }
  EXPECT_TABLE_SOUND(TablePath());
}

TEST(TableNames, PathInTableNameBecomesTheDatabase) {
  TVoraTable table(nullptr);
  // A path in the table name is split: the folder, with backslashes turned into slashes and a
  // trailing slash, becomes DatabaseName, and the last part becomes TableName.
  table.SetTableName("C:\\Data\\PhoneBook");
  EXPECT_EQ(table.DatabaseName(), "C:/Data/");
  EXPECT_EQ(table.TableName(), "PhoneBook");
  table.SetTableName("/srv/phone/PhoneBook");
  EXPECT_EQ(table.DatabaseName(), "/srv/phone/");
  EXPECT_EQ(table.TableName(), "PhoneBook");
  EXPECT_EQ(table.EngineVersion(), "3.24");
}

}  // namespace
}  // namespace telvora::dataset::test
