#include "coding/crc32.h"

#include "coding/bit_instructions.h"

#include <gtest/gtest.h>

#include <iostream>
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

// Both forms, eight bytes per step and 64 by carry-less multiplication
// (where the processor has it), must give the bitwise result for every
// length, start alignment and register, also when a buffer is folded in
// pieces: around the lengths where the folding's stages change (64 bytes
// to start it, 16 per block after the four-block loop) and far beyond.
TEST(Crc32, BothFormsMatchBitwiseOnAnyLengthAndAlignment) {
  if (!HasCarrylessMultiply()) std::cout << "this processor has only the sliced form\n";
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(200000);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  std::vector<size_t> counts;
  for (size_t n = 0; n < 300; ++n) counts.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 4096u, 31200u, 32768u, 65551u}) counts.push_back(n);
  for (int i = 0; i < 100; ++i) counts.push_back(rng() % (bytes.size() - 16));
  std::vector<uint32_t (*)(uint32_t, const uint8_t*, size_t)> folds = {crc_detail::FoldSliced, Crc32Fold};
  if (HasCarrylessMultiply()) folds.push_back(crc_detail::FoldCarryless);
  for (auto fold : folds) {
    for (size_t count : counts) {
      const size_t start = rng() % 16;
      const uint32_t reg = count % 3 == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(rng());
      const uint8_t* p = bytes.data() + start;
      const uint32_t expected = BitwiseFold(reg, p, count);
      ASSERT_EQ(fold(reg, p, count), expected) << "start " << start << " count " << count;
      const size_t cut = count ? rng() % count : 0;
      ASSERT_EQ(fold(fold(reg, p, cut), p + cut, count - cut), expected) << "cut " << cut;
    }
  }
}

}  // namespace
