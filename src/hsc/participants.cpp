#include "hsc/participants.h"

#include "coding/processor_forms.h"
#if VARK_WIDE_VECTOR_FORMS
#include <immintrin.h>

namespace {

#define VARK_WIDE VARK_FOR_WIDE_VECTORS, gnu::always_inline

// 0xFF in the lanes whose symbol is excluded: its bitmap byte (one of 32,
// picked by two shuffles of 16 and the symbol's top bit) tested at its bit.
[[VARK_WIDE]] inline __m256i Excluded(__m256i symbols, __m256i low, __m256i high) {
  const __m256i index = _mm256_and_si256(_mm256_srli_epi16(symbols, 3), _mm256_set1_epi8(0x0F));
  const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index), symbols);
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1,
                                        2, 4, 8, 16, 32, 64, -128);
  const __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(symbols, _mm256_set1_epi8(7)));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// 0xFF in the first n lanes (n from 0 to 32).
[[VARK_WIDE]] inline __m256i FirstLanes(int n) {
  const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                         26, 27, 28, 29, 30, 31);
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(n)), lanes);
}

[[VARK_WIDE]] inline int Clamp32(int n) { return n < 0 ? 0 : n > 32 ? 32 : n; }

// The participants among the 32 symbols from `at`, as 0xFF lanes.
[[VARK_WIDE]] inline __m256i Taking(const uint8_t* symbols, unsigned at, unsigned length, __m256i low, __m256i high) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + at));
  return _mm256_andnot_si256(Excluded(block, low, high), FirstLanes(Clamp32(static_cast<int>(length - at))));
}

// Lanes 0..15 or 16..31 of a byte mask as 16-bit lanes.
[[VARK_WIDE]] inline __m256i Widened(__m256i mask, int half) {
  return _mm256_cvtepi8_epi16(half == 0 ? _mm256_castsi256_si128(mask) : _mm256_extracti128_si256(mask, 1));
}

[[VARK_WIDE]] inline unsigned Sum32(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<unsigned>(_mm_cvtsi128_si32(x));
}

[[VARK_WIDE]] inline __m256i Bitmap(const ExclusionBits& excluded, int half) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(excluded.bytes + 16 * half)));
}

}  // namespace

// Counts stay below 0x8000 and sums below 2^15, so the signed 16-bit
// compares and pairwise sums are exact.
[[VARK_FOR_WIDE_VECTORS]] ParticipantSums SumParticipantsWide(const uint8_t* symbols, const uint16_t* counts, unsigned length,
                                                            unsigned position, const ExclusionBits& excluded) {
  const __m256i low = Bitmap(excluded, 0), high = Bitmap(excluded, 1);
  const __m256i ones = _mm256_set1_epi16(1), three = _mm256_set1_epi16(3);
  __m256i total = _mm256_setzero_si256(), below = _mm256_setzero_si256(), rare = _mm256_setzero_si256();
  for (unsigned at = 0; at < length; at += 32) {
    const __m256i taking = Taking(symbols, at, length, low, high);
    const __m256i before = _mm256_and_si256(taking, FirstLanes(Clamp32(static_cast<int>(position) - static_cast<int>(at))));
    for (int half = 0; half < 2; ++half) {
      const __m256i in = Widened(taking, half), early = Widened(before, half);
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + at + 16 * half));
      total = _mm256_add_epi32(total, _mm256_madd_epi16(_mm256_and_si256(c, in), ones));
      below = _mm256_add_epi32(below, _mm256_madd_epi16(_mm256_and_si256(c, early), ones));
      rare = _mm256_sub_epi16(rare, _mm256_and_si256(_mm256_cmpgt_epi16(three, c), in));
    }
  }
  return {Sum32(total), Sum32(_mm256_madd_epi16(rare, ones)), Sum32(below)};
}

// Running sums of 16 participants' counts at a time; the first lane above
// the target belongs to a participant, since the others add nothing.
[[VARK_FOR_WIDE_VECTORS]] ParticipantFound FindParticipantWide(const uint8_t* symbols, const uint16_t* counts, unsigned length,
                                                             unsigned target, const ExclusionBits& excluded) {
  const __m256i low = Bitmap(excluded, 0), high = Bitmap(excluded, 1);
  const __m256i want = _mm256_set1_epi16(static_cast<short>(target));
  unsigned carried = 0;
  for (unsigned at = 0; at < length; at += 32) {
    const __m256i taking = Taking(symbols, at, length, low, high);
    for (int half = 0; half < 2 && at + 16 * half < length; ++half) {
      const unsigned from = at + 16 * static_cast<unsigned>(half);
      const __m256i c = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + from)), Widened(taking, half));
      // Running sums within each 8 lanes, then the first 8's carried on.
      __m256i sums = _mm256_add_epi16(c, _mm256_slli_si256(c, 2));
      sums = _mm256_add_epi16(sums, _mm256_slli_si256(sums, 4));
      sums = _mm256_add_epi16(sums, _mm256_slli_si256(sums, 8));
      const __m128i firstEight = _mm_set1_epi16(static_cast<short>(_mm256_extract_epi16(sums, 7)));
      sums = _mm256_add_epi16(sums, _mm256_inserti128_si256(_mm256_setzero_si256(), firstEight, 1));
      sums = _mm256_add_epi16(sums, _mm256_set1_epi16(static_cast<short>(carried)));
      if (const unsigned above = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(sums, want))); above != 0) {
        alignas(32) uint16_t upTo[16], own[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(upTo), sums);
        _mm256_store_si256(reinterpret_cast<__m256i*>(own), c);
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(above)) / 2;
        return {from + lane, unsigned{upTo[lane]} - own[lane], upTo[lane]};
      }
      carried = static_cast<unsigned>(_mm256_extract_epi16(sums, 15));
    }
  }
  return {length, carried, carried};
}

#undef VARK_WIDE

#else

// Not built for the wide vectors: HasWideVectors says no, so the callers
// take the portable walks. The same results, a symbol at a time.
namespace {
bool IsExcluded(const ExclusionBits& excluded, unsigned symbol) { return (excluded.bytes[symbol / 8] >> (symbol % 8)) & 1; }
}  // namespace

ParticipantSums SumParticipantsWide(const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned position,
                                    const ExclusionBits& excluded) {
  ParticipantSums sums{0, 0, 0};
  for (unsigned i = 0; i < length; ++i) {
    if (IsExcluded(excluded, symbols[i])) continue;
    sums.total += counts[i];
    sums.low += counts[i] < 3;
    if (i < position) sums.below += counts[i];
  }
  return sums;
}

ParticipantFound FindParticipantWide(const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned target,
                                     const ExclusionBits& excluded) {
  unsigned cum = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (IsExcluded(excluded, symbols[i])) continue;
    if (cum + counts[i] > target) return {i, cum, cum + counts[i]};
    cum += counts[i];
  }
  return {length, cum, cum};
}

#endif
