// The masks the user wrote, each as the run of entries it became in its
// mask list: a mask that finds nothing is said by the text the user wrote.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Which list of the options a mask went to.
enum class MaskKind : uint8_t { Include, Exclude };

struct NamedMask {
  MaskKind kind = MaskKind::Include;
  std::string text;
  size_t first = 0;  // the entries [first, end) of that kind's list
  size_t end = 0;
};
