#include "coding/arithmetic_coder.h"

ArithmeticCoder coder;

void FinishEncoding() {
  using namespace coder_detail;
  const unsigned bit = (coder.low >> 14) & 1;
  SendBits(bit, 1);
  SendRepeated(bit ^ 1, coder.pendingBits + 1u);
  coder.pendingBits = 0;
  if (coder.bitCount > 0) SendBits(0, 8 - coder.bitCount);  // zero-fill the last byte
  streams.flushEncoded();
}
