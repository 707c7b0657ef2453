// Division by a model's total as a multiplication, for both sides of the
// coder: floor(x / total) = (x * m) >> (31 + L), with m = ceil(2^(31 + L) /
// total) and 2^L <= total < 2^(L + 1), for every total up to
// kReciprocalTotals and x up to 2^16 * total (a range times a count): with
// e = m * total - 2^(31 + L) below total, the error x * e / total / 2^(31 + L)
// stays below 1 / total, too little to cross an integer; m fits 32 bits.
// tests/coding checks every total at every quotient.
#pragma once
#include <array>
#include <cstdint>

inline constexpr unsigned kReciprocalTotals = 16384;
extern const std::array<uint32_t, kReciprocalTotals + 1> kReciprocals;

struct Reciprocal {
  uint32_t multiplier;
  unsigned shift;
};

[[gnu::always_inline]] inline Reciprocal ReciprocalOf(unsigned total) {
  return {kReciprocals[total], 62u - static_cast<unsigned>(__builtin_clz(total))};  // 31 + L; total > 0
}
