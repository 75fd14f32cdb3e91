// Record images of the every-type table: the 9-byte record header, the flag
// byte of each field and the value encodings.

#include "storage/records/record_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/fields/date_time_values.h"
#include "storage/records/data_file_header.h"
#include "support/storage/sample_tables.h"

namespace telvora::storage {
namespace {

// Record encodings are checked against a zeroed byte vector sized to RecordSize, once Create has
// given the every-type descriptors their stored lengths and offsets. TRecordImage wraps those
// bytes, so each test writes through it and then inspects bytes_ directly. Slot cuts out a field's
// flag byte and value bytes, and Expect builds the same shape from a flag and a zero-padded value,
// so each encoding check is a single vector comparison. Tests cover the 9-byte record header,
// trimmed, cut and null strings, case mapping, booleans, little-endian numbers, time stamps, BCD
// values, the auto-increment field, BLOB references, nulls and raw bytes.
class RecordImageTest : public ::testing::Test {
 protected:
  RecordImageTest() {
    descriptors_ = test::MakeDescriptors(test::EveryTypeFields());
    const TDataFileHeader header = TDataFileHeader::Create(TDataFileCreation{}, descriptors_, "T");
    // All zero, so every field starts with flag 0, that is null.
    bytes_.assign(header.RecordSize(), 0);
  }

  // Numbers count from 1, so Field(1) is descriptors_[0]; the layout is derived again on each
  // call, so changes made to a descriptor later in a test are picked up.
  TFieldLayout Field(int number) const { return TFieldLayout::Of(descriptors_[number - 1]); }
  TRecordImage Image() { return TRecordImage(bytes_); }
  // The flag byte and value bytes of a field, as they lie in the image.
  std::vector<std::uint8_t> Slot(int number) const {
    const TFieldLayout f = Field(number);
    // 1 + stored_length bytes: for Name, stored at 9 with length 21, that is bytes 9 to 30.
    return std::vector<std::uint8_t>(bytes_.begin() + f.offset, bytes_.begin() + f.offset + 1 + f.stored_length);
  }
  // Pads or cuts the value to length and puts the flag in front; Expect(1, {0xFE, 0xFF}, 2) gives
  // {1, 0xFE, 0xFF}.
  static std::vector<std::uint8_t> Expect(std::uint8_t flag, std::vector<std::uint8_t> value, std::size_t length) {
    value.resize(length, 0);
    value.insert(value.begin(), flag);
    return value;
  }

  std::vector<TFieldDescriptor> descriptors_;
  std::vector<std::uint8_t> bytes_;
};

// Field numbers in the order of EveryTypeFields, as Field expects.
constexpr int kName = 1, kBorn = 2, kPhoto = 3, kActive = 4, kSmall = 5, kCount = 6, kRatio = 7, kAmount = 8,
              kRaw = 9, kAt = 10, kStamp = 11, kFlags = 12, kBig = 14, kId = 15, kNotes = 17;

// Fails the test if called, proving that SetString leaves fields without a character case
// unmapped.
const CaseMapping kNoMapping = [](std::string_view, CharacterCase) -> std::string {
  ADD_FAILURE() << "case mapping called for a field without a character case";
  return {};
};

TEST_F(RecordImageTest, HeaderHoldsDeletedFlagRecordNumberAndRecordId) {
  TRecordImage image = Image();
  image.SetDeleted(true);
  image.SetRecordNumber(0x01020304);
  image.SetRecordId(-2);
  // Byte 0 is the deleted flag, bytes 1 to 4 the record number and bytes 5 to 8 the record id, all
  // lowest byte first; −2 becomes FE FF FF FF.
  const std::vector<std::uint8_t> expected = {1, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + 9), expected);
  EXPECT_TRUE(image.Deleted());
  EXPECT_EQ(image.RecordNumber(), 0x01020304);
  EXPECT_EQ(image.RecordId(), -2);
}

TEST_F(RecordImageTest, StringsLoseTrailingBlanksAndEmptyOnesAreNull) {
  TRecordImage image = Image();
  const struct {
    const char* value;
    const char* stored;  // nullptr: null
  } cases[] = {
      {"abc", "abc"},
      {"abc   ", "abc"},
      {"  abc", "  abc"},
      {"", nullptr},
      {"     ", nullptr},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},  // 20 characters kept
      {"abcdefghijklmnopqrs   x", "abcdefghijklmnopqrs"},   // cut to 20, then trimmed
      {"abcdefghijklmnopqrs xy", "abcdefghijklmnopqrs"},    // the cut leaves a blank at the end
  };
  for (const auto& c : cases) {
    // A non-null value goes in first, so each case shows that the new value or a null clears the
    // old characters.
    image.SetString(Field(kName), "previous value", kNoMapping);
    image.SetString(Field(kName), c.value, kNoMapping);
    if (c.stored == nullptr) {
      EXPECT_TRUE(image.IsNull(Field(kName))) << c.value;
      EXPECT_EQ(Slot(kName), Expect(0, {}, 21)) << c.value;
      EXPECT_EQ(image.GetString(Field(kName)), "") << c.value;
    } else {
      const std::string stored = c.stored;
      // The stored length is 21 for a 20-character field, so text bytes are followed by zeros to
      // fill it.
      EXPECT_EQ(Slot(kName), Expect(1, std::vector<std::uint8_t>(stored.begin(), stored.end()), 21)) << c.value;
      EXPECT_EQ(image.GetString(Field(kName)), stored) << c.value;
    }
  }
}

TEST_F(RecordImageTest, StringsTakeTheFieldsCharacterCase) {
  descriptors_[kName - 1].SetCase(CharacterCase::Upper);
  std::vector<CharacterCase> calls;
  const CaseMapping upper = [&calls](std::string_view text, CharacterCase target) {
    calls.push_back(target);
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out;
  };
  TRecordImage image = Image();
  image.SetString(Field(kName), "Tehran  ", upper);
  EXPECT_EQ(image.GetString(Field(kName)), "TEHRAN");
  image.SetString(Field(kName), "   ", upper);
  EXPECT_TRUE(image.IsNull(Field(kName)));
  // Only one call was made: the blank-only string became null without passing through the mapping.
  EXPECT_EQ(calls, std::vector<CharacterCase>{CharacterCase::Upper});
}

TEST_F(RecordImageTest, BooleanStoresAnyNonZeroValueAsOne) {
  TRecordImage image = Image();
  const struct {
    std::uint16_t written;
    std::uint8_t stored;
  } cases[] = {{0, 0}, {1, 1}, {5, 1}, {0xFFFF, 1}};
  for (const auto& c : cases) {
    image.SetBoolean(Field(kActive), c.written);
    EXPECT_EQ(Slot(kActive), Expect(1, {c.stored, 0}, 2)) << c.written;
    EXPECT_EQ(image.GetBoolean(Field(kActive)), c.stored == 1);
  }
}

TEST_F(RecordImageTest, NumbersAndDatesAreLittleEndianAfterTheFlag) {
  TRecordImage image = Image();
  image.SetDate(Field(kBorn), DayNumberFromDate(1899, 12, 30));
  EXPECT_EQ(Slot(kBorn), Expect(1, {0x5A, 0x95, 0x0A, 0x00}, 4));  // 693,594
  image.SetTime(Field(kAt), 37800000);
  // 37800000 is 0x0240C840, lowest byte first.
  EXPECT_EQ(Slot(kAt), Expect(1, {0x40, 0xC8, 0x40, 0x02}, 4));
  image.SetSmallInt(Field(kSmall), -2);
  EXPECT_EQ(Slot(kSmall), Expect(1, {0xFE, 0xFF}, 2));
  image.SetInteger(Field(kCount), 0x12345678);
  EXPECT_EQ(Slot(kCount), Expect(1, {0x78, 0x56, 0x34, 0x12}, 4));
  image.SetWord(Field(kFlags), 0xBEEF);
  EXPECT_EQ(Slot(kFlags), Expect(1, {0xEF, 0xBE}, 2));
  image.SetLargeInt(Field(kBig), -3);
  EXPECT_EQ(Slot(kBig), Expect(1, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8));
  image.SetFloat(Field(kRatio), 1.5);
  // 1.5 as an IEEE double is 0x3FF8000000000000, so only the top two bytes are non-zero.
  EXPECT_EQ(Slot(kRatio), Expect(1, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8));

  EXPECT_EQ(image.GetDate(Field(kBorn)), 693594);
  EXPECT_EQ(image.GetTime(Field(kAt)), 37800000);
  EXPECT_EQ(image.GetSmallInt(Field(kSmall)), -2);
  EXPECT_EQ(image.GetInteger(Field(kCount)), 0x12345678);
  EXPECT_EQ(image.GetWord(Field(kFlags)), 0xBEEF);
  EXPECT_EQ(image.GetLargeInt(Field(kBig)), -3);
  EXPECT_EQ(image.GetFloat(Field(kRatio)), 1.5);
}

TEST_F(RecordImageTest, TimeStampsAreDayNumberTimesADayPlusMilliseconds) {
  TRecordImage image = Image();
  const double value = TimeStampFromDayAndMilliseconds(DayNumberFromDate(2024, 1, 1), 37800000);
  // The day number of 2024-01-01 here is 738886, multiplied by 86,400,000 ms per day, plus
  // 37,800,000 ms.
  EXPECT_EQ(value, 738886.0 * 86400000.0 + 37800000.0);
  image.SetTimeStamp(Field(kStamp), value);
  double stored = 0;
  // Reads the eight bytes after the flag as a double, showing the value is stored exactly as
  // given.
  std::memcpy(&stored, bytes_.data() + Field(kStamp).offset + 1, 8);
  EXPECT_EQ(stored, value);
  EXPECT_EQ(image.GetTimeStamp(Field(kStamp)), value);
}

TEST_F(RecordImageTest, BcdValuesKeepTheirRecord) {
  TRecordImage image = Image();
  const BcdRecord amount = *BcdFromText("-1234.5", 2);
  image.SetBcd(Field(kAmount), amount);
  EXPECT_EQ(Slot(kAmount), Expect(1, std::vector<std::uint8_t>(amount.begin(), amount.end()), 34));
  EXPECT_EQ(TextFromBcd(image.GetBcd(Field(kAmount))), "-1234.50");
  // −1234.5 comes back as −12345000, which matches a scale of 10,000.
  EXPECT_EQ(ScaledFromBcd(image.GetBcd(Field(kAmount))), -12345000);
}

TEST_F(RecordImageTest, AutoIncrementFieldIsTheRecordIdAndNeverNull) {
  TRecordImage image = Image();
  image.SetInteger(Field(kId), 77);
  EXPECT_EQ(image.RecordId(), 77);
  // The field has offset 5 and no room of its own, so setting it writes the header's record id; 77
  // fits in the low byte.
  EXPECT_EQ(bytes_[5], 77);
  EXPECT_FALSE(image.IsNull(Field(kId)));
  // Null is ignored for this field, so the value 77 survives.
  image.SetNull(Field(kId));
  EXPECT_EQ(image.GetInteger(Field(kId)), 77);
}

TEST_F(RecordImageTest, BlobFlagFollowsTheFirstBlockAndNullKeepsTheKey) {
  TRecordImage image = Image();
  // The value is the first block (4 bytes) and then the key (4 bytes); a first block of 0 leaves
  // the flag at 0 even though key 9 is stored.
  image.SetBlobReference(Field(kNotes), 0, 9);
  EXPECT_EQ(Slot(kNotes), Expect(0, {0, 0, 0, 0, 9, 0, 0, 0}, 8));
  image.SetBlobReference(Field(kNotes), 12, 9);
  EXPECT_EQ(Slot(kNotes), Expect(1, {12, 0, 0, 0, 9, 0, 0, 0}, 8));
  EXPECT_EQ(image.GetBlobFirstBlock(Field(kNotes)), 12);
  EXPECT_EQ(image.GetBlobKey(Field(kNotes)), 9);
  // Null zeroes the flag and the first block but keeps key 9.
  image.SetNull(Field(kNotes));
  EXPECT_EQ(Slot(kNotes), Expect(0, {0, 0, 0, 0, 9, 0, 0, 0}, 8));
  EXPECT_EQ(Slot(kPhoto), Expect(0, {}, 8)) << "the neighbouring BLOB field is untouched";
}

TEST_F(RecordImageTest, NullClearsFlagAndEveryValueByte) {
  TRecordImage image = Image();
  image.SetFloat(Field(kRatio), -7.25);
  image.SetNull(Field(kRatio));
  EXPECT_TRUE(image.IsNull(Field(kRatio)));
  EXPECT_EQ(Slot(kRatio), Expect(0, {}, 8));
}

TEST_F(RecordImageTest, RawBytesAreZeroFilledOrCutToTheStoredLength) {
  TRecordImage image = Image();
  image.SetValueBytes(Field(kRaw), std::vector<std::uint8_t>(12, 0xAB));
  // The earlier 12-byte write filled all 10 bytes, so this 3-byte write must zero the other 7.
  image.SetValueBytes(Field(kRaw), std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(Slot(kRaw), Expect(1, {1, 2, 3}, 10));
  image.SetValueBytes(Field(kRaw), std::vector<std::uint8_t>(12, 0xAB));
  EXPECT_EQ(Slot(kRaw), Expect(1, std::vector<std::uint8_t>(10, 0xAB), 10));
  // Raw has its flag at 100 and values at 101 to 110, so offset + 11 is the flag of the field at
  // 111.
  EXPECT_EQ(bytes_[Field(kRaw).offset + 11], 0) << "the next field's flag is untouched";
}

}  // namespace
}  // namespace telvora::storage
