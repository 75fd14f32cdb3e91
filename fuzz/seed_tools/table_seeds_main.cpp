// Writes the seed inputs of the table_files fuzz target: small tables made
// by the engine itself, each packed as the target reads its input (the data
// and index files' lengths, then the data, index and BLOB files).
//   telvora-fuzz-table-seeds OUTPUT_FOLDER

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/open_blob_values.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/table_creation_checks.h"
#include "storage/fields/field_descriptor.h"
#include "storage/fields/field_specs.h"
#include "storage/fields/field_types.h"
#include "storage/files/table_file_names.h"
#include "storage/records/record_image.h"

namespace {

namespace fs = std::filesystem;
using namespace telvora;

// Wraps the braced list in a span for DescribeFields; the specs here give no decimal places.
std::vector<storage::TFieldDescriptor> Fields(std::initializer_list<storage::TFieldSpec> specs) {
  return storage::DescribeFields(std::span(specs.begin(), specs.size()));
}

storage::TIndexDescriptor Index(const char* name, std::uint16_t field, bool unique) {
  return storage::SingleFieldIndex(name, field, unique);
}

// Reads the whole file as bytes; a file that cannot be opened reads as no bytes.
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each length is written as four little-endian bytes, so a data file of 2,048 bytes becomes 00 08
// 00 00. The BLOB file's length is not written: it is whatever follows the index bytes.
void Pack(const fs::path& folder, const std::string& table, const fs::path& out) {
  const storage::TableFileNames files = storage::MakeTableFileNames(folder.string(), table);
  const std::vector<char> data = Bytes(files.data), index = Bytes(files.index), blob = Bytes(files.blob);
  std::ofstream o(out, std::ios::binary);
  for (const std::size_t length : {data.size(), index.size()}) {
    for (int i = 0; i < 4; ++i) o.put(static_cast<char>(length >> (8 * i)));
  }
  o.write(data.data(), static_cast<std::streamsize>(data.size()));
  o.write(index.data(), static_cast<std::streamsize>(index.size()));
  o.write(blob.data(), static_cast<std::streamsize>(blob.size()));
}

// Field numbers are 1-based, as the engine numbers them; field 1 is element 0.
storage::TFieldLayout Layout(engine::TDataCursor& c, int n) {
  return storage::TFieldLayout::Of(c.Fields()[static_cast<std::size_t>(n - 1)]);
}

// The creating cursor is exclusive and is closed by its inner scope before the table is opened
// again. The fill callback gets the record number from 1 and must insert the record itself.
// Afterwards the first `deleted` records in cursor order are removed.
void Make(engine::TDataDirectory& directory, const std::string& name, const engine::TTableDescription& description,
          int records, int deleted, const std::function<void(engine::TDataCursor&, std::vector<std::uint8_t>&, int)>& fill) {
  {
    engine::TDataCursor creator(directory);
    creator.SetTableName(name);
    creator.SetExclusive(true);
    creator.CreateTable(description, true);
  }
  engine::TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.OpenCursor();
  std::vector<std::uint8_t> buffer(cursor.RecordSize());
  for (int i = 1; i <= records; ++i) {
    cursor.InitRecord(buffer);
    fill(cursor, buffer, i);
  }
  cursor.MoveFirst();
  // Stops at the first nonzero MoveNext, so asking for more deletions than there are records ends
  // early.
  for (int i = 0; i < deleted && cursor.MoveNext(buffer) == 0; ++i) cursor.DeleteRecord(buffer, false);
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage.
  if (argc != 2) {
    std::cerr << "usage: telvora-fuzz-table-seeds OUTPUT_FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path work = fs::temp_directory_path() / "telvora-table-seeds";
  // The scratch folder is emptied first, so tables left from an earlier run do not clash with
  // CreateTable.
  fs::remove_all(work);
  fs::create_directories(work);
  fs::create_directories(out);
  engine::TDataSession session;
  engine::TDataDirectory& directory = session.OpenDirectory("", work.string());

  // The phone book's six fields, an auto-increment key and an index on the
  // family name; CP1256 texts.
  engine::TTableDescription contacts;
  // Id is auto-increment and is never set by the fill, so the engine numbers it.
  contacts.fields = Fields({{"Id", storage::kTypeInteger, storage::kSubtypeAutoInc, 0},
                            {"Name", storage::kTypeString, 0, 60},
                            {"Family", storage::kTypeString, 0, 70},
                            {"Tel1", storage::kTypeString, 0, 12},
                            {"Tel2", storage::kTypeString, 0, 12},
                            {"Mobile", storage::kTypeString, 0, 16},
                            {"Address", storage::kTypeString, 0, 65}});
  // The unnamed index is unique on Id; ByFamily is non-unique, and the alternating family values
  // below repeat in it.
  contacts.indexes = {Index("", 1, true), Index("ByFamily", 3, false)};
  // Six contacts: odd numbers get the non-Latin family name and even ones get Smith, so each
  // family value appears three times. Only numbers 3 and 6 get a mobile; then the first record is
  // deleted.
  Make(directory, "Contacts", contacts, 6, 1, [](engine::TDataCursor& c, std::vector<std::uint8_t>& b, int i) {
    storage::TRecordImage image(b);
    image.SetString(Layout(c, 2), "\xda\xe1\xed " + std::to_string(i), {});
    image.SetString(Layout(c, 3), i % 2 ? "\xd1\xd6\xc7\xed\xed" : "Smith", {});
    // Tel1 runs from 0211001 to 0211006.
    image.SetString(Layout(c, 4), "021" + std::to_string(1000 + i), {});
    if (i % 3 == 0) image.SetString(Layout(c, 6), "0912" + std::to_string(i), {});
    image.SetString(Layout(c, 7), "Tehran", {});
    c.InsertRecord(b, false);
  });
  Pack(work, "Contacts", out / "contacts");

  // Memo values of one, two and several blocks.
  engine::TTableDescription notes;
  notes.fields = Fields({{"Id", storage::kTypeInteger, 0, 0},
                         {"Name", storage::kTypeString, 0, 20},
                         {"Notes", storage::kTypeBlob, storage::kSubtypeMemo, 0}});
  notes.indexes = {Index("", 1, true)};
  Make(directory, "Notes", notes, 4, 1, [](engine::TDataCursor& c, std::vector<std::uint8_t>& b, int i) {
    storage::TRecordImage image(b);
    image.SetInteger(Layout(c, 1), i);
    image.SetString(Layout(c, 2), "note" + std::to_string(i), {});
    // Record i holds i * i * 150 copies of one letter: 150, 600, 1,350 and 2,400 bytes, from 'b'
    // to 'e'.
    const std::string text(static_cast<std::size_t>(i * i * 150), static_cast<char>('a' + i));
    std::size_t size = 0;
    // The BLOB is opened for writing, emptied and written before the insert, and closed only after
    // the record is inserted.
    c.OpenBlob(3, b, engine::kBlobModeWrite, false, size);
    c.TruncateBlob(3, b, 0);
    c.WriteBlob(3, b, 0, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    c.InsertRecord(b, false);
    c.CloseBlob(3, b);
  });
  Pack(work, "Notes", out / "blob_values");

  // Enough records for branch pages in both indexes, some deleted.
  engine::TTableDescription many;
  many.fields = Fields({{"Id", storage::kTypeInteger, 0, 0}, {"Value", storage::kTypeInteger, 0, 0}});
  many.indexes = {Index("", 1, true), Index("ByValue", 2, false)};
  // 7 and 1,000 share no factor, so i * 7 % 1000 differs for each i from 1 to 700 and the unique
  // Id index holds. Value takes 50 values, 14 records each.
  Make(directory, "Many", many, 700, 40, [](engine::TDataCursor& c, std::vector<std::uint8_t>& b, int i) {
    storage::TRecordImage image(b);
    image.SetInteger(Layout(c, 1), i * 7 % 1000);
    image.SetInteger(Layout(c, 2), i % 50);
    c.InsertRecord(b, false);
  });
  Pack(work, "Many", out / "branch_pages");

  // No records at all.
  Make(directory, "Empty", contacts, 0, 0, [](engine::TDataCursor&, std::vector<std::uint8_t>&, int) {});
  Pack(work, "Empty", out / "empty");

  // The directory is closed before the scratch folder is removed.
  session.CloseDirectory(directory);
  fs::remove_all(work);
  return 0;
}
