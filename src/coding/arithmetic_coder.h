// The 16-bit arithmetic coder of (lowCum, highCum, total) intervals, with
// pending bits for underflow. Totals stay at or below 16,383. Kept inline:
// it is the inner loop of both methods. Renormalisation handles every
// settled bit, and every underflow step, of one narrowing at once; the bits
// that come out are exactly those of shifting one bit at a time.
#pragma once
#include <bit>
#include <cstdint>

#include "coding/byte_order.h"
#include "coding/coding_streams.h"
#include "coding/reciprocal.h"

inline constexpr unsigned kMaxCoderTotal = 16383;

// The 16-bit values are held in whole words, so that code working on them
// in registers needs no partial-register steps.
struct ArithmeticCoder {
  uint32_t low = 0;
  uint32_t high = 0xFFFF;
  uint32_t pendingBits = 0;
  uint32_t code = 0;  // decoding: the tests' reference decoder (tests/support)
  // Bits on their way: the encoder's not yet a whole byte, the decoder's
  // not yet taken into code; the lowest bitCount bits of bits count.
  uint32_t bits = 0;
  unsigned bitCount = 0;
  CodingStreams* streams = nullptr;  // where packed bytes go and come from; set by the job
};

namespace coder_detail {

// Appends the n low bits of value (n at most 24), most significant first.
inline void SendBits(ArithmeticCoder& c, uint32_t value, unsigned n) {
  c.bits = (c.bits << n) | value;
  c.bitCount += n;
  while (c.bitCount >= 8) {
    c.bitCount -= 8;
    PutPackedByte(*c.streams, static_cast<uint8_t>(c.bits >> c.bitCount));
  }
}

inline void SendRepeated(ArithmeticCoder& c, unsigned bit, unsigned n) {
  const uint32_t ones = bit ? 0xFFFF : 0;
  for (; n > 16; n -= 16) SendBits(c, ones, 16);
  if (n > 0) SendBits(c, ones >> (16 - n), n);
}

inline void Narrow(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned total) {
  uint32_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  uint32_t base = c.low;
  c.high = static_cast<uint16_t>(base + range * highCum / total - 1);
  c.low = static_cast<uint16_t>(base + range * lowCum / total);
}

// Narrow for a total of 2^bits: the quotients are shifts, the same values.
inline void NarrowPow2(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned bits) {
  uint32_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  uint32_t base = c.low;
  c.high = static_cast<uint16_t>(base + ((range * highCum) >> bits) - 1);
  c.low = static_cast<uint16_t>(base + ((range * lowCum) >> bits));
}

// How many leading bits low and high share: each is a settled bit.
inline unsigned SettledBits(ArithmeticCoder& c) {
  const unsigned differ = static_cast<uint16_t>(c.low ^ c.high);
  return differ == 0 ? 16u : static_cast<unsigned>(std::countl_zero(static_cast<uint16_t>(differ)));
}

// How many underflow steps follow: low's bit 14 set and high's clear, then
// the same one bit further down, and so on.
inline unsigned UnderflowSteps(ArithmeticCoder& c) {
  const unsigned straddle = c.low & ~c.high & 0x7FFFu;
  return static_cast<unsigned>(std::countl_one(static_cast<uint16_t>(straddle << 1)));
}

inline void ShiftOutSettled(ArithmeticCoder& c, unsigned n) {
  c.low = static_cast<uint16_t>(c.low << n);
  c.high = static_cast<uint16_t>((c.high << n) | ((1u << n) - 1));
}

inline void ShiftOutUnderflow(ArithmeticCoder& c, unsigned k) {
  c.low = static_cast<uint16_t>((c.low << k) & 0x7FFF);
  c.high = static_cast<uint16_t>((c.high << k) | ((1u << k) - 1) | 0x8000);
}

}  // namespace coder_detail

inline void StartEncoding(ArithmeticCoder& c) {
  c.low = 0;
  c.high = 0xFFFF;
  c.pendingBits = 0;
  c.bits = 0;
  c.bitCount = 0;
}

namespace coder_detail {

// The common case of Settle, without a branch on the data: at most 8 owed
// bits and room for four more bytes in the output buffer, so that the bits
// sent (fewer than 25) and those waiting (fewer than 8) fit one word and
// the whole bytes among them are stored at once; the buffer cannot fill.
[[gnu::always_inline]] inline void SettleWithoutBranches(ArithmeticCoder& c, CodingStreams& out) {
  const unsigned low = c.low, high = c.high, owed = c.pendingBits;
  // Leading bits in common, 16 when low == high: counted in a whole word.
  const unsigned n = static_cast<unsigned>(std::countl_zero(low ^ high)) - 16;
  const unsigned any = 0u - static_cast<unsigned>(n != 0);
  // The n settled bits with the owed bits, each the opposite of the first
  // settled bit, after that first one: adding the owed ones just below it
  // does that whichever the first bit is (a 1 carries up past the run of
  // zeros, a 0 becomes the run of ones).
  const unsigned settled = low >> (16 - n);
  const unsigned value = (settled + ((((1u << owed) - 1) << n) >> 1)) & any;
  const unsigned count = (n + owed) & any;
  const uint32_t bits = (c.bits << count) | value;
  const unsigned bitCount = c.bitCount + count;
  // The whole bytes among them, first bit first, in one store.
  const uint32_t word = static_cast<uint32_t>(uint64_t{bits} << (32 - bitCount));
  // The underflow steps that follow the settled bits (UnderflowSteps after
  // ShiftOutSettled), then both shifts at once: after them low's top bit is
  // always clear and high's set, whether any step was taken or not (the
  // first bit where they differ is low's 0 and high's 1).
  const unsigned k = static_cast<unsigned>(std::countl_one(static_cast<uint16_t>(((low & ~high) << n) << 1)));
  const unsigned shift = n + k;  // below 31
  c.pendingBits = static_cast<uint16_t>((owed & ~any) + k);
  c.low = static_cast<uint16_t>((low << shift) & 0x7FFFu);
  c.high = static_cast<uint16_t>((high << shift) | ((1u << shift) - 1) | 0x8000u);
  c.bits = bits;
  c.bitCount = bitCount & 7;
  StoreBig32(out.outputBuffer + out.outputCount, word);
  out.outputCount = static_cast<uint16_t>(out.outputCount + (bitCount >> 3));
}

// Settle for many owed bits or a nearly full buffer, a bit at a time. The
// coder goes in and comes back by value, so that a loop may keep its copy
// of it in registers.
[[gnu::noinline]] inline ArithmeticCoder SettledRarely(ArithmeticCoder c) {
  if (const unsigned n = SettledBits(c); n > 0) {
    const unsigned settled = c.low >> (16 - n);
    if (c.pendingBits == 0) {
      SendBits(c, settled, n);
    } else {
      const unsigned first = settled >> (n - 1);
      SendBits(c, first, 1);
      // The owed bits follow the first settled bit only.
      SendRepeated(c, first ^ 1, c.pendingBits);
      c.pendingBits = 0;
      if (n > 1) SendBits(c, settled & ((1u << (n - 1)) - 1), n - 1);
    }
    ShiftOutSettled(c, n);
  }
  if (const unsigned k = UnderflowSteps(c); k > 0) {
    c.pendingBits = static_cast<uint16_t>(c.pendingBits + k);
    ShiftOutUnderflow(c, k);
  }
  return c;
}

// Sends what a narrowing settled and notes the underflow steps.
[[gnu::always_inline]] inline void Settle(ArithmeticCoder& c) {
  if (CodingStreams& out = *c.streams; c.pendingBits <= 8 && out.outputCount + 4 <= kStreamBufferSize) [[likely]] {
    SettleWithoutBranches(c, out);
  } else {
    c = SettledRarely(c);
  }
}

}  // namespace coder_detail

inline void Encode(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned total) {
  coder_detail::Narrow(c, lowCum, highCum, total);
  coder_detail::Settle(c);
}

// Encode with the total given by its reciprocal (coding/reciprocal.h): the
// same narrowing, its division off the chain from one narrowing to the next.
inline void EncodeByReciprocal(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, Reciprocal r) {
  const uint64_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  const uint32_t base = c.low;
  c.high = static_cast<uint16_t>(base + static_cast<uint32_t>((range * highCum * r.multiplier) >> r.shift) - 1);
  c.low = static_cast<uint16_t>(base + static_cast<uint32_t>((range * lowCum * r.multiplier) >> r.shift));
  coder_detail::Settle(c);
}

// EncodeByReciprocal of [0, highCum), for a symbol coded far more often than
// not: low stays, and most often nothing settles, which is tested first.
[[gnu::always_inline]] inline void EncodeLikelyFirst(ArithmeticCoder& c, unsigned highCum, Reciprocal r) {
  const uint64_t range = static_cast<uint32_t>(c.high) - c.low + 1;
  c.high = static_cast<uint16_t>(c.low + static_cast<uint32_t>((range * highCum * r.multiplier) >> r.shift) - 1);
  // Settled: high's top bit has gone (low's is always clear); underflow:
  // low's second bit set and high's clear.
  if ((c.high & 0x8000) == 0 || (c.low & ~c.high & 0x4000) != 0) coder_detail::Settle(c);
}

// Encode with a total of 2^bits.
inline void EncodePow2(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned bits) {
  coder_detail::NarrowPow2(c, lowCum, highCum, bits);
  coder_detail::Settle(c);
}

void FinishEncoding(ArithmeticCoder& c);
