#include "coding/reciprocal.h"

#include <bit>

namespace {

std::array<uint32_t, kReciprocalTotals + 1> constexpr MakeReciprocals() {
  std::array<uint32_t, kReciprocalTotals + 1> m{};  // entry 0 is never used: no total is zero
  for (unsigned total = 1; total <= kReciprocalTotals; ++total) {
    const unsigned shift = 30u + static_cast<unsigned>(std::bit_width(total));
    m[total] = static_cast<uint32_t>(((uint64_t{1} << shift) + total - 1) / total);
  }
  return m;
}

}  // namespace

// Built at compile time, so nothing is shared that a thread could see half made.
constexpr std::array<uint32_t, kReciprocalTotals + 1> kReciprocals = MakeReciprocals();
