/*
 * Evaluates ReciprocalMultiplier for each total during compilation.
 */
#include "coding/reciprocal.h"

namespace {

constexpr std::array<uint32_t, kReciprocalTotals + 1> MakeReciprocals() {
  std::array<uint32_t, kReciprocalTotals + 1> m{};
  // Starts at 1, since the multiplier divides by total; entry 0 stays zero.
  for (unsigned total = 1; total <= kReciprocalTotals; ++total) m[total] = ReciprocalMultiplier(total);
  return m;
}

}  // namespace

constexpr std::array<uint32_t, kReciprocalTotals + 1> kReciprocals = MakeReciprocals();
