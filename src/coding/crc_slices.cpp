/*
 * Runs FillCrcSlices during compilation, so kCrcSlices needs no start-up code.
 */
#include "coding/crc_slices.h"

namespace {

constexpr CrcSliceTables MakeCrcSlices() {
  CrcSliceTables t{};
  FillCrcSlices(t);
  return t;
}

}  // namespace

constexpr CrcSliceTables kCrcSlices = MakeCrcSlices();
