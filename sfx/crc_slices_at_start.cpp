// The CRC-32's sliced tables, worked out when the self-extractor starts
// rather than carried as 8 KB of its image: this definition comes before
// the coding library's on the link line, so that one is never linked in.
// They are filled before main, before any thread exists, and only read after.
#include "coding/crc_slices.h"

namespace {

// Filled in place from a table that is no constant, so that the compiler
// cannot fold the tables back into the image.
CrcSliceTables MakeCrcSlicesAtStart() {
  CrcSliceTables t;
  FillCrcSlices(t);
  return t;
}

}  // namespace

const CrcSliceTables kCrcSlices = MakeCrcSlicesAtStart();
