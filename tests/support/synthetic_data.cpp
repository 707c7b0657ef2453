#include "support/synthetic_data.h"

#include <algorithm>

std::vector<uint8_t> SyntheticBinary(size_t size, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t word = next();
  while (out.size() < size) {
    switch (next() % 5) {
      case 0:
      case 1: {  // a copy of an earlier stretch, near or far
        if (out.size() < 8) break;
        // One draw per statement: the order of the draws is then fixed.
        const size_t reach = (next() & 1) ? 64 : 40000;
        const size_t distance = 1 + next() % std::min(out.size(), reach);
        const size_t longest = (next() & 3) ? 12 : 900;
        const size_t length = 3 + next() % longest;
        size_t from = out.size() - distance;
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        break;
      }
      case 2: {  // code-like bytes: skewed towards a few values
        size_t length = 1 + next() % 24;
        for (size_t i = 0; i < length; ++i) {
          uint32_t r = next() & 0xFF;
          out.push_back(static_cast<uint8_t>((r * r) >> 8));
        }
        break;
      }
      case 3: {  // a table of increasing little-endian words
        size_t count = 1 + next() % 16;
        for (size_t i = 0; i < count; ++i) {
          word += 4 + next() % 64;
          for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
        break;
      }
      default:  // padding
        out.insert(out.end(), 1 + next() % 40, 0);
    }
  }
  out.resize(size);
  return out;
}
