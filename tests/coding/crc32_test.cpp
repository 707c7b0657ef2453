#include "coding/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// One bit at a time, straight from the polynomial.
uint32_t BitwiseFold(uint32_t reg, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    reg ^= data[i];
    for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

TEST(Crc32, CheckValueAndTable) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32Fold(0xFFFFFFFF, digits, sizeof digits) ^ 0xFFFFFFFF, 0xCBF43926u);
  EXPECT_EQ(CrcTable()[0], 0u);
  EXPECT_EQ(CrcTable()[1], 0x77073096u);
  EXPECT_EQ(CrcTable()[255], 0x2D02EF8Du);
}

// Whole words at a time must give the bitwise result for every length,
// start alignment and register, also when a buffer is folded in pieces.
TEST(Crc32, MatchesBitwiseOnRandomLengthsAndAlignments) {
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  for (int trial = 0; trial < 400; ++trial) {
    size_t start = rng() % 16;
    size_t count = trial < 40 ? static_cast<size_t>(trial) : rng() % (bytes.size() - start);
    uint32_t reg = trial % 3 == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(rng());
    const uint8_t* p = bytes.data() + start;
    uint32_t expected = BitwiseFold(reg, p, count);
    ASSERT_EQ(Crc32Fold(reg, p, count), expected) << "start " << start << " count " << count;
    size_t cut = count ? rng() % count : 0;
    ASSERT_EQ(Crc32Fold(Crc32Fold(reg, p, cut), p + cut, count - cut), expected) << "cut " << cut;
  }
}

}  // namespace
