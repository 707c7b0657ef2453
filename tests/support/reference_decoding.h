// The coder's own decoding, a bit at a time as the format states it: the
// reference the fast decoder (coding/arithmetic_decoder.h), which the codecs
// use, is held to bit for bit, on valid streams and damaged ones alike.
#pragma once
#include <bit>
#include <cstdint>

#include "coding/arithmetic_coder.h"

// The 16-bit coder's decoding state as the format states it.
struct ReferenceDecoder {
  uint32_t low = 0;
  uint32_t high = 0xFFFF;
  uint32_t code = 0;
  uint32_t bits = 0;  // input bits not yet taken into code, the last bitCount of them
  unsigned bitCount = 0;
  CodingStreams* streams = nullptr;

  explicit ReferenceDecoder(CodingStreams& s) : streams(&s) {}
  ReferenceDecoder() = default;
};

namespace coder_detail {

inline void Narrow(ReferenceDecoder& c, unsigned lowCum, unsigned highCum, unsigned total) {
  const uint32_t range = c.high - c.low + 1, base = c.low;
  c.high = static_cast<uint16_t>(base + range * highCum / total - 1);
  c.low = static_cast<uint16_t>(base + range * lowCum / total);
}

inline void NarrowPow2(ReferenceDecoder& c, unsigned lowCum, unsigned highCum, unsigned bits) {
  const uint32_t range = c.high - c.low + 1, base = c.low;
  c.high = static_cast<uint16_t>(base + ((range * highCum) >> bits) - 1);
  c.low = static_cast<uint16_t>(base + ((range * lowCum) >> bits));
}

// How many leading bits low and high share: each is a settled bit.
inline unsigned SettledBits(const ReferenceDecoder& c) {
  const unsigned differ = static_cast<uint16_t>(c.low ^ c.high);
  return differ == 0 ? 16u : static_cast<unsigned>(std::countl_zero(static_cast<uint16_t>(differ)));
}

// How many underflow steps follow: low's bit 14 set and high's clear, then
// the same one bit further down, and so on.
inline unsigned UnderflowSteps(const ReferenceDecoder& c) {
  const unsigned straddle = c.low & ~c.high & 0x7FFFu;
  return static_cast<unsigned>(std::countl_one(static_cast<uint16_t>(straddle << 1)));
}

inline void ShiftOutSettled(ReferenceDecoder& c, unsigned n) {
  c.low = static_cast<uint16_t>(c.low << n);
  c.high = static_cast<uint16_t>((c.high << n) | ((1u << n) - 1));
}

}  // namespace coder_detail


namespace coder_detail {

// The next n input bits (0 to 16), most significant first.
inline unsigned TakeBits(ReferenceDecoder& c, unsigned n) {
  while (c.bitCount < n) {
    c.bits = (c.bits << 8) | NextPackedByte(*c.streams);
    c.bitCount += 8;
  }
  c.bitCount -= n;
  return (c.bits >> c.bitCount) & ((1u << n) - 1);
}

}  // namespace coder_detail

inline void StartDecoding(ReferenceDecoder& c) {
  c.low = 0;
  c.high = 0xFFFF;
  c.bits = 0;
  c.bitCount = 0;
  unsigned first = NextPackedByte(*c.streams);
  unsigned second = NextPackedByte(*c.streams);
  c.code = static_cast<uint16_t>((first << 8) | second);
}

// A target in [0, total).
inline unsigned DecodeTarget(ReferenceDecoder& c, unsigned total) {
  uint32_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  uint32_t offset = static_cast<uint32_t>(static_cast<uint16_t>(c.code - c.low)) + 1;
  unsigned target = (offset * total - 1) / range;
  // The code stays inside [low, high] by construction; the bound only keeps a
  // damaged stream from reaching outside a model's tables.
  return target < total ? target : total - 1;
}

namespace coder_detail {

// Without a branch on whether anything settled or underflowed: both are
// data-dependent, and a shift by nothing leaves every value as it was (the
// underflow's fixed bits only apply when there is a step).
inline void Renormalise(ReferenceDecoder& c) {
  const unsigned n = SettledBits(c);
  ShiftOutSettled(c, n);
  c.code = static_cast<uint16_t>((static_cast<uint32_t>(c.code) << n) | TakeBits(c, n));
  const unsigned k = UnderflowSteps(c);
  const unsigned stepped = k > 0 ? 0xFFFFu : 0u;
  c.low = static_cast<uint16_t>((c.low << k) & (0xFFFFu ^ (0x8000u & stepped)));
  c.high = static_cast<uint16_t>((c.high << k) | ((1u << k) - 1) | (0x8000u & stepped));
  // Each step takes a quarter off before doubling: bits 14 down to 15 - k
  // are flipped once each.
  const unsigned flipped = ((1u << k) - 1) << (15 - k);
  c.code = static_cast<uint16_t>((static_cast<uint32_t>(c.code ^ flipped) << k) | TakeBits(c, k));
}

}  // namespace coder_detail

inline void DecodeRemove(ReferenceDecoder& c, unsigned lowCum, unsigned highCum, unsigned total) {
  coder_detail::Narrow(c, lowCum, highCum, total);
  coder_detail::Renormalise(c);
}

// DecodeRemove with a total of 2^bits.
inline void DecodeRemovePow2(ReferenceDecoder& c, unsigned lowCum, unsigned highCum, unsigned bits) {
  coder_detail::NarrowPow2(c, lowCum, highCum, bits);
  coder_detail::Renormalise(c);
}

// Decodes one of the three intervals [0, a), [a, b), [b, total) and removes
// it, returning 0, 1 or 2. The same as DecodeTarget and DecodeRemove, with
// one division less: the interval's bounds decide directly where the code
// lies, since target < c exactly when code - low < range * c / total.
inline unsigned DecodeAmongThree(ReferenceDecoder& c, unsigned a, unsigned b, unsigned total) {
  const uint32_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  const uint32_t offset = static_cast<uint16_t>(c.code - c.low);
  const uint32_t first = range * a / total;
  unsigned which;
  if (offset < first) {
    c.high = static_cast<uint16_t>(c.low + first - 1);
    which = 0;
  } else if (const uint32_t second = range * b / total; offset < second) {
    c.high = static_cast<uint16_t>(c.low + second - 1);
    c.low = static_cast<uint16_t>(c.low + first);
    which = 1;
  } else {
    c.low = static_cast<uint16_t>(c.low + second);
    which = 2;
  }
  coder_detail::Renormalise(c);
  return which;
}
