// The first context visited for a byte, nothing excluded yet, in the pieces
// both the general coding (hsc/symbol_coding.cpp) and the per-byte loops
// (hsc/byte_steps.cpp) are built from: its coded total, the list searches,
// the coding of a byte found there, and the counting of it at once. Kept
// inline: they are the common byte's whole path. The coder, decoder and
// hit run they take are the model's, or a loop's copies of them.
#pragma once
#include <cstdint>
#include <cstring>

#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"
#include "coding/processor_forms.h"
#include "hsc/context_store.h"
#if VARK_SSE2_FORMS
#include <emmintrin.h>
#endif

inline constexpr uint8_t kHitRunMax = 10;
inline constexpr uint16_t kRescaleTotal = 8000;

// Counts are scaled against an unscaled escape once predictions keep
// hitting; sharper still for young contexts after a long run. Looked up
// rather than branched on: the run and the totals follow the data.
inline unsigned FirstContextShift(unsigned hitRun, uint16_t total) {
  static constexpr uint8_t kShift[2][kHitRunMax + 1] = {{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2}};
  return kShift[total <= 4][hitRun];
}

inline void ExtendHitRun(uint8_t& hitRun) { hitRun = static_cast<uint8_t>(hitRun + (hitRun < kHitRunMax)); }

// EscapeCount of a node of n symbols and the total, whose order's estimate
// for contexts seen once is onceSeen (read only for those).
[[VARK_HOT_INLINE]] inline unsigned EscapeOf(unsigned total, unsigned n, unsigned lowSymbols, const uint8_t& onceSeen) {
  const unsigned atLeastOne = lowSymbols > 0 ? lowSymbols : 1;
  // The common case first, with one branch. (A node of one symbol and a
  // total of 2 comes out as atLeastOne below as well.)
  if ((2 * n < total) & (n != 256)) [[likely]]
    return atLeastOne;
  if (total == 1) return onceSeen >= 16 ? 2 : 1;
  if (n == 256) return 1;
  if (n == 1) return atLeastOne;
  unsigned e = lowSymbols * 2 * n / total;
  if (n == total) e += n / 2;
  return e > 0 ? e : 1;
}

// The first context's coded total: its counts, shifted while predictions
// keep coming true, against an unshifted escape.
struct FirstContextScale {
  uint16_t total;
  unsigned shift;
  unsigned scaled;  // total << shift, where the escape starts
  unsigned coded;   // scaled + the escape count
};

// Of a node of n symbols (nd).
[[VARK_HOT_INLINE]] inline FirstContextScale ScaleFirstContext(const HscModel& s, unsigned hitRun, const ContextNode& nd, unsigned n) {
  const uint16_t total = nd.total;
  const unsigned shift = FirstContextShift(hitRun, total);
  const unsigned scaled = unsigned{total} << shift;
  return {total, shift, scaled, scaled + EscapeOf(total, n, nd.lowCount, s.onceSeenEscape[nd.order])};
}

// Position of a symbol in a list, or the length when it is not there.
inline unsigned PositionOf(const uint8_t* symbols, unsigned length, unsigned symbol) {
  if (symbol > 0xFF) return length;
  if (length <= 8) {
    unsigned i = 0;
    while (i < length && symbols[i] != symbol) ++i;
    return i;
  }
  const void* hit = std::memchr(symbols, static_cast<int>(symbol), length);
  return hit == nullptr ? length : static_cast<unsigned>(static_cast<const uint8_t*>(hit) - symbols);
}

inline unsigned SumOf(const uint16_t* counts, unsigned n) {
  unsigned sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += counts[i];
  return sum;
}

// The same searches 16 symbols (8 counts) at a time: entries past the list
// are read (they lie in the arena, kBlockSlack) but take no part. A symbol
// is in a list once, so the first match is its position.
inline unsigned ListPosition(const uint8_t* symbols, unsigned first, unsigned length, unsigned symbol) {
#if VARK_SSE2_FORMS
  if (symbol <= 0xFF) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(symbol));
    const uint8_t* p = symbols + first;
    for (unsigned base = 0; base < length; base += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
      if (hits != 0) {
        const unsigned at = base + static_cast<unsigned>(__builtin_ctz(hits));
        return at < length ? at : length;
      }
    }
    return length;
  }
#endif
  return PositionOf(symbols + first, length, symbol);
}

inline unsigned CountsBelow(const uint16_t* counts, unsigned first, unsigned n) {
#if VARK_SSE2_FORMS
  // Counts stay below 0x8000, so the signed pairwise sums are exact.
  const __m128i ones = _mm_set1_epi16(1);
  const uint16_t* p = counts + first;
  __m128i sums = _mm_setzero_si128();
  unsigned i = 0;
  for (; i + 8 <= n; i += 8)
    sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), ones));
  // The last block is masked, whether or not it holds any of the n.
  const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i keep = _mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<short>(n - i)));
  const __m128i block = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), keep);
  sums = _mm_add_epi32(sums, _mm_madd_epi16(block, ones));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums));
#else
  return SumOf(counts + first, n);
#endif
}

// The symbol's position in the node's list (in the arena's symbols and
// counts from `first` on, n long), coded there; or n when the node lacks
// it, with nothing coded. A single symbol seen more than once (escape 1) is
// far more likely than its escape.
[[VARK_HOT_INLINE]] inline unsigned EncodeFoundInFirstContext(ArithmeticCoder& coder, const uint8_t* symbols, const uint16_t* counts,
                                                                 unsigned first, unsigned n, const FirstContextScale& f, unsigned symbol) {
  if (n == 1) {
    if (symbols[first] != symbol) return 1;
    if (f.total > 1) {
      EncodeLikelyFirst(coder, f.scaled, ReciprocalOf(f.coded));
      return 0;
    }
  }
  const unsigned position = n == 1 ? 0 : ListPosition(symbols, first, n, symbol);
  if (position == n) return n;
  const unsigned cum = position == 0 ? 0 : CountsBelow(counts, first, position);
  EncodeByReciprocal(coder, cum << f.shift, (cum + counts[first + position]) << f.shift, ReciprocalOf(f.coded));
  return position;
}

// The position in the list of the symbol the code names, its interval
// narrowed to; or n when the code lies in the escape, nothing narrowed.
// offset < floor(range * c / total) exactly when (offset + 1) * total <=
// range * c (both below 2^30): the search needs no bounds, so the
// reciprocal's load waits only for the narrowing.
[[VARK_HOT_INLINE]] inline unsigned DecodeFoundInFirstContext(ArithmeticDecoder& d, const uint16_t* counts, unsigned first, unsigned n,
                                                                 const FirstContextScale& f) {
  const uint32_t want = (OffsetOf(d) + 1) * f.coded;
  if (want > d.range * f.scaled) return n;
  // The counts add up to the total, so the search ends within the list.
  unsigned cum = 0, i = 0, next;
  while (want > d.range * ((next = cum + counts[first + i]) << f.shift)) {
    cum = next;
    ++i;
  }
  const Reciprocal r = ReciprocalOf(f.coded);
  const uint64_t scale = decoder_detail::BoundScale(d, r);
  decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(cum << f.shift, scale, r), decoder_detail::BoundOf(next << f.shift, scale, r));
  return i;
}

// A node's running values after one of its n symbols has reached count c
// and its total newTotal; true when the node is due for a rescale.
[[VARK_HOT_INLINE]] inline bool CountInNode(ContextNode& nd, unsigned c, uint16_t newTotal, unsigned n) {
  nd.lowCount = static_cast<uint8_t>(nd.lowCount - (c == 3));
  nd.total = newTotal;
  // Down one when the count is below half the mean, else up one to at most
  // 4; the one symbol of a node is its total, never below.
  const unsigned down = n > 1 && (2 * c + 1) * n <= newTotal;
  const uint8_t confidence = static_cast<uint8_t>(nd.confidence - down + ((down ^ 1u) & (nd.confidence < 4)));
  nd.confidence = confidence;
  return newTotal >= kRescaleTotal || confidence == 0;
}

// The rescale CountInNode calls for, counted among the events by its cause.
void RescaleDue(HscModel& s, uint16_t node);

// The common case, a byte found in its first context (node nd, of n
// symbols and the total; its count the arena entry `count`), counted at
// once rather than through the pending record: nothing between the coding
// and the update reads the node's counts, and it is the only context
// visited. The same changes as the general update's, in the same order as
// far as any of them reads another.
[[VARK_HOT_INLINE]] inline void CountFoundAlone(HscModel& s, uint8_t& hitRun, uint16_t node, ContextNode& nd, unsigned n,
                                                   uint16_t total, uint16_t& count) {
  ExtendHitRun(hitRun);
  const unsigned order = nd.order;
  if (total == 1) [[unlikely]] {
    uint8_t& once = s.onceSeenEscape[order];
    once = static_cast<uint8_t>(once - (once > 0));
  }
  const unsigned c = ++count;
  if (CountInNode(nd, c, static_cast<uint16_t>(total + 1), n)) [[unlikely]]
    RescaleDue(s, node);
}
