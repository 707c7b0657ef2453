// The counts of one alphabet kept for decoding: cumulative counts in two
// levels, within blocks of 16 symbols and over the blocks. Four counts
// share a 64-bit word, and every count stays below 2^15, which leaves each
// lane a spare top bit: one subtraction from a word of four copies of a
// target (top bits set) compares the target with four counts at once, the
// top bit of a lane staying set exactly where the count is at most the
// target. Finding a target's symbol is then a count over the block starts
// and one within the block, each over a few words that no comparison waits
// for, where a tree's descent is a chain of a dependent load and
// comparison per level; an increase adds the step to the counts above the
// symbol four lanes at a time.
// The block starts are kept two to a word, in lanes of 32 bits, so that a
// block can be found before the target is: the target floor(x / range) is
// at least a count c exactly when c * range <= x, and one multiplication of
// a word by the coder's range gives both its lanes' products (each below
// 2^31: counts below 2^15, a range of at most 2^16), compared with x as the
// counts are with a target. The block is then found while the division
// that gives the target for the search within the block is under way; an
// alphabet of one block (the distance slots) keeps its counts so too, and
// is searched with no division at all.
// It behaves exactly as FrequencyTree<N> (ties go right, halving rounds
// down and keeps 1), so a decoder may use either.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "coding/arithmetic_decoder.h"

namespace indexed_detail {

inline constexpr uint64_t kLaneOnes = 0x0001000100010001u;
inline constexpr uint64_t kLaneTops = 0x8000800080008000u;
inline constexpr uint64_t kWideOnes = 0x0000000100000001u;  // the same for lanes of 32 bits
inline constexpr uint64_t kWideTops = 0x8000000080000000u;

// Four copies of x (< 2^15) with their top bits set (or with `tops`). By a
// multiplication, which the compiler would otherwise turn into shifts and
// additions: fewer cycles in all, but more of them one after another, and
// this waits for the target.
[[gnu::always_inline]] inline uint64_t Spread(unsigned x, uint64_t tops = kLaneTops) {
  uint64_t ones = kLaneOnes;
  asm("" : "+r"(ones));
  return (x * ones) | tops;
}

// Two copies of a target's dividend (ScaledTargetOf, < 2^31) in lanes of
// 32 bits, their top bits set: one multiplication of the offset, as the
// dividend's own, not one after it.
[[gnu::always_inline]] inline uint64_t SpreadWideTarget(unsigned offset, unsigned total) {
  uint64_t times = total * kWideOnes, below = ((total - 1) * kWideOnes) | kWideTops;
  asm("" : "+r"(times), "+r"(below));
  return offset * times + below;
}

[[gnu::always_inline]] inline uint64_t Word(const void* lanes) {
  uint64_t w;
  std::memcpy(&w, lanes, 8);
  return w;
}

// The words of lanes of 32 bits times the range, subtracted from a
// SpreadWideTarget x: a lane's top bit stays set where its product is at
// most x.
[[gnu::always_inline]] inline uint64_t ComparedWide(const uint32_t* lanes, unsigned k, uint64_t spread, unsigned range) {
  return spread - Word(lanes + 2 * k) * range;
}

// The words' top bits gathered pairwise, so that the joins wait on one
// another in a tree of log2(Words) levels rather than in a chain, which the
// compiler would otherwise make of them.
template <unsigned From = 0, unsigned Count = 0, unsigned Words>
[[gnu::always_inline]] inline uint64_t Joined(const uint64_t (&part)[Words]) {
  constexpr unsigned n = Count == 0 ? Words : Count;
  if constexpr (n == 1) {
    return part[From];
  } else {
    return Joined<From, n / 2>(part) | Joined<From + n / 2, n - n / 2>(part);
  }
}

// The two ways of counting the lanes left at most the target (given as its
// Spread), the same counts: summed lane by lane and gathered with a
// multiplication, for any processor; or, where popcnt is there (the loops
// built for the bit manipulation instructions), the words' top bits moved
// apart and counted at once, three cycles fewer per count.
struct SummedLanes {
  template <unsigned Words>
  [[gnu::always_inline]] static unsigned CountAtMost(const uint16_t* lanes, uint64_t spread) {
    uint64_t sum = 0;
    for (unsigned k = 0; k < Words; ++k) sum += ((spread - Word(lanes + 4 * k)) >> 15) & kLaneOnes;
    return static_cast<unsigned>((sum * kLaneOnes) >> 48);
  }
  // Lanes of 32 bits whose count times the range is at most x.
  template <unsigned Words>
  [[gnu::always_inline]] static unsigned CountScaled(const uint32_t* lanes, uint64_t spread, unsigned range) {
    uint64_t sum = 0;
    for (unsigned k = 0; k < Words; ++k) sum += (ComparedWide(lanes, k, spread, range) >> 31) & kWideOnes;
    return static_cast<unsigned>((sum + (sum >> 32)) & 0xFFFF);
  }
};

struct CountedTops {
  template <unsigned Words>
  [[gnu::always_inline]] static unsigned CountAtMost(const uint16_t* lanes, uint64_t spread) {
    static_assert(Words <= 16, "one bit of a lane per word");
    uint64_t part[Words];
    for (unsigned k = 0; k < Words; ++k) part[k] = ((spread - Word(lanes + 4 * k)) & kLaneTops) >> k;
    return static_cast<unsigned>(__builtin_popcountll(Joined(part)));
  }
  template <unsigned Words>
  [[gnu::always_inline]] static unsigned CountScaled(const uint32_t* lanes, uint64_t spread, unsigned range) {
    static_assert(Words <= 32, "one bit of a lane per word");
    uint64_t part[Words];
    for (unsigned k = 0; k < Words; ++k) part[k] = (ComparedWide(lanes, k, spread, range) & kWideTops) >> k;
    return static_cast<unsigned>(__builtin_popcountll(Joined(part)));
  }
};

// Where the count at lanes[j] sits in Word(lanes): its bits from this one
// up, by the host's byte order (the counts are the host's own).
constexpr unsigned LaneShift(unsigned j) { return std::endian::native == std::endian::little ? 16 * j : 16 * (3 - j); }

// kAbove.word[i][k]: a one in each lane of word k of a block whose index in
// the block is above i.
struct LanesAbove {
  uint64_t word[16][4];
};
inline constexpr LanesAbove kAbove = [] {
  LanesAbove t{};
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned lane = i + 1; lane < 16; ++lane) t.word[i][lane / 4] |= uint64_t{1} << LaneShift(lane % 4);
  return t;
}();

// Adds step to the counts at `lanes` whose index is above `index` (< 16).
template <unsigned Words>
[[gnu::always_inline]] inline void AddAbove(uint16_t* lanes, unsigned index, unsigned step) {
  for (unsigned k = 0; k < Words; ++k) {
    const uint64_t w = Word(lanes + 4 * k) + kAbove.word[index][k] * step;  // no lane passes 2^15: none carries
    std::memcpy(lanes + 4 * k, &w, 8);
  }
}

// The same for lanes of 32 bits.
constexpr unsigned WideLaneShift(unsigned j) { return std::endian::native == std::endian::little ? 32 * j : 32 * (1 - j); }
struct WideLanesAbove {
  uint64_t word[16][8];
};
inline constexpr WideLanesAbove kWideAbove = [] {
  WideLanesAbove t{};
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned lane = i + 1; lane < 16; ++lane) t.word[i][lane / 2] |= uint64_t{1} << WideLaneShift(lane % 2);
  return t;
}();
template <unsigned Words>
[[gnu::always_inline]] inline void AddAbove(uint32_t* lanes, unsigned index, unsigned step) {
  for (unsigned k = 0; k < Words; ++k) {
    const uint64_t w = Word(lanes + 2 * k) + kWideAbove.word[index][k] * step;
    std::memcpy(lanes + 2 * k, &w, 8);
  }
}

}  // namespace indexed_detail

template <unsigned N, class Counting = indexed_detail::SummedLanes>
struct IndexedCounts {
  static constexpr unsigned kBlocks = N / 16;
  static_assert(N % 16 == 0 && (kBlocks == 1 || (kBlocks % 2 == 0 && kBlocks <= 16)),
                "blocks of 16, in whole words of block starts");

  alignas(8) uint16_t leaf[N];
  // The counts of the symbols below s in its block: in lanes of 32 bits
  // where the block is the only one (searched as the block starts are).
  using InBlock = std::conditional_t<kBlocks == 1, uint32_t, uint16_t>;
  alignas(8) InBlock lowInBlock[N];
  alignas(8) uint32_t blockLow[kBlocks];  // the counts of the blocks below b
  uint16_t total;

  void Init(uint16_t value) {
    for (unsigned s = 0; s < N; ++s) leaf[s] = value;
    Rebuild();
  }

  unsigned Total() const { return total; }
  unsigned Leaf(unsigned s) const { return leaf[s]; }

  // The symbol whose interval holds f (0 <= f < Total()), its bounds before
  // the step, then the step as FrequencyTree's. Ties go right: a zero leaf
  // starts where the next symbol does, and both are counted.
  [[gnu::always_inline]] unsigned FindAndIncrease(unsigned f, unsigned step, unsigned limit, unsigned& lowCum,
                                                  unsigned& highCum) {
    return FindTargetAndIncrease(f, 1, 1, step, limit, lowCum, highCum);
  }

  // FindAndIncrease of a decoder's target ((offset + 1) * coded - 1) /
  // range (range <= 2^16, the dividend below 2^31, the target below
  // Total()): the block is found from the target's dividend, and the
  // division waits for no search.
  [[gnu::always_inline]] unsigned FindTargetAndIncrease(unsigned offset, unsigned coded, unsigned range, unsigned step,
                                                        unsigned limit, unsigned& lowCum, unsigned& highCum) {
    const uint64_t spread = indexed_detail::SpreadWideTarget(offset, coded);
    unsigned s, base = 0;
    if constexpr (kBlocks == 1) {
      s = Counting::template CountScaled<8>(lowInBlock, spread, range) - 1;
    } else {
      const unsigned f = ScaledTargetOf(offset, coded) / range;
      const unsigned block = Counting::template CountScaled<kBlocks / 2>(blockLow, spread, range) - 1;
      base = blockLow[block];
      // Spread(f - base), one subtraction after the block's start: f is
      // spread while the block is sought, and the start is at most f.
      const uint64_t inBlock = indexed_detail::Spread(f) - indexed_detail::Spread(base, 0);
      s = 16 * block + Counting::template CountAtMost<4>(lowInBlock + 16 * block, inBlock) - 1;
    }
    lowCum = base + lowInBlock[s];
    highCum = lowCum + leaf[s];
    Increase(s, step, limit);
    return s;
  }

  void Increase(unsigned s, unsigned step, unsigned limit) {
    leaf[s] = static_cast<uint16_t>(leaf[s] + step);
    total = static_cast<uint16_t>(total + step);
    if (total >= limit) {
      Halve();
      return;
    }
    indexed_detail::AddAbove<kBlocks == 1 ? 8 : 4>(lowInBlock + (s & ~15u), s & 15, step);
    if constexpr (kBlocks > 1) indexed_detail::AddAbove<kBlocks / 2>(blockLow, s >> 4, step);
  }

  // Leaves above 1 are halved (rounded down); 0 and 1 stay.
  void Halve() {
    for (unsigned s = 0; s < N; ++s) leaf[s] = static_cast<uint16_t>((leaf[s] >> 1) + (leaf[s] == 1));
    Rebuild();
  }

 private:
  void Rebuild() {
    unsigned sum = 0;
    for (unsigned b = 0; b < kBlocks; ++b) {
      blockLow[b] = sum;
      unsigned inBlock = 0;
      for (unsigned j = 0; j < 16; ++j) {
        lowInBlock[16 * b + j] = static_cast<InBlock>(inBlock);
        inBlock += leaf[16 * b + j];
      }
      sum += inBlock;
    }
    total = static_cast<uint16_t>(sum);
  }
};
