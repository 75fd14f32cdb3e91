#include "storage/bytes/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace telvora::storage {
namespace {

// The checksum computed one bit at a time, straight from the polynomial.
std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    c ^= byte;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(Crc32Test, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc32(fox.data(), fox.size()), 0x414FA339u);
}

TEST(Crc32Test, AgreesWithTheBitwiseFormWhateverTheLengthAndSplit) {
  std::mt19937 random(7);
  for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 79u, 80u, 128u, 1000u, 4096u, 4101u}) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::uint32_t expected = BitwiseCrc32(bytes);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), expected) << length;
    // Continued over two pieces, cut anywhere (also at odd offsets, so the
    // eight-byte steps start unaligned).
    const std::size_t cut = random() % (length + 1);
    EXPECT_EQ(Crc32(bytes.data() + cut, length - cut, Crc32(bytes.data(), cut)), expected) << length << " cut " << cut;
  }
}

}  // namespace
}  // namespace telvora::storage
