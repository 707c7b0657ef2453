#include "coding/crc32.h"

#include "coding/bit_instructions.h"
#include "coding/byte_order.h"
#include "coding/crc_slices.h"

#if VARK_CARRYLESS_FORMS
#include <immintrin.h>
#endif

#if VARK_CARRYLESS_FORMS

namespace {

// The constants of carry-less folding, worked out from the polynomial
// (x^32 + ... + 1, 0x104C11DB7 with its top term) rather than copied: a
// block of 128 bits moves n bits further along the message when its two
// halves are multiplied by x^(n + 32) and x^(n - 32) mod P; in the
// reflected bit order of this CRC such a constant is the 32-bit remainder
// reversed, one place up.
constexpr uint64_t kPoly = 0x104C11DB7u;

constexpr uint64_t Reversed(uint64_t v, unsigned bits) {
  uint64_t r = 0;
  for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
  return r;
}

constexpr uint64_t PowerOfXModPoly(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= kPoly;
  }
  return r;
}

constexpr uint64_t Folding(unsigned n) { return Reversed(PowerOfXModPoly(n), 32) << 1; }

// floor(x^64 / P), for the Barrett reduction of the last 64 bits to 32: long
// division, one bit of x^64 at a time from the top.
constexpr uint64_t QuotientOfX64() {
  uint64_t quotient = 0, rest = 0;
  for (int i = 64; i >= 0; --i) {
    rest = (rest << 1) | (i == 64 ? 1u : 0u);
    if (rest & (uint64_t{1} << 32)) {
      rest ^= kPoly;
      quotient |= uint64_t{1} << i;
    }
  }
  return quotient;
}

constexpr uint64_t kFoldBy512[2] = {Folding(4 * 128 + 32), Folding(4 * 128 - 32)};
constexpr uint64_t kFoldBy128[2] = {Folding(128 + 32), Folding(128 - 32)};
constexpr uint64_t kFoldBy64 = Folding(64);
constexpr uint64_t kBarrett[2] = {Reversed(kPoly, 33), Reversed(QuotientOfX64(), 33)};

}  // namespace

#endif

const uint32_t* CrcTable() { return kCrcSlices[0].data(); }

void BuildCrcTable() {}

namespace crc_detail {

uint32_t FoldSliced(uint32_t reg, const uint8_t* data, size_t count) {
  const auto& t = kCrcSlices;
  for (; count >= 8; count -= 8, data += 8) {
    const uint32_t a = reg ^ LoadLittle32(data);
    const uint32_t b = LoadLittle32(data + 4);
    reg = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; count > 0; --count) reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFF];
  return reg;
}

#if VARK_CARRYLESS_FORMS

namespace {

// A block moved on by the distance its constants stand for: its low half
// times the first, its high half times the second.
VARK_FOR_CARRYLESS_MULTIPLY inline __m128i FoldOn(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

// Four blocks in flight while the input lasts, folded into one, then one
// block at a time; the last 128 bits come down to the register by a fold
// by 64, one by 32 and a Barrett reduction. count is at least 64 and a
// multiple of 16.
VARK_FOR_CARRYLESS_MULTIPLY uint32_t FoldBlocks(uint32_t reg, const uint8_t* data, size_t count) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
  data += 64;
  count -= 64;
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFoldBy512[1]), static_cast<long long>(kFoldBy512[0]));
  for (; count >= 64; count -= 64, data += 64) {
    x0 = _mm_xor_si128(FoldOn(x0, by512), load(data));
    x1 = _mm_xor_si128(FoldOn(x1, by512), load(data + 16));
    x2 = _mm_xor_si128(FoldOn(x2, by512), load(data + 32));
    x3 = _mm_xor_si128(FoldOn(x3, by512), load(data + 48));
  }
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFoldBy128[1]), static_cast<long long>(kFoldBy128[0]));
  __m128i x = _mm_xor_si128(FoldOn(x0, by128), x1);
  x = _mm_xor_si128(FoldOn(x, by128), x2);
  x = _mm_xor_si128(FoldOn(x, by128), x3);
  for (; count >= 16; count -= 16, data += 16) x = _mm_xor_si128(FoldOn(x, by128), load(data));

  // 128 bits to 64: the low half moved on by 64 bits onto the high half.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, by128, 0x10), _mm_srli_si128(x, 8));
  // 64 to 32 more: the low 32 bits moved on by 32.
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kFoldBy64));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), by64, 0x00));
  // Barrett: the quotient of the low 32 bits by P, times P, taken away.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrett[1]), static_cast<long long>(kBarrett[0]));
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10), low32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(q, barrett, 0x00));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

}  // namespace

uint32_t FoldCarryless(uint32_t reg, const uint8_t* data, size_t count) {
  if (count >= 64) {
    const size_t blocks = count & ~size_t{15};
    reg = FoldBlocks(reg, data, blocks);
    data += blocks;
    count -= blocks;
  }
  return FoldSliced(reg, data, count);
}

#else

uint32_t FoldCarryless(uint32_t reg, const uint8_t* data, size_t count) { return FoldSliced(reg, data, count); }

#endif

}  // namespace crc_detail

uint32_t Crc32Fold(uint32_t reg, const uint8_t* data, size_t count) {
  static const bool kCarryless = HasCarrylessMultiply();  // asked once, then only read
  return kCarryless ? crc_detail::FoldCarryless(reg, data, count) : crc_detail::FoldSliced(reg, data, count);
}
