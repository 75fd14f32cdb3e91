/*
 * Checks how a directory and a table name become the names of the table's data, index and BLOB
 * files. The table name is trimmed, a last extension of ".DAT" in any case is dropped, and ".DAT",
 * ".IDX" and ".BLB" are appended. A separator is added only to a non-empty directory that lacks
 * one.
 */
#include "storage/files/table_file_names.h"

#include <gtest/gtest.h>

namespace telvora::storage {
namespace {

// "x.data" keeps its extension, so the match is on the whole last extension, not on a prefix of
// it.
TEST(TableFileNamesTest, NamesFollowTheTrimAndExtensionRule) {
  const struct {
    const char* table;
    const char* data;
    const char* index;
    const char* blob;
  } cases[] = {
      {"PhoneBook", "/db/PhoneBook.DAT", "/db/PhoneBook.IDX", "/db/PhoneBook.BLB"},
      {"phonebook.dat", "/db/phonebook.DAT", "/db/phonebook.IDX", "/db/phonebook.BLB"},
      {"PhoneBook.Dat", "/db/PhoneBook.DAT", "/db/PhoneBook.IDX", "/db/PhoneBook.BLB"},
      {"a.b", "/db/a.b.DAT", "/db/a.b.IDX", "/db/a.b.BLB"},
      {"  PhoneBook  ", "/db/PhoneBook.DAT", "/db/PhoneBook.IDX", "/db/PhoneBook.BLB"},
      {" x.DAT ", "/db/x.DAT", "/db/x.IDX", "/db/x.BLB"},
      // Only the last extension counts, and only ".DAT" is replaced.
      {"x.dat.idx", "/db/x.dat.idx.DAT", "/db/x.dat.idx.IDX", "/db/x.dat.idx.BLB"},
      {"x.idx.dat", "/db/x.idx.DAT", "/db/x.idx.IDX", "/db/x.idx.BLB"},
      {"x.data", "/db/x.data.DAT", "/db/x.data.IDX", "/db/x.data.BLB"},
  };
  for (const auto& c : cases) {
    const TableFileNames names = MakeTableFileNames("/db/", c.table);
    EXPECT_EQ(names.data, c.data) << c.table;
    EXPECT_EQ(names.index, c.index) << c.table;
    EXPECT_EQ(names.blob, c.blob) << c.table;
  }
}

TEST(TableFileNamesTest, DirectoryWithoutSeparatorNamesTheSameFiles) {
  EXPECT_EQ(TableFileName("/db", "PhoneBook", kDataFileExtension), "/db/PhoneBook.DAT");
  EXPECT_EQ(TableFileName("", "PhoneBook", kIndexFileExtension), "PhoneBook.IDX");
}

// A name that is nothing but ".dat" is kept whole rather than emptied.
TEST(TableFileNamesTest, ADotInTheDirectoryIsNotAnExtension) {
  EXPECT_EQ(TableFileBaseName("my.dir/phonebook"), "my.dir/phonebook");
  EXPECT_EQ(TableFileBaseName("my.DAT/phonebook"), "my.DAT/phonebook");
  EXPECT_EQ(TableFileBaseName(".dat"), ".dat");
}

}  // namespace
}  // namespace telvora::storage
