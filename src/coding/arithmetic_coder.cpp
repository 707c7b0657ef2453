#include "coding/arithmetic_coder.h"

void FinishEncoding(ArithmeticCoder& c) {
  using namespace coder_detail;
  const unsigned bit = (c.low >> 14) & 1;
  SendBits(c, bit, 1);
  SendRepeated(c, bit ^ 1, c.pendingBits + 1u);
  c.pendingBits = 0;
  if (c.bitCount > 0) SendBits(c, 0, 8 - c.bitCount);  // zero-fill the last byte
  FlushEncoded(*c.streams);
}
