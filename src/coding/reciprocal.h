// Division by a model's total as a multiplication, for both sides of the
// coder: floor(x / total) = (x * m) >> (31 + L), with m = ceil(2^(31 + L) /
// total) and 2^L <= total < 2^(L + 1), for every total up to
// kReciprocalTotals and x up to 2^16 * total (a range times a count): with
// e = m * total - 2^(31 + L) below total, the error x * e / total / 2^(31 + L)
// stays below 1 / total, too little to cross an integer; m fits 32 bits.
// tests/coding checks every total at every quotient.
#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "coding/processor_forms.h"

inline constexpr unsigned kReciprocalTotals = 16384;

// m for one total (> 0).
constexpr uint32_t ReciprocalMultiplier(unsigned total) {
  const unsigned shift = 30u + static_cast<unsigned>(std::bit_width(total));
  return static_cast<uint32_t>(((uint64_t{1} << shift) + total - 1) / total);
}

// Entry 0 is never used: no total is zero. Built at compile time
// (coding/reciprocal.cpp), so nothing is shared that a thread could see
// half made; a program may define it itself instead, filled before main.
extern const std::array<uint32_t, kReciprocalTotals + 1> kReciprocals;

struct Reciprocal {
  uint32_t multiplier;
  unsigned shift;
};

[[VARK_HOT_INLINE]] inline Reciprocal ReciprocalOf(unsigned total) {
  return {kReciprocals[total], 62u - static_cast<unsigned>(__builtin_clz(total))};  // 31 + L; total > 0
}
