// New tables built from these codecs, written to disk and handed to the
// independent table checker: a plain table with every field type and value
// texts, an encrypted one, and an encrypted one whose 256 descriptors are
// stored plain.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/blob/blob_file_header.h"
#include "storage/bytes/scrambler.h"
#include "storage/fields/field_descriptor.h"
#include "storage/files/table_file_names.h"
#include "storage/index/index_file_header.h"
#include "storage/records/data_file_header.h"
#include "support/storage/sample_tables.h"
#include "support/table_check.h"
#include "support/temp_dir.h"

namespace telvora::storage {
namespace {

namespace fs = std::filesystem;

// Truncates any earlier file at the path and writes the bytes in one call; a failed stream is
// reported with the path.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Writes the files of a new, empty table the way its first flush does.
void WriteNewTable(const fs::path& dir, const std::string& name, const TDataFileCreation& creation,
                   std::vector<TFieldDescriptor> descriptors) {
  // The data file image is the prepared header followed by the descriptor block, which is encoded
  // with the same encrypted flag as the rest of the table.
  TDataFileHeader header = TDataFileHeader::Create(creation, descriptors, name);
  header.PrepareWrite(45000.5);
  std::vector<std::uint8_t> data(header.Image().begin(), header.Image().end());
  const std::vector<std::uint8_t> block = EncodeFieldDescriptorBlock(descriptors, creation.encrypted);
  data.insert(data.end(), block.begin(), block.end());

  const TableFileNames names = MakeTableFileNames(dir.string(), name);
  WriteFile(names.data, data);

  // A fresh index header with its primary index marked unavailable; its file image is taken in the
  // table's encryption mode.
  TIndexFileHeader index = TIndexFileHeader::New();
  index.SetPrimaryIndexUnavailable(true);
  index.PrepareWrite();
  const auto index_image = index.ImageForFile(creation.encrypted);
  WriteFile(names.index, std::vector<std::uint8_t>(index_image.begin(), index_image.end()));

  // The blob file is written only when the header counts blob fields. The "Locked" table has a
  // memo field, so it gets one; the "Wide" tables hold only SmallInt fields and get none.
  if (header.BlobFieldCount() > 0) {
    TBlobFileHeader blob = TBlobFileHeader::New();
    blob.PrepareWrite();
    const auto blob_image = blob.ImageForFile(creation.encrypted);
    WriteFile(names.blob, std::vector<std::uint8_t>(blob_image.begin(), blob_image.end()));
  }
}

// The indices pick fields by their position in test::EveryTypeFields(), so reordering that list
// changes which field gets each text. Every text set here must be accepted by the checker for that
// field's type.
TEST(NewTableImagesPassTablecheckTest, EveryFieldTypeWithValueTexts) {
  telvora::test::TempDir dir;
  auto descriptors = test::MakeDescriptors(test::EveryTypeFields());
  descriptors[1].SetDefaultText("CURRENT_DATE");
  descriptors[1].SetMinimumText("1900-01-01");
  descriptors[9].SetMinimumText("08:00 AM");
  descriptors[9].SetMaximumText("6:30:15.5 pm");
  descriptors[10].SetDefaultText("2024-01-01 10:30");
  descriptors[3].SetDefaultText("true");
  descriptors[4].SetMaximumText("-32768");
  descriptors[7].SetMaximumText("99999.99");
  descriptors[6].SetMinimumText("-1.5e3");
  descriptors[13].SetDefaultText("9223372036854775807");
  // Field 0 is also made required and upper-case, so those flags reach the checked image too.
  descriptors[0].SetRequired(true);
  descriptors[0].SetCase(CharacterCase::Upper);
  TDataFileCreation creation;
  creation.description = "Every type";
  WriteNewTable(dir.path(), "Every", creation, descriptors);
  EXPECT_TABLE_SOUND(dir / "Every");
}

TEST(NewTableImagesPassTablecheckTest, EncryptedTable) {
  telvora::test::TempDir dir;
  TDataFileCreation creation;
  creation.encrypted = true;
  creation.password = "secret";
  creation.description = "Locked";
  // The name is passed with an extension but checked by its bare name, so both must lead to the
  // same files.
  WriteNewTable(dir.path(), "Locked.dat", creation,
                test::MakeDescriptors({{"Name", kTypeString, 0, 30, 0}, {"Notes", kTypeBlob, kSubtypeMemo, 0, 0},
                                          {"Id", kTypeInteger, kSubtypeAutoInc, 0, 0}}));
  EXPECT_TABLE_SOUND(dir / "Locked");
}

TEST(NewTableImagesPassTablecheckTest, EncryptedTablesWith255To257Fields) {
  // The counts lie on either side of 256 descriptors, and each count gets its own directory.
  for (const std::size_t count : {255u, 256u, 257u}) {
    telvora::test::TempDir dir;
    std::vector<test::FieldDef> defs;
    std::vector<std::string> names;
    // The names are built completely before any FieldDef takes n.c_str(). Because names no longer
    // grows after that, those pointers stay valid while MakeDescriptors reads them.
    for (std::size_t i = 0; i < count; ++i) names.push_back("F" + std::to_string(i + 1));
    for (const std::string& n : names) defs.push_back({n.c_str(), kTypeSmallInt, 0, 0, 0});
    TDataFileCreation creation;
    creation.encrypted = true;
    creation.password = "p";
    WriteNewTable(dir.path(), "Wide", creation, test::MakeDescriptors(defs));
    EXPECT_TABLE_SOUND(dir / "Wide");
  }
}

}  // namespace
}  // namespace telvora::storage
