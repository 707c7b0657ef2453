// The decoding side of the arithmetic coder (coding/arithmetic_coder.h) in a
// form a decoding loop keeps in registers: a local value, not the job's
// record behind a pointer, so stores into models and output do not force it
// back to memory. It produces exactly the intervals of the coder's own
// decoding a bit at a time (tests/support/reference_decoding.h, which the
// tests hold it to), bit for bit, valid stream or not:
// - code is kept as its distance from low (mod 2^16), the only way it is
//   used; a settled bit and an underflow step both double that distance and
//   add the next input bit, so renormalisation is one shift by both counts;
// - that distance heads a 64-bit word whose lower bits are the input bits
//   that follow it, so the shift moves both at once; the word is refilled
//   eight bytes at a time while the input buffer holds that many, and byte
//   by byte, exactly when needed, near its end; the source is read at the
//   same moments as there;
// - the divisions by a model's total are multiplications by its reciprocal
//   (exact over every operand the coder can reach; see coding/reciprocal.h).
#pragma once
#include <cstdint>

#include "coding/arithmetic_coder.h"
#include "coding/byte_order.h"
#include "coding/coding_streams.h"
#include "coding/processor_forms.h"
#include "coding/reciprocal.h"

struct ArithmeticDecoder {
  uint32_t low = 0;
  uint32_t range = 0x10000;  // high - low + 1
  // Bits 63..48: code - low, mod 2^16 (OffsetOf). Below them the input
  // bits not yet taken, most significant first: `count` of them (at most
  // 47), then the next bytes' leading bits, or zero.
  uint64_t code = 0;
  unsigned count = 0;
  const uint8_t* next = nullptr;  // the unread part of the streams' input buffer
  const uint8_t* end = nullptr;
  CodingStreams* streams = nullptr;
};

[[VARK_HOT_INLINE]] inline uint32_t OffsetOf(const ArithmeticDecoder& d) { return static_cast<uint32_t>(d.code >> 48); }

namespace decoder_detail {

// Near the input buffer's end: bytes one at a time, through the streams'
// own path (refill, 0xFF past the end), until at least n bits wait.
[[VARK_HOT_INLINE]] inline void TakeBytes(ArithmeticDecoder& d, unsigned n) {
  CodingStreams& s = *d.streams;
  s.inputPosition = static_cast<uint16_t>(d.next - s.inputBuffer);
  s.inputRemaining = static_cast<int32_t>(d.end - d.next);
  while (d.count < n) {
    d.code |= uint64_t{NextPackedByte(s)} << (40 - d.count);
    d.count += 8;
  }
  d.next = s.inputBuffer + s.inputPosition;
  d.end = d.next + s.inputRemaining;
}

// Eight bytes ahead from the buffer, without a branch on how many fit: the
// bits past count are the next byte's own, so OR-ing them again is harmless.
// Whole bytes are counted, as many as fit below the offset: 40 bits and
// count's part of a byte.
[[VARK_HOT_INLINE]] inline void Refill(ArithmeticDecoder& d) {
  if (d.end - d.next >= 8) [[likely]] {
    d.code |= LoadBig64(d.next) >> (16 + d.count);
    d.next += (47 - d.count) >> 3;
    d.count = (d.count & 7) | 40;
  }
}

// A narrowing worked out from the interval but not yet taken: what it
// leaves of the interval, and the bits the code moves on by.
struct Narrowing {
  uint32_t bottom, low, range;
  unsigned shift;
};

// The interval from bottom to top (offsets from low, bottom < top <= range;
// Narrow works them out from the counts, through the total's reciprocal,
// and range times the reciprocal does not wait for the counts), then the
// coder's settled bits and underflow steps in one shift. Each step of either
// kind needs [low, high] inside a window of half the whole width, starting
// at a multiple of a quarter; s steps in a row need a window of 2^(16 - s)
// starting at a multiple of 2^(15 - s) (in doubled units, so that low ==
// high counts as 16). The new width fixes the window's size to within a
// factor of two: the doubled width is at least that unit and below twice
// it, so the floors of both ends in that unit lie one or two apart, and two
// take a step fewer. Each step doubles the width; afterwards low's top bit
// is always clear. The distance of code from low doubles with each step and
// takes the next input bit.
[[VARK_HOT_INLINE]] inline Narrowing NarrowingTo(const ArithmeticDecoder& d, uint32_t bottom, uint32_t top) {
  const uint32_t low = d.low + bottom;
  const uint32_t high = d.low + top - 1;
  const uint32_t width = top - bottom;  // at least 1
  const unsigned unit = 31u - static_cast<unsigned>(__builtin_clz(2 * width - 1));
  const unsigned apart = ((2 * high + 1) >> unit) - ((2 * low) >> unit);  // 1 or 2
  // Shifting up by one step more than may be taken does not wait for the
  // floors, and the shift down by them is one operation after them, as is
  // the shift count; in 64 bits, where low shifted so far still fits. An
  // empty interval, which a three-way step may work out for an answer it
  // does not take, gives a unit past 16 and floors of any distance: the
  // shifts are taken mod 64, as the processor does anyway, and the
  // narrowing is never taken.
  const unsigned up = (17u - unit) & 63;
  const unsigned down = apart & 63;
  return {bottom, static_cast<uint32_t>(((uint64_t{low} << up) >> down) & 0x7FFF),
          static_cast<uint32_t>((uint64_t{width} << up) >> down), 17u - unit - apart};  // at most 16
}

// Takes a narrowing; the bits wait in d (Refill) unless the input buffer
// is near its end.
[[VARK_HOT_INLINE]] inline void Take(ArithmeticDecoder& d, const Narrowing& n) {
  d.low = n.low;
  d.range = n.range;
  if (d.count < n.shift) [[unlikely]]
    TakeBytes(d, n.shift);
  // The subtraction stays within the top 16 bits (mod 2^64 is mod 2^16
  // there), and the shift brings the input bits up behind the distance.
  d.code = (d.code - (uint64_t{n.bottom} << 48)) << n.shift;
  d.count -= n.shift;
}

// A step right after one that refilled may leave the refill out: a refill
// leaves at least 40 bits waiting, and a step takes at most 16, so two
// steps in a row find their bits; should fewer wait, Take reads them byte
// by byte, so the bits and the reads of the source stay the same either way.
enum class Refilled : bool { No, Before };

template <Refilled refilled = Refilled::No>
[[VARK_HOT_INLINE]] inline void NarrowToBounds(ArithmeticDecoder& d, uint32_t bottom, uint32_t top) {
  const Narrowing n = NarrowingTo(d, bottom, top);
  if constexpr (refilled == Refilled::No) Refill(d);
  Take(d, n);
}

// Where a cumulative count's bound falls: floor(range * cum / total),
// exactly, with scale the range times the total's reciprocal. A decoding
// search may compare these with offset instead of finding a target first:
// for a c below the total, offset < BoundOf(c) exactly when DecodeTarget's
// target is below c.
[[VARK_HOT_INLINE]] inline uint32_t BoundOf(unsigned cum, uint64_t scale, Reciprocal r) {
  return static_cast<uint32_t>((cum * scale) >> r.shift);
}

[[VARK_HOT_INLINE]] inline uint64_t BoundScale(const ArithmeticDecoder& d, Reciprocal r) { return uint64_t{d.range} * r.multiplier; }

template <Refilled refilled = Refilled::No>
[[VARK_HOT_INLINE]] inline void Narrow(ArithmeticDecoder& d, unsigned lowCum, unsigned highCum, Reciprocal r) {
  const uint64_t scale = BoundScale(d, r);
  NarrowToBounds<refilled>(d, BoundOf(lowCum, scale, r), BoundOf(highCum, scale, r));
}

// NarrowToBounds to [0, top), for a symbol decoded far more often than not:
// low stays, and most often nothing settles, which is tested first (as the
// encoder's EncodeLikelyFirst does).
[[VARK_HOT_INLINE]] inline void NarrowLikelyFirst(ArithmeticDecoder& d, uint32_t top) {
  const uint32_t high = d.low + top - 1;
  if ((high & 0x8000) == 0 || (d.low & ~high & 0x4000) != 0) [[unlikely]] {
    NarrowToBounds(d, 0, top);
    return;
  }
  d.range = top;
}

}  // namespace decoder_detail

// Takes the first two bytes; the input buffer must have been refilled once.
inline void StartDecoding(ArithmeticDecoder& d, CodingStreams& s) {
  d.streams = &s;
  d.low = 0;
  d.range = 0x10000;
  d.count = 0;
  const unsigned first = NextPackedByte(s);
  const unsigned second = NextPackedByte(s);
  d.code = uint64_t{(first << 8) | second} << 48;
  d.next = s.inputBuffer + s.inputPosition;
  d.end = d.next + s.inputRemaining;
}

// Hands the input buffer's unread part back to the streams.
inline void EndDecoding(ArithmeticDecoder& d) {
  CodingStreams& s = *d.streams;
  s.inputPosition = static_cast<uint16_t>(d.next - s.inputBuffer);
  s.inputRemaining = static_cast<int32_t>(d.end - d.next);
}

// The dividend of a target, (offset + 1) * total - 1, with one addition
// after the product (kept from the compiler, which would otherwise add the
// one first); the target is at least a count c exactly when c * range is
// at most this, which a search may test instead of dividing.
[[VARK_HOT_INLINE]] inline unsigned ScaledTargetOf(unsigned offset, unsigned total) {
  unsigned below = total - 1;
  asm("" : "+r"(below));
  return offset * total + below;
}
[[VARK_HOT_INLINE]] inline unsigned DecodeScaledTarget(const ArithmeticDecoder& d, unsigned total) {
  return ScaledTargetOf(OffsetOf(d), total);
}

// A target in [0, total): the code stays inside [low, high] by
// construction, so it always is, but one that a caller uses to index a
// table is held below the total all the same, for a stream no coder made.
[[VARK_HOT_INLINE]] inline unsigned DecodeTargetOf(ArithmeticDecoder& d, unsigned total) {
  // (offset + 1) * total - 1 with one addition after the product; kept
  // from the compiler, which would otherwise add the one first.
  return DecodeScaledTarget(d, total) / d.range;
}
[[VARK_HOT_INLINE]] inline unsigned DecodeTarget(ArithmeticDecoder& d, unsigned total) {
  const unsigned target = DecodeTargetOf(d, total);
  return target < total ? target : total - 1;
}

template <decoder_detail::Refilled refilled = decoder_detail::Refilled::No>
[[VARK_HOT_INLINE]] inline void DecodeRemove(ArithmeticDecoder& d, unsigned lowCum, unsigned highCum, unsigned total) {
  decoder_detail::Narrow<refilled>(d, lowCum, highCum, ReciprocalOf(total));
}

// Decodes one of the three intervals [0, a), [a, b), [b, total) and removes
// it, returning 0, 1 or 2. Both bounds are known before offset is, so the
// answer is one comparison of offset with each (BoundOf), and each answer's
// narrowing waits only for offset. The branches are the caller's own: it
// goes separate ways for the answers, so a predicted one costs nothing
// here, where a select would keep everything after it waiting.
[[VARK_HOT_INLINE]] inline unsigned DecodeAmongThree(ArithmeticDecoder& d, unsigned a, unsigned b, unsigned total) {
  using namespace decoder_detail;
  const Reciprocal r = ReciprocalOf(total);
  // The counts times the reciprocal do not wait for the range: a bound is
  // then one multiplication away from it.
  const uint64_t countA = uint64_t{a} * r.multiplier, countB = uint64_t{b} * r.multiplier;
  const uint32_t first = static_cast<uint32_t>((d.range * countA) >> r.shift);
  const uint32_t second = static_cast<uint32_t>((d.range * countB) >> r.shift);
  // The narrowings of the first two answers wait only for the range, and
  // the compiler is left to place them: pinned before the branch (an empty
  // asm on both), they held six registers there, and the decoder's own
  // word of bits went to the stack, on the way of every step.
  const Narrowing toFirst = NarrowingTo(d, 0, first);
  const Narrowing toSecond = NarrowingTo(d, first, second);
  Refill(d);
  const uint32_t offset = OffsetOf(d);
  if (offset < first) {
    Take(d, toFirst);
    return 0;
  }
  if (offset < second) {
    Take(d, toSecond);
    return 1;
  }
  Take(d, NarrowingTo(d, second, d.range));  // BoundOf(total) is the range itself
  return 2;
}
