#include "coding/arithmetic_coder.h"

// The 16-bit coder ends with the second bit of its low, then one more owed
// bit than it owes, all the other way: the bits of the point a quarter into
// its window (three quarters when low is at a quarter or more), the owed
// ones carried into, down to the window's second bit; the last byte is
// filled with zeros. Below that bit the point's bits are zeros, so the
// same shift that brings the bits to the window's edge fills the byte.
void FinishEncoding(ArithmeticCoder& c) {
  using namespace coder_detail;
  const uint64_t half = (c.low >> 14) & 1;
  c.low = (c.low & ~uint64_t{0x7FFF}) + (uint64_t{0x4000} << half);
  const unsigned shift = 2 + (8 - (c.count + 2) % 8) % 8;
  c.low <<= shift;
  c.count += shift;
  c = ShippedBytes(c);
  CodingStreams& out = *c.streams;
  if (c.held != ArithmeticCoder::kNoByte) PutPackedByte(out, static_cast<uint8_t>(c.held));
  for (; c.ones > 0; --c.ones) PutPackedByte(out, 0xFF);
  FlushEncoded(out);
}
