// The 16-bit arithmetic coder of (lowCum, highCum, total) intervals, with
// pending bits for underflow. Totals stay at or below 16,383. Kept inline:
// it is the inner loop of both methods. Renormalisation handles every
// settled bit, and every underflow step, of one narrowing at once; the bits
// that come out are exactly those of shifting one bit at a time.
#pragma once
#include <bit>
#include <cstdint>

#include "coding/coding_streams.h"

inline constexpr unsigned kMaxCoderTotal = 16383;

struct ArithmeticCoder {
  uint16_t low = 0;
  uint16_t high = 0xFFFF;
  uint16_t pendingBits = 0;
  uint16_t code = 0;
  // Bits on their way: the encoder's not yet a whole byte, the decoder's
  // not yet taken into code; the lowest bitCount bits of bits count.
  uint32_t bits = 0;
  unsigned bitCount = 0;
};
extern ArithmeticCoder coder;

namespace coder_detail {

// Appends the n low bits of value (n at most 24), most significant first.
inline void SendBits(uint32_t value, unsigned n) {
  coder.bits = (coder.bits << n) | value;
  coder.bitCount += n;
  while (coder.bitCount >= 8) {
    coder.bitCount -= 8;
    PutPackedByte(static_cast<uint8_t>(coder.bits >> coder.bitCount));
  }
}

inline void SendRepeated(unsigned bit, unsigned n) {
  const uint32_t ones = bit ? 0xFFFF : 0;
  for (; n > 16; n -= 16) SendBits(ones, 16);
  if (n > 0) SendBits(ones >> (16 - n), n);
}

// The next n input bits (1 to 16), most significant first.
inline unsigned TakeBits(unsigned n) {
  while (coder.bitCount < n) {
    coder.bits = (coder.bits << 8) | NextPackedByte();
    coder.bitCount += 8;
  }
  coder.bitCount -= n;
  return (coder.bits >> coder.bitCount) & ((1u << n) - 1);
}

inline void Narrow(unsigned lowCum, unsigned highCum, unsigned total) {
  uint32_t range = static_cast<uint32_t>(coder.high) - coder.low + 1;
  uint32_t base = coder.low;
  coder.high = static_cast<uint16_t>(base + range * highCum / total - 1);
  coder.low = static_cast<uint16_t>(base + range * lowCum / total);
}

// Narrow for a total of 2^bits: the quotients are shifts, the same values.
inline void NarrowPow2(unsigned lowCum, unsigned highCum, unsigned bits) {
  uint32_t range = static_cast<uint32_t>(coder.high) - coder.low + 1;
  uint32_t base = coder.low;
  coder.high = static_cast<uint16_t>(base + ((range * highCum) >> bits) - 1);
  coder.low = static_cast<uint16_t>(base + ((range * lowCum) >> bits));
}

// How many leading bits low and high share: each is a settled bit.
inline unsigned SettledBits() {
  const unsigned differ = static_cast<uint16_t>(coder.low ^ coder.high);
  return differ == 0 ? 16u : static_cast<unsigned>(std::countl_zero(static_cast<uint16_t>(differ)));
}

// How many underflow steps follow: low's bit 14 set and high's clear, then
// the same one bit further down, and so on.
inline unsigned UnderflowSteps() {
  const unsigned straddle = coder.low & ~coder.high & 0x7FFFu;
  return static_cast<unsigned>(std::countl_one(static_cast<uint16_t>(straddle << 1)));
}

inline void ShiftOutSettled(unsigned n) {
  coder.low = static_cast<uint16_t>(coder.low << n);
  coder.high = static_cast<uint16_t>((coder.high << n) | ((1u << n) - 1));
}

inline void ShiftOutUnderflow(unsigned k) {
  coder.low = static_cast<uint16_t>((coder.low << k) & 0x7FFF);
  coder.high = static_cast<uint16_t>((coder.high << k) | ((1u << k) - 1) | 0x8000);
}

}  // namespace coder_detail

inline void StartEncoding() {
  coder.low = 0;
  coder.high = 0xFFFF;
  coder.pendingBits = 0;
  coder.bits = 0;
  coder.bitCount = 0;
}

namespace coder_detail {

// Sends what a narrowing settled and notes the underflow steps.
inline void Settle() {
  if (const unsigned n = SettledBits(); n > 0) {
    const unsigned settled = coder.low >> (16 - n);
    if (coder.pendingBits == 0) {
      SendBits(settled, n);
    } else {
      const unsigned first = settled >> (n - 1);
      SendBits(first, 1);
      // The owed bits follow the first settled bit only.
      SendRepeated(first ^ 1, coder.pendingBits);
      coder.pendingBits = 0;
      if (n > 1) SendBits(settled & ((1u << (n - 1)) - 1), n - 1);
    }
    ShiftOutSettled(n);
  }
  if (const unsigned k = UnderflowSteps(); k > 0) {
    coder.pendingBits = static_cast<uint16_t>(coder.pendingBits + k);
    ShiftOutUnderflow(k);
  }
}

}  // namespace coder_detail

inline void Encode(unsigned lowCum, unsigned highCum, unsigned total) {
  coder_detail::Narrow(lowCum, highCum, total);
  coder_detail::Settle();
}

// Encode with a total of 2^bits.
inline void EncodePow2(unsigned lowCum, unsigned highCum, unsigned bits) {
  coder_detail::NarrowPow2(lowCum, highCum, bits);
  coder_detail::Settle();
}

void FinishEncoding();

inline void StartDecoding() {
  coder.low = 0;
  coder.high = 0xFFFF;
  coder.bits = 0;
  coder.bitCount = 0;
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

namespace coder_detail {

inline void Renormalise() {
  if (const unsigned n = SettledBits(); n > 0) {
    ShiftOutSettled(n);
    coder.code = static_cast<uint16_t>((static_cast<uint32_t>(coder.code) << n) | TakeBits(n));
  }
  if (const unsigned k = UnderflowSteps(); k > 0) {
    ShiftOutUnderflow(k);
    // Each step takes a quarter off before doubling: bits 14 down to 15 - k
    // are flipped once each.
    const unsigned flipped = ((1u << k) - 1) << (15 - k);
    coder.code = static_cast<uint16_t>((static_cast<uint32_t>(coder.code ^ flipped) << k) | TakeBits(k));
  }
}

}  // namespace coder_detail

inline void DecodeRemove(unsigned lowCum, unsigned highCum, unsigned total) {
  coder_detail::Narrow(lowCum, highCum, total);
  coder_detail::Renormalise();
}

// DecodeRemove with a total of 2^bits.
inline void DecodeRemovePow2(unsigned lowCum, unsigned highCum, unsigned bits) {
  coder_detail::NarrowPow2(lowCum, highCum, bits);
  coder_detail::Renormalise();
}

// Decodes one of the three intervals [0, a), [a, b), [b, total) and removes
// it, returning 0, 1 or 2. The same as DecodeTarget and DecodeRemove, with
// one division less: the interval's bounds decide directly where the code
// lies, since target < c exactly when code - low < range * c / total.
inline unsigned DecodeAmongThree(unsigned a, unsigned b, unsigned total) {
  const uint32_t range = static_cast<uint32_t>(coder.high) - coder.low + 1;
  const uint32_t offset = static_cast<uint16_t>(coder.code - coder.low);
  const uint32_t first = range * a / total;
  unsigned which;
  if (offset < first) {
    coder.high = static_cast<uint16_t>(coder.low + first - 1);
    which = 0;
  } else if (const uint32_t second = range * b / total; offset < second) {
    coder.high = static_cast<uint16_t>(coder.low + second - 1);
    coder.low = static_cast<uint16_t>(coder.low + first);
    which = 1;
  } else {
    coder.low = static_cast<uint16_t>(coder.low + second);
    which = 2;
  }
  coder_detail::Renormalise();
  return which;
}
