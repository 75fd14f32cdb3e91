/*
 * Checks the key-bound helpers: the lowest and highest byte a key position can hold, and stepping
 * a key in place to its next or previous value with carry and borrow. Under a byte-order locale
 * the steps are plain unsigned arithmetic. Under Farsi a string key steps through the Farsi
 * character map, which lists bytes in collation order, so Lowest and Highest are that map's first
 * and last entries. The suite builds both maps once before any test, and the stepping functions
 * return false when no further value exists.
 */
#include "engine/index_keys/key_bounds.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/locale/locale_collation.h"
#include "support/engine/cp1256_text.h"

namespace telvora::engine {
namespace {

using test::Cp1256Byte;
using Key = std::vector<std::uint8_t>;

constexpr Locale kAnsi{0, 0};
constexpr Locale kFarsi{0x0429, 0};

class KeyBoundsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the static maps are filled before any case
  // table reads them.
  static void SetUpTestSuite() {
    ansi_map_ = BuildCharMap(kAnsi);
    farsi_map_ = BuildCharMap(kFarsi);
  }
  // Map position 0 holds the byte that collates first under Farsi, and the last position holds the
  // byte that collates last.
  static std::uint8_t Lowest() { return farsi_map_[0]; }
  static std::uint8_t Highest() { return farsi_map_[kCharMapSize - 1]; }

  static CharMap ansi_map_;
  static CharMap farsi_map_;
};

CharMap KeyBoundsTest::ansi_map_;
CharMap KeyBoundsTest::farsi_map_;

TEST_F(KeyBoundsTest, LowestAndHighestValueOfAPosition) {
  struct Case {
    const char* what;
    Locale locale;
    bool string_field;
    std::uint8_t lowest;
    std::uint8_t highest;
  };
  const Case cases[] = {
      {"string under Farsi", kFarsi, true, farsi_map_[0], farsi_map_[255]},
      {"number under Farsi", kFarsi, false, 0x00, 0xFF},
      {"string under ANSI", kAnsi, true, 0x00, 0xFF},
      {"number under ANSI", kAnsi, false, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // byte_order() is true for kAnsi, so only the Farsi rows use the Farsi map. Number fields keep
    // 0x00 and 0xFF under both locales because only strings follow collation.
    const CharMap& map = c.locale.byte_order() ? ansi_map_ : farsi_map_;
    EXPECT_EQ(LowestKeyByte(c.locale, map, c.string_field), c.lowest);
    EXPECT_EQ(HighestKeyByte(c.locale, map, c.string_field), c.highest);
  }
  // The Farsi ends are not the byte ends: letters sort above 0xFF's
  // character, and the lowest is an ignorable byte.
  EXPECT_EQ(CompareCharacters(kFarsi, static_cast<char>(Lowest()), '\0'), 0);
  EXPECT_GT(CompareCharacters(kFarsi, static_cast<char>(Highest()), Cp1256Byte("ی")), 0);
}

struct StepCase {
  const char* what;
  Key key;
  Key expected;
  bool found;
};

// Carry works like an unsigned big number: in {0x01, 0xFF} the last byte wraps to 0x00 and the
// byte before it rises to 0x02. When every byte is already 0xFF, or the key is empty, the call
// returns false and leaves the key as it was.
TEST_F(KeyBoundsTest, ByteKeysStepWithCarryAndBorrow) {
  const StepCase successors[] = {
      {"last byte moves", {0x01, 0x02}, {0x01, 0x03}, true},
      {"carry", {0x01, 0xFF}, {0x02, 0x00}, true},
      {"carry over two", {0x01, 0xFF, 0xFF}, {0x02, 0x00, 0x00}, true},
      {"runs out", {0xFF, 0xFF}, {0xFF, 0xFF}, false},
      {"empty key runs out", {}, {}, false},
  };
  for (const StepCase& c : successors) {
    SCOPED_TRACE(c.what);
    Key key = c.key;
    EXPECT_EQ(ByteKeySuccessor(key), c.found);
    EXPECT_EQ(key, c.expected);
    // The ANSI string form is the same arithmetic.
    key = c.key;
    EXPECT_EQ(StringKeySuccessor(kAnsi, ansi_map_, key), c.found);
    EXPECT_EQ(key, c.expected);
  }
  // Borrow mirrors carry: {0x01, 0x00} becomes {0x00, 0xFF}. A key of only 0x00 bytes has no
  // predecessor and stays unchanged.
  const StepCase predecessors[] = {
      {"last byte moves", {0x01, 0x02}, {0x01, 0x01}, true},
      {"borrow", {0x01, 0x00}, {0x00, 0xFF}, true},
      {"borrow over two", {0x01, 0x00, 0x00}, {0x00, 0xFF, 0xFF}, true},
      {"runs out", {0x00, 0x00}, {0x00, 0x00}, false},
  };
  for (const StepCase& c : predecessors) {
    SCOPED_TRACE(c.what);
    Key key = c.key;
    EXPECT_EQ(ByteKeyPredecessor(key), c.found);
    EXPECT_EQ(key, c.expected);
    key = c.key;
    EXPECT_EQ(StringKeyPredecessor(kAnsi, ansi_map_, key), c.found);
    EXPECT_EQ(key, c.expected);
  }
}

// For every byte value, counts the characters that collate above and below it. A successor must
// exist exactly when something is above, and a predecessor exactly when something is below. When
// none exists, the one-byte key ends at Highest or Lowest.
TEST_F(KeyBoundsTest, FarsiNeighboursOfEveryCharacterAreTheNextDistinctOnes) {
  for (int c = 0; c < kCharMapSize; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    Key next = {byte};
    const bool has_next = StringKeySuccessor(kFarsi, farsi_map_, next);
    Key previous = {byte};
    const bool has_previous = StringKeyPredecessor(kFarsi, farsi_map_, previous);
    int above = 0;
    int below = 0;
    for (int other = 0; other < kCharMapSize; ++other) {
      const int order = CompareCharacters(kFarsi, static_cast<char>(other), static_cast<char>(c));
      if (order > 0) ++above;
      if (order < 0) ++below;
      // No character lies strictly between a character and its neighbours.
      if (has_next && order > 0) {
        EXPECT_GE(CompareCharacters(kFarsi, static_cast<char>(other), static_cast<char>(next[0])),
                  0);
      }
      if (has_previous && order < 0) {
        EXPECT_LE(
            CompareCharacters(kFarsi, static_cast<char>(other), static_cast<char>(previous[0])),
            0);
      }
    }
    SCOPED_TRACE(c);
    EXPECT_EQ(has_next, above > 0);
    EXPECT_EQ(has_previous, below > 0);
    if (has_next) {
      EXPECT_GT(CompareCharacters(kFarsi, static_cast<char>(next[0]), static_cast<char>(c)), 0);
    } else {
      EXPECT_EQ(next[0], Highest());
    }
    if (has_previous) {
      EXPECT_LT(CompareCharacters(kFarsi, static_cast<char>(previous[0]), static_cast<char>(c)),
                0);
    } else {
      EXPECT_EQ(previous[0], Lowest());
    }
  }
}

// Persian order puts peh right after beh. A carry out of the last position wraps Highest to Lowest
// and so moves beh to peh.
TEST_F(KeyBoundsTest, FarsiKeysStepWithCarryAndBorrow) {
  const std::uint8_t alef = Cp1256Byte("ا");
  const std::uint8_t beh = Cp1256Byte("ب");
  const std::uint8_t peh = Cp1256Byte("پ");
  const std::uint8_t fatha = Cp1256Byte("\u064E");
  const StepCase successors[] = {
      {"beh is followed by peh", {alef, beh}, {alef, peh}, true},
      {"carry", {beh, Highest()}, {peh, Lowest()}, true},
      {"runs out to all-highest", {Highest(), Highest()}, {Highest(), Highest()}, false},
  };
  for (const StepCase& c : successors) {
    SCOPED_TRACE(c.what);
    Key key = c.key;
    EXPECT_EQ(StringKeySuccessor(kFarsi, farsi_map_, key), c.found);
    EXPECT_EQ(key, c.expected);
  }
  // A vowel mark is as low as the zero byte: both step to the same letter.
  Key after_mark = {alef, fatha};
  Key after_zero = {alef, 0x00};
  EXPECT_TRUE(StringKeySuccessor(kFarsi, farsi_map_, after_mark));
  EXPECT_TRUE(StringKeySuccessor(kFarsi, farsi_map_, after_zero));
  EXPECT_EQ(after_mark, after_zero);
  // The shared result is a real step: it collates above the mark itself.
  EXPECT_GT(CompareCharacters(kFarsi, static_cast<char>(after_mark[1]), static_cast<char>(fatha)),
            0);

  // Borrow: the Lowest position wraps to Highest and peh falls back to beh.
  Key previous = {peh, Lowest()};
  EXPECT_TRUE(StringKeyPredecessor(kFarsi, farsi_map_, previous));
  EXPECT_EQ(previous, (Key{beh, Highest()}));
  Key lowest = {Lowest(), Lowest()};
  EXPECT_FALSE(StringKeyPredecessor(kFarsi, farsi_map_, lowest));
  EXPECT_EQ(lowest, (Key{Lowest(), Lowest()}));
  // Tatweel already sits at the lowest level, so no smaller key exists. The call still rewrites
  // the key to {Lowest, Lowest} while returning false.
  Key runs_out = {Lowest(), Cp1256Byte("\u0640")};  // tatweel is as low as the zero byte
  EXPECT_FALSE(StringKeyPredecessor(kFarsi, farsi_map_, runs_out));
  EXPECT_EQ(runs_out, (Key{Lowest(), Lowest()}));
}

}  // namespace
}  // namespace telvora::engine
