// Field definitions from engine field descriptors: the data type and size
// of each type and subtype code, codes without a data type, and unique
// names for repeated field names.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dataset/field_def.h"
#include "storage/fields/field_types.h"
#include "support/storage/sample_tables.h"

namespace telvora::dataset {
namespace {

using storage::test::FieldDef;
using T = TFieldType;

// One row of the mapping table. It holds the engine descriptor's type, subtype, size and decimals,
// then the data type and size expected back; nullopt means the code must map to no data type at
// all.
struct MappingCase {
  std::uint8_t type;
  std::uint8_t subtype;
  std::uint8_t size;
  std::uint8_t decimals;
  std::optional<TFieldType> expected_type;
  int expected_size;
};

TEST(FieldDefs, EngineTypesMapToDataTypes) {
  // Subtype 31 on type codes 1, 9 and 15 turns each into ftFixedChar that keeps the descriptor's
  // size. For BCD the expected size is the decimals, so {8, 0, 0, 2} expects size 2. Rows other
  // than string, bytes, varbytes, fixed char and BCD expect size 0.
  const std::vector<MappingCase> cases = {
      {1, 0, 60, 0, T::ftString, 60},      {1, 31, 10, 0, T::ftFixedChar, 10}, {2, 0, 0, 0, T::ftDate, 0},
      {3, 0, 0, 0, T::ftBlob, 0},          {3, 22, 0, 0, T::ftMemo, 0},        {3, 24, 0, 0, T::ftFmtMemo, 0},
      {3, 26, 0, 0, T::ftGraphic, 0},      {3, 28, 0, 0, T::ftTypedBinary, 0}, {4, 0, 0, 0, T::ftBoolean, 0},
      {5, 0, 0, 0, T::ftSmallint, 0},      {6, 0, 0, 0, T::ftInteger, 0},      {6, 29, 0, 0, T::ftAutoInc, 0},
      {7, 0, 0, 0, T::ftFloat, 0},         {7, 21, 0, 0, T::ftCurrency, 0},    {8, 0, 0, 2, T::ftBCD, 2},
      {9, 0, 16, 0, T::ftBytes, 16},       {9, 31, 16, 0, T::ftFixedChar, 16}, {10, 0, 0, 0, T::ftTime, 0},
      {11, 0, 0, 0, T::ftDateTime, 0},     {12, 0, 0, 0, T::ftWord, 0},        {13, 0, 0, 0, T::ftInteger, 0},
      {15, 0, 20, 0, T::ftVarBytes, 20},   {15, 31, 20, 0, T::ftFixedChar, 20}, {18, 0, 0, 0, T::ftLargeint, 0},
      {19, 0, 0, 0, T::ftLargeint, 0},     {20, 0, 0, 0, T::ftADT, 0},         {21, 0, 0, 0, T::ftArray, 0},
      {22, 0, 0, 0, T::ftReference, 0},    {23, 0, 0, 0, T::ftDataSet, 0},     {0, 0, 0, 0, std::nullopt, 0},
      {14, 0, 0, 0, std::nullopt, 0},      {16, 0, 0, 0, std::nullopt, 0},     {17, 0, 0, 0, std::nullopt, 0},
      {24, 0, 0, 0, std::nullopt, 0},      {200, 0, 0, 0, std::nullopt, 0},
  };
  for (const MappingCase& c : cases) {
    // The codes are cast to int so the uint8_t values print as numbers rather than characters in
    // the trace attached to a failing row.
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " subtype " << int(c.subtype));
    // Each row is checked through a one-field descriptor list, so only element 0 is read back.
    const auto descriptors = storage::test::MakeDescriptors({{"F", c.type, c.subtype, c.size, c.decimals}});
    const auto mapped = MapEngineFieldType(descriptors[0]);
    // A mismatch in whether a type came back ends the whole test here, so later rows go unchecked
    // until it passes.
    ASSERT_EQ(mapped.has_value(), c.expected_type.has_value());
    // Rows that expect no data type have nothing more to compare.
    if (!mapped) continue;
    EXPECT_EQ(mapped->type, *c.expected_type);
    EXPECT_EQ(mapped->size, c.expected_size);
  }
}

TEST(FieldDefs, RepeatedNamesAreNumberedAndUnmappedFieldsLeftOut) {
  // The third descriptor's type is expected to have no data type, so it is dropped and every later
  // definition moves down one slot.
  auto descriptors = storage::test::MakeDescriptors({{"Name", storage::kTypeString, 0, 10, 0},
                                                        {"NAME", storage::kTypeString, 0, 10, 0},
                                                        {"Gap", storage::kTypeTenBytes, 0, 0, 0},
                                                        {"Name", storage::kTypeBcd, 0, 0, 2},
                                                        {"Name_1", storage::kTypeInteger, 0, 0, 0}});
  // Only the fourth descriptor is marked required; after "Gap" is dropped it becomes defs[2], and
  // defs[0] checks the default stays false.
  descriptors[3].SetRequired(true);
  const std::vector<TFieldDef> defs = FieldDefsFromDescriptors(descriptors);
  // Five descriptors minus the unmapped "Gap" leave four definitions.
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defs[0].Name, "Name");
  // Names clash regardless of case: "NAME" collides with "Name" and gets the suffix while keeping
  // its own spelling.
  EXPECT_EQ(defs[1].Name, "NAME_1");
  EXPECT_EQ(defs[2].Name, "Name_2");
  // FieldNo keeps the descriptor's 1-based position (4), not the definition's index (2), so a
  // dropped field leaves a gap in the numbers.
  EXPECT_EQ(defs[2].FieldNo, 4);
  // A BCD definition gets the fixed kBcdPrecision; its decimals (2) went into the size, as the
  // mapping table expects.
  EXPECT_EQ(defs[2].Precision, kBcdPrecision);
  EXPECT_TRUE(defs[2].Required);
  EXPECT_FALSE(defs[0].Required);
  // "Name_1" is taken by then, so the field keeps counting.
  EXPECT_EQ(defs[3].Name, "Name_1_1");
}

}  // namespace
}  // namespace telvora::dataset
