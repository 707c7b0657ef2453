#include "coding/arithmetic_coder.h"

ArithmeticCoder coder;

void FinishEncoding() {
  using namespace coder_detail;
  unsigned bit = (coder.low >> 14) & 1;
  SendBit(bit);
  for (unsigned i = 0; i <= coder.pendingBits; ++i) SendBit(bit ^ 1);
  coder.pendingBits = 0;
  if (coder.bitBuffer != 1) {
    while (!(coder.bitBuffer & 0x100)) coder.bitBuffer <<= 1;
    PutPackedByte(static_cast<uint8_t>(coder.bitBuffer));
    coder.bitBuffer = 1;
  }
  streams.flushEncoded();
}
