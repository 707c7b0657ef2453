// The coder's reciprocals, worked out when the self-extractor starts rather
// than carried as 64 KB of its image: this definition comes before the
// coding library's on the link line, so that one is never linked in. They
// are filled before main, before any thread exists, and only read after.
#include <array>
#include <cstdint>

#include "coding/reciprocal.h"

namespace {

std::array<uint32_t, kReciprocalTotals + 1> FillReciprocals() {
  std::array<uint32_t, kReciprocalTotals + 1> m{};
  for (unsigned total = 1; total <= kReciprocalTotals; ++total) m[total] = ReciprocalMultiplier(total);
  return m;
}

}  // namespace

const std::array<uint32_t, kReciprocalTotals + 1> kReciprocals = FillReciprocals();
