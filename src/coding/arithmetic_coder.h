// The 16-bit arithmetic coder of (lowCum, highCum, total) intervals, with
// pending bits for underflow: its encoding side. Totals stay at or below
// 16,383. Kept inline: it is the inner loop of both methods.
// Renormalisation handles every settled bit, and every underflow step, of
// one narrowing at once; the bits that come out are exactly those of
// shifting one bit at a time.
#pragma once
#include <bit>
#include <cstdint>

#include "coding/byte_order.h"
#include "coding/coding_streams.h"
#include "coding/processor_forms.h"
#include "coding/reciprocal.h"

inline constexpr unsigned kMaxCoderTotal = 16383;

// The encoder keeps the 16-bit coder's interval as its low end and width in
// a wide word instead of two ends and a count of owed bits: an underflow
// step owes a bit that the next settled one decides, and the same bit
// comes out of the wide low end as the carry of a later addition, or as no
// carry. So every narrowing is one addition and one shift, and the bits
// above the window leave a byte at a time; the bytes that come out are
// exactly those of the 16-bit coder shifting a bit at a time.
struct ArithmeticCoder {
  // The low end in units of the window's last bit: the window's 16 bits
  // (its last 15 are the 16-bit coder's low), above them `count` bits not
  // yet out, and above those the carry of the additions since.
  uint64_t low = 0;
  uint32_t range = 0x10000;  // the 16-bit coder's high - low + 1
  unsigned count = 0;
  // The last byte out but not yet written, which a carry may still raise
  // (kNoByte before the first), and how many bytes of all ones follow it,
  // which the same carry would turn to zeros.
  unsigned held = kNoByte;
  uint32_t ones = 0;
  CodingStreams* streams = nullptr;  // where packed bytes go; set by the job

  static constexpr unsigned kNoByte = 0x100;
};

namespace coder_detail {

// The bytes above the window, each with the carry that reached it. The
// coder goes in and comes back by value, so that a loop may keep its copy
// of it in registers.
[[gnu::noinline]] inline ArithmeticCoder ShippedBytes(ArithmeticCoder c) {
  CodingStreams& out = *c.streams;
  while (c.count >= 8) {
    c.count -= 8;
    const unsigned at = 16 + c.count;
    const unsigned byte = static_cast<unsigned>(c.low >> at);  // with its carry: up to 0x1FF
    c.low &= (uint64_t{1} << at) - 1;
    if (byte == 0xFF) {  // a later carry may still pass through it
      ++c.ones;
      continue;
    }
    const unsigned carry = byte >> 8;
    if (c.held != ArithmeticCoder::kNoByte) PutPackedByte(out, static_cast<uint8_t>(c.held + carry));
    for (; c.ones > 0; --c.ones) PutPackedByte(out, static_cast<uint8_t>(0xFF + carry));
    c.held = byte & 0xFF;
  }
  return c;
}

// ShippedBytes, the common case inline: one byte that is not all ones and
// no carry, so the one held goes out and this one is held.
[[VARK_HOT_INLINE]] inline void ShipBytes(ArithmeticCoder& c) {
  CodingStreams& out = *c.streams;
  const unsigned at = 16 + c.count - 8;
  const unsigned byte = static_cast<unsigned>(c.low >> at);
  if (c.count < 16 && byte < 0xFF && c.ones == 0 && c.held != ArithmeticCoder::kNoByte &&
      out.outputCount < kStreamBufferSize - 1) [[likely]] {
    out.outputBuffer[out.outputCount++] = static_cast<uint8_t>(c.held);
    c.held = byte;
    c.low &= (uint64_t{1} << at) - 1;
    c.count -= 8;
    return;
  }
  c = ShippedBytes(c);
}

// Narrowed to [bottom, top) of the interval (offsets from its low end,
// bottom < top <= range), then renormalised as the 16-bit coder does: its
// settled bits, 16 when its ends meet, and the underflow steps after them,
// both read off its ends, make one shift.
[[VARK_HOT_INLINE]] inline void NarrowTo(ArithmeticCoder& c, uint32_t bottom, uint32_t top) {
  const uint32_t base = static_cast<uint32_t>(c.low) & 0x7FFF;
  const uint32_t low = base + bottom, high = base + top - 1;
  const unsigned n = static_cast<unsigned>(std::countl_zero(low ^ high)) - 16;
  const unsigned k = static_cast<unsigned>(std::countl_one(static_cast<uint16_t>(((low & ~high) << n) << 1)));
  const unsigned shift = n + k;  // below 32
  c.low = (c.low + bottom) << shift;
  c.range = (top - bottom) << shift;
  c.count += shift;
  // At most 7 + 31 bits wait above the window, and a carry: within 64.
  if (c.count >= 8) [[unlikely]]
    ShipBytes(c);
}

}  // namespace coder_detail

inline void StartEncoding(ArithmeticCoder& c) {
  c.low = 0;
  c.range = 0x10000;
  c.count = 0;
  c.held = ArithmeticCoder::kNoByte;
  c.ones = 0;
}

inline void Encode(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned total) {
  coder_detail::NarrowTo(c, c.range * lowCum / total, c.range * highCum / total);
}

// Encode with the total given by its reciprocal (coding/reciprocal.h): the
// same narrowing, its division off the chain from one narrowing to the next.
[[VARK_HOT_INLINE]] inline void EncodeByReciprocal(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, Reciprocal r) {
  const uint64_t scale = uint64_t{c.range} * r.multiplier;
  coder_detail::NarrowTo(c, static_cast<uint32_t>((lowCum * scale) >> r.shift), static_cast<uint32_t>((highCum * scale) >> r.shift));
}

// EncodeByReciprocal of [0, highCum), for a symbol coded far more often than
// not: low stays, and most often nothing settles, which is tested first.
[[VARK_HOT_INLINE]] inline void EncodeLikelyFirst(ArithmeticCoder& c, unsigned highCum, Reciprocal r) {
  const uint32_t top = static_cast<uint32_t>((highCum * (uint64_t{c.range} * r.multiplier)) >> r.shift);
  const uint32_t low = static_cast<uint32_t>(c.low) & 0x7FFF, high = low + top - 1;
  // Settled: high's top bit has gone (low's is always clear); underflow:
  // low's second bit set and high's clear.
  if ((high & 0x8000) == 0 || (low & ~high & 0x4000) != 0) [[unlikely]] {
    coder_detail::NarrowTo(c, 0, top);
    return;
  }
  c.range = top;
}

// Encode with a total of 2^bits.
inline void EncodePow2(ArithmeticCoder& c, unsigned lowCum, unsigned highCum, unsigned bits) {
  coder_detail::NarrowTo(c, (c.range * lowCum) >> bits, (c.range * highCum) >> bits);
}

void FinishEncoding(ArithmeticCoder& c);
