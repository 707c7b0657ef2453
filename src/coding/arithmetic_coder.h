// The 16-bit arithmetic coder of (lowCum, highCum, total) intervals, with
// pending bits for underflow. Totals stay at or below 16,383. Kept inline:
// it is the inner loop of both methods.
#pragma once
#include <cstdint>

#include "coding/coding_streams.h"

inline constexpr unsigned kMaxCoderTotal = 16383;

struct ArithmeticCoder {
  uint16_t low = 0;
  uint16_t high = 0xFFFF;
  uint16_t pendingBits = 0;
  uint16_t code = 0;
  unsigned bitBuffer = 1;  // encoder: a 1 rotated out of the top marks a full byte
  uint8_t inputByte = 0;   // decoder: what is left of the current input byte
  uint8_t inputBits = 0;
};
extern ArithmeticCoder coder;

namespace coder_detail {

inline void SendBit(unsigned bit) {
  coder.bitBuffer = (coder.bitBuffer << 1) | bit;
  if (coder.bitBuffer & 0x100) {
    PutPackedByte(static_cast<uint8_t>(coder.bitBuffer));
    coder.bitBuffer = 1;
  }
}

inline unsigned NextBit() {
  if (coder.inputBits == 0) {
    coder.inputByte = NextPackedByte();
    coder.inputBits = 8;
  }
  --coder.inputBits;
  unsigned bit = coder.inputByte >> 7;
  coder.inputByte = static_cast<uint8_t>(coder.inputByte << 1);
  return bit;
}

inline void Narrow(unsigned lowCum, unsigned highCum, unsigned total) {
  uint32_t range = static_cast<uint32_t>(coder.high) - coder.low + 1;
  uint32_t base = coder.low;
  coder.high = static_cast<uint16_t>(base + range * highCum / total - 1);
  coder.low = static_cast<uint16_t>(base + range * lowCum / total);
}

}  // namespace coder_detail

inline void StartEncoding() {
  coder.low = 0;
  coder.high = 0xFFFF;
  coder.pendingBits = 0;
  coder.bitBuffer = 1;
}

inline void Encode(unsigned lowCum, unsigned highCum, unsigned total) {
  using namespace coder_detail;
  Narrow(lowCum, highCum, total);
  while (((coder.low ^ coder.high) & 0x8000) == 0) {
    unsigned bit = coder.low >> 15;
    SendBit(bit);
    for (; coder.pendingBits > 0; --coder.pendingBits) SendBit(bit ^ 1);
    coder.low = static_cast<uint16_t>(coder.low << 1);
    coder.high = static_cast<uint16_t>((coder.high << 1) | 1);
  }
  while ((coder.low & 0x4000) && !(coder.high & 0x4000)) {
    ++coder.pendingBits;
    coder.low = static_cast<uint16_t>((coder.low << 1) & 0x7FFF);
    coder.high = static_cast<uint16_t>((coder.high << 1) | 0x8001);
  }
}

void FinishEncoding();

inline void StartDecoding() {
  coder.low = 0;
  coder.high = 0xFFFF;
  coder.inputBits = 0;
  unsigned first = NextPackedByte();
  unsigned second = NextPackedByte();
  coder.code = static_cast<uint16_t>((first << 8) | second);
}

// A target in [0, total).
inline unsigned DecodeTarget(unsigned total) {
  uint32_t range = static_cast<uint32_t>(coder.high) - coder.low + 1;
  uint32_t offset = static_cast<uint32_t>(static_cast<uint16_t>(coder.code - coder.low)) + 1;
  unsigned target = (offset * total - 1) / range;
  // The code stays inside [low, high] by construction; the bound only keeps a
  // damaged stream from reaching outside a model's tables.
  return target < total ? target : total - 1;
}

inline void DecodeRemove(unsigned lowCum, unsigned highCum, unsigned total) {
  using namespace coder_detail;
  Narrow(lowCum, highCum, total);
  while (((coder.low ^ coder.high) & 0x8000) == 0) {
    coder.low = static_cast<uint16_t>(coder.low << 1);
    coder.high = static_cast<uint16_t>((coder.high << 1) | 1);
    coder.code = static_cast<uint16_t>((coder.code << 1) | NextBit());
  }
  while ((coder.low & 0x4000) && !(coder.high & 0x4000)) {
    coder.low = static_cast<uint16_t>((coder.low << 1) & 0x7FFF);
    coder.high = static_cast<uint16_t>((coder.high << 1) | 0x8001);
    coder.code = static_cast<uint16_t>(((coder.code ^ 0x4000) << 1) | NextBit());
  }
}
