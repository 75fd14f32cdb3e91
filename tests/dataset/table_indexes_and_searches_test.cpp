// Index selection and searching by field values on the table component:
// index definitions, IndexName and IndexFieldNames, and Locate and Lookup
// through the dataset's own cursor, a kept search cursor and a temporary
// filter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/index_def.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "support/dataset/contacts_table.h"
#include "support/dataset/recording_link.h"

namespace telvora::dataset::test {
namespace {

// In primary (insertion) order; by name: Ali, Alireza, Amir, Bahram, Reza,
// Reza, Sara.
const std::vector<Contact> kPeople = {{"Bahram", "b", "51"}, {"Reza", "r", "12"}, {"Ali", "a", "33"},
                                      {"Sara", "s", "24"},   {"Reza", "q", "05"}, {"Alireza", "a", "46"},
                                      {"Amir", "a", "67"}};

// Returns the message of the standard exception op raises, or a fixed text when nothing is raised,
// so a missing refusal fails the comparison instead of passing unnoticed.
std::string MessageOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST(IndexForFields, PrefersAnExactListThenTheFirstThatBeginsWithTheFields) {
  // Builds a definition carrying only a name, a field list and a direction, the parts
  // IndexForFields looks at in these cases.
  auto def = [](const char* name, const char* fields, bool descending = false) {
    TIndexDef d;
    d.Name = name;
    d.Fields = fields;
    d.Options.ixDescending = descending;
    return d;
  };
  const std::vector<TIndexDef> defs = {def("NameFamily", "Name;Family"), def("TelDown", "Tel1", true),
                                       def("TelName", "Tel1;Name"), def("Name", "Name"), def("Na", "Na")};
  struct Case {
    const char* fields;
    const char* index;
  };
  // Names match regardless of case and surrounding blanks, and an exact list wins over an earlier
  // prefix: name picks Name, not NameFamily. TEL1 skips the descending TelDown, although its list
  // is exactly Tel1, and takes TelName, the first list that begins with Tel1. Family and the
  // three-field list begin no index.
  const std::vector<Case> cases = {{"name", "Name"},          {"Name;Family", "NameFamily"}, {"TEL1", "TelName"},
                                   {" Tel1 ; Name ", "TelName"}, {"Na", "Na"},                 {"Family", nullptr},
                                   {"Tel1;Name;Family", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    if (c.index == nullptr) {
      EXPECT_EQ(MessageOf([&] { IndexForFields(defs, c.fields); }),
                std::string("No index for fields '") + c.fields + "'");
    } else {
      EXPECT_EQ(IndexForFields(defs, c.fields).Name, c.index);
    }
  }
}

class TableSearches : public ContactsTest {
 protected:
  // The table is left closed so tests can read settings and index definitions before opening.
  void SetUp() override {
    CreateContacts(dir_.path(), kPeople);
    table_ = MakeTable();
  }
  void TearDown() override {
    // The link is detached from the source before the table it shows is destroyed, and the files
    // are checked only after both.
    link_.SetDataSource(nullptr);
    table_.reset();
    EXPECT_TABLE_SOUND(TablePath());
    ContactsTest::TearDown();
  }
  std::string Current() const {
    // Name and Tel1 together tell the two Rezas apart, which Name alone could not.
    return table_->FieldByName("Name").AsString() + "/" + table_->FieldByName("Tel1").AsString();
  }

  std::unique_ptr<TVoraTable> table_;
  // log_ is declared before link_, which holds a reference to it, so the vector exists for the
  // link's whole life.
  std::vector<std::string> log_;
  TDataSource source_{nullptr};
  RecordingLink link_{log_};
};

TEST_F(TableSearches, IndexDefinitionsAreReadOpenOrClosed) {
  const std::vector<TIndexDef> closed = table_->IndexDefs();
  ASSERT_FALSE(table_->Active());
  // Three definitions: the unique primary index on Id, ByName without options so the two Rezas can
  // share a name, and the unique ByTel.
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_EQ(closed[0].Fields, "Id");
  EXPECT_EQ(closed[0].Options, (TIndexOptions{.ixPrimary = true, .ixUnique = true}));
  EXPECT_EQ(closed[1].Name, "ByName");
  EXPECT_EQ(closed[1].Fields, "Name");
  EXPECT_EQ(closed[1].Options, TIndexOptions{});
  EXPECT_EQ(closed[2].Name, "ByTel");
  EXPECT_EQ(closed[2].Options, (TIndexOptions{.ixUnique = true}));
  table_->Open();
  const std::vector<TIndexDef> open = table_->IndexDefs();
  ASSERT_EQ(open.size(), closed.size());
  // Open or closed, the definitions list the same fields in the same order.
  for (std::size_t i = 0; i < open.size(); ++i) EXPECT_EQ(open[i].Fields, closed[i].Fields);
}

TEST_F(TableSearches, IndexNameAndIndexFieldNamesShareOneSetting) {
  table_->SetIndexFieldNames("Tel1");
  table_->Open();
  // Ordered by Tel1 as text, 05 comes first, so opening leaves Reza/05 current.
  EXPECT_EQ(Current(), "Reza/05");
  table_->SetIndexName("ByName");
  // Setting one clears the other, because both name the same single choice of index.
  EXPECT_EQ(table_->IndexFieldNames(), "");
  table_->First();
  EXPECT_EQ(Current(), "Ali/33");
  EXPECT_EQ(table_->IndexFieldCount(), 1);
  EXPECT_EQ(table_->IndexFields(0).FieldName(), "Name");
  table_->SetIndexFieldNames("tel1");
  EXPECT_EQ(table_->IndexName(), "");
  // The switch keeps the current record.
  EXPECT_EQ(Current(), "Ali/33");
  table_->First();
  // Reza/05 comes first in Tel1 order.
  EXPECT_EQ(Current(), "Reza/05");

  // The value it has already: nothing happens, not even a reread.
  source_.SetDataSet(table_.get());
  link_.SetDataSource(&source_);
  log_.clear();
  // The same setting again changes nothing, so the link logs no event.
  table_->SetIndexFieldNames("tel1");
  EXPECT_TRUE(log_.empty());

  // Each refused setting leaves the earlier one in force, as IndexFieldNames still reading tel1
  // shows.
  EXPECT_EQ(MessageOf([&] { table_->SetIndexFieldNames("Family"); }), "No index for fields 'Family'");
  try {
    table_->SetIndexName("Nope");
    ADD_FAILURE() << "unknown index accepted";
  } catch (const storage::EVoraEngineError& e) {
    EXPECT_EQ(storage::EngineErrorCodeOf(e), storage::VORA_INVALIDINDEXNAME);
  }
  EXPECT_EQ(table_->IndexFieldNames(), "tel1");
  // Only one field is indexed here, so index 1 is out of range.
  EXPECT_EQ(MessageOf([&] { table_->IndexFields(1); }), "Field index out of range.");
  // Back to the default order.
  table_->SetIndexFieldNames("");
  table_->First();
  EXPECT_EQ(Current(), "Bahram/51");
  EXPECT_EQ(table_->IndexFieldCount(), 1);
  EXPECT_EQ(table_->IndexFields(0).FieldName(), "Id");
}

struct LocateCase {
  const char* label;
  // An empty name means the primary order.
  const char* index;  // the table's own order
  const char* fields;
  std::vector<TVariant> values;
  TLocateOptions options;
  // The path Locate is expected to report through LastSearchPath.
  TSearchPath path;
  const char* found;  // nullptr: nothing
};

TEST_F(TableSearches, EachSearchPathFindsTheSameRecord) {
  // In these cases the table's own cursor serves when its current index begins with the searched
  // field (Name on ByName, Tel1 on ByTel, Id on the primary); another usable index goes through
  // the search cursor; case-insensitive searches, unindexed Family and multi-field lists go
  // through a filter. The number 24 matches the text 24, the text 5 matches Id 5, and the trailing
  // blank in "Ali " is ignored.
  const std::vector<LocateCase> cases = {
      {"own cursor", "ByName", "Name", {"Reza"}, {}, TSearchPath::spOwnCursor, "Reza/12"},
      {"search cursor", "", "Name", {"Reza"}, {}, TSearchPath::spSearchCursor, "Reza/12"},
      {"filter", "ByTel", "name", {"reza"}, {.loCaseInsensitive = true}, TSearchPath::spFilter, "Reza/05"},
      {"filter, no index", "ByName", "Family", {"r"}, {}, TSearchPath::spFilter, "Reza/12"},
      {"own, partial", "ByName", "Name", {"Alir"}, {.loPartialKey = true}, TSearchPath::spOwnCursor, "Alireza/46"},
      {"search, partial", "", "Name", {"Alir"}, {.loPartialKey = true}, TSearchPath::spSearchCursor, "Alireza/46"},
      {"filter, partial", "", "Name", {"ALIR"}, {true, true}, TSearchPath::spFilter, "Alireza/46"},
      {"two fields, one indexed", "ByName", "Name;Family", {"Reza", "q"}, {}, TSearchPath::spFilter, "Reza/05"},
      {"filter, two fields", "", "Family;Name", {"q", "Reza"}, {}, TSearchPath::spFilter, "Reza/05"},
      {"number for text", "ByTel", "Tel1", {std::int64_t{24}}, {}, TSearchPath::spOwnCursor, "Sara/24"},
      {"auto-increment key", "", "Id", {std::int64_t{3}}, {}, TSearchPath::spOwnCursor, "Ali/33"},
      {"auto-increment, search cursor", "ByName", "Id", {"5"}, {}, TSearchPath::spSearchCursor, "Reza/05"},
      {"own, none", "ByName", "Name", {"Zoe"}, {}, TSearchPath::spOwnCursor, nullptr},
      {"trailing blank", "", "Name", {"Ali "}, {}, TSearchPath::spSearchCursor, "Ali/33"},
      {"filter, none", "", "Family", {"z"}, {}, TSearchPath::spFilter, nullptr},
  };
  table_->Open();
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.label);
    table_->SetIndexName(c.index);
    // Starting from the last record each time lets a failed search be seen to leave the cursor
    // where it was.
    table_->Last();
    const std::string before = Current();
    const bool found = table_->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(table_->LastSearchPath(), c.path);
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(Current(), c.found != nullptr ? std::string(c.found) : before);
    // The window was read around the record: the next one follows it.
    if (found) {
      const int at = table_->RecNo();
      table_->Next();
      EXPECT_EQ(table_->RecNo(), at + 1);
    }
    // No filter stays behind.
    EXPECT_EQ(table_->Handle()->FilterCount(), 0u);
    EXPECT_EQ(table_->RecordCount(), 7);
  }
  // An unknown field is refused with the same message that FieldByName gives.
  EXPECT_EQ(MessageOf([&] { table_->Locate("Nope", TVariant{"x"}, {}); }), "Field 'Nope' not found");
}

TEST_F(TableSearches, SearchCursorIsKeptForTheSameFieldsAndFreedWhenFilteringChanges) {
  table_->Open();
  // A search on Name in the primary order builds a search cursor, and the next search on the same
  // field reuses it.
  EXPECT_TRUE(table_->Locate("Name", TVariant{"Sara"}, {}));
  EXPECT_TRUE(table_->HasSearchCursor());
  EXPECT_TRUE(table_->Locate("Name", TVariant{"Amir"}, {}));
  EXPECT_EQ(table_->LastSearchPath(), TSearchPath::spSearchCursor);
  EXPECT_EQ(Current(), "Amir/67");
  EXPECT_TRUE(table_->HasSearchCursor());
  table_->SetFilter("Family='a'");
  // Changing the filter text frees the kept cursor even while Filtered is false.
  EXPECT_FALSE(table_->HasSearchCursor());
  // Filtered: the kept cursor's record must be one the table shows.
  table_->SetFiltered(true);
  // Sara's family is s, so the filtered table does not show her and Locate fails.
  EXPECT_FALSE(table_->Locate("Name", TVariant{"Sara"}, {}));
  EXPECT_TRUE(table_->Locate("Tel1", TVariant{"46"}, {}));
  EXPECT_EQ(Current(), "Alireza/46");
  EXPECT_TRUE(table_->HasSearchCursor());
  table_->SetFiltered(false);
  // Switching filtering off frees the cursor built under the filter.
  EXPECT_FALSE(table_->HasSearchCursor());
}

TEST_F(TableSearches, LookupReadsTheFoundRecordWithoutMoving) {
  table_->SetIndexName("ByName");
  table_->Open();
  // In name order, Ali, Alireza, Amir, Bahram: MoveBy(3) lands on the fourth.
  table_->MoveBy(3);
  ASSERT_EQ(Current(), "Bahram/51");
  // Back to the primary order with Bahram still current, so Next reaches Reza/12, the record after
  // him in insertion order.
  table_->SetIndexName("");
  struct Case {
    const char* fields;
    std::vector<TVariant> values;
    std::vector<TVariant> expected;
  };
  // The result lists the Family and Tel1 of the found record; a search that matches nothing gives
  // one null variant for each result field.
  const std::vector<Case> cases = {
      {"Name", {"Sara"}, {TVariant{"s"}, TVariant{"24"}}},
      {"Tel1", {"05"}, {TVariant{"q"}, TVariant{"05"}}},
      {"Family;Tel1", {"a", "67"}, {TVariant{"a"}, TVariant{"67"}}},
      {"Name", {"Nobody"}, {TVariant{}, TVariant{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(table_->Lookup(c.fields, c.values, "Family;Tel1"), c.expected);
    EXPECT_EQ(Current(), "Bahram/51");
    // Next and Prior show that the lookup left the cursor and its neighbours as they were.
    table_->Next();
    EXPECT_EQ(Current(), "Reza/12");
    table_->Prior();
  }
}

// A range on the primary index (Id 3 to 7) hides Bahram (1) and Reza/12
// (2). A search on Name through another index must not find them, nor stop
// at Reza/12 when Reza/05 lies inside the range.
TEST_F(TableSearches, LocateAndLookupFindOnlyRecordsInsideTheRange) {
  struct Case {
    const char* fields;
    TVariant value;
    const char* found;       // Locate's record, nullptr: nothing
    TVariant lookup_tel;     // Lookup's Tel1
  };
  const Case cases[] = {
      {"Name", TVariant{"Reza"}, "Reza/05", TVariant{"05"}},
      {"Name", TVariant{"Bahram"}, nullptr, TVariant{}},
      {"Tel1", TVariant{"12"}, nullptr, TVariant{}},
      {"Tel1", TVariant{"24"}, "Sara/24", TVariant{"24"}},
      {"Id", TVariant{std::int64_t{2}}, nullptr, TVariant{}},
      {"Id", TVariant{std::int64_t{6}}, "Alireza/46", TVariant{"46"}},
      {"Family", TVariant{"b"}, nullptr, TVariant{}},
  };
  table_->Open();
  // The range on Id keeps Ali, Sara, Reza/05, Alireza and Amir, with Amir last.
  table_->SetRange({TVariant{std::int64_t{3}}}, {TVariant{std::int64_t{7}}});
  ASSERT_EQ(table_->RecordCount(), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + (c.found != nullptr ? c.found : "none"));
    table_->Last();
    ASSERT_EQ(Current(), "Amir/67");
    // Lookup gives null for a record the range hides, and never moves off Amir.
    EXPECT_EQ(table_->Lookup(c.fields, {c.value}, "Tel1"), std::vector<TVariant>{c.lookup_tel});
    EXPECT_EQ(Current(), "Amir/67");
    EXPECT_EQ(table_->Locate(c.fields, c.value, {}), c.found != nullptr);
    EXPECT_EQ(Current(), c.found != nullptr ? c.found : "Amir/67");
    EXPECT_EQ(table_->RecordCount(), 5);
  }
  // Without the range the search cursor serves again and finds the first
  // Reza of the name order.
  table_->CancelRange();
  EXPECT_TRUE(table_->Locate("Name", TVariant{"Reza"}, {}));
  EXPECT_EQ(table_->LastSearchPath(), TSearchPath::spSearchCursor);
  // In name order Reza/12 comes before Reza/05, so it is found once the range no longer hides it.
  EXPECT_EQ(Current(), "Reza/12");
}

// The slots hold kPeople in order (Bahram in 1 ... Amir in 7). A slot is
// found in whatever order the table shows its records, but only when the
// dataset shows that record.
TEST_F(TableSearches, GotoRecordSlotFindsTheSlotsRecordInAnyOrder) {
  table_->Open();
  table_->MoveBy(5);  // Alireza, slot 6
  ASSERT_EQ(Current(), "Alireza/46");
  // Deleting Alireza empties slot 6, which no index order can find afterwards.
  table_->Delete();
  struct Case {
    const char* index;
    std::int32_t slot;
    const char* found;  // nullptr: no move
  };
  // Slots 0 and 8 lie outside the seven slots, and slot 6 is now empty; the other slots are found
  // whatever index is current.
  const Case cases[] = {
      {"", 3, "Ali/33"},        {"", 7, "Amir/67"},       {"ByName", 5, "Reza/05"},
      {"ByName", 2, "Reza/12"}, {"ByTel", 1, "Bahram/51"}, {"", 6, nullptr},
      {"ByName", 6, nullptr},   {"", 8, nullptr},          {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " slot " + std::to_string(c.slot));
    table_->SetIndexName(c.index);
    table_->Last();
    const std::string before = Current();
    EXPECT_EQ(table_->GotoRecordSlot(c.slot), c.found != nullptr);
    EXPECT_EQ(Current(), c.found != nullptr ? c.found : before);
  }
  // A range hides slots outside it.
  table_->SetIndexName("");
  // Ids 3 to 5 keep Ali, Sara and Reza/05, so slot 2 (Reza/12) is outside and slot 4 (Sara)
  // inside.
  table_->SetRange({TVariant{std::int64_t{3}}}, {TVariant{std::int64_t{5}}});
  EXPECT_FALSE(table_->GotoRecordSlot(2));
  EXPECT_TRUE(table_->GotoRecordSlot(4));
  EXPECT_EQ(Current(), "Sara/24");
}

}  // namespace
}  // namespace telvora::dataset::test
