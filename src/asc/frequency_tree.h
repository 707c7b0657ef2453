// Counts of one alphabet of N symbols kept as a complete binary tree of sums:
// t[N + s] is the leaf of symbol s, t[i] = t[2i] + t[2i + 1], t[1] the total.
// Every operation is one pass over a root-to-leaf path, so it stays inline.
#pragma once
#include <cstddef>
#include <cstdint>

template <unsigned N>
struct FrequencyTree {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "a complete tree needs a power of two");

  uint16_t t[2 * N];

  void Init(uint16_t value) {
    for (unsigned s = 0; s < N; ++s) t[N + s] = value;
    RebuildSums();
  }

  unsigned Total() const { return t[1]; }
  unsigned Leaf(unsigned s) const { return t[N + s]; }

  unsigned LowCum(unsigned s) const {
    unsigned cum = 0;
    for (unsigned i = N + s; i > 1; i >>= 1) cum += t[i - 1] & (0u - (i & 1));
    return cum;
  }

  // The symbol whose interval holds f (0 <= f < Total()); ties go right, so
  // a zero leaf is never found.
  unsigned Find(unsigned f, unsigned& lowCum, unsigned& highCum) const {
    unsigned cum = 0;
    unsigned i = 1;
    while (i < N) {
      i <<= 1;
      const unsigned left = t[i];
      const unsigned goRight = cum + left <= f;  // branch-free: the path is data-dependent
      cum += goRight ? left : 0;
      i += goRight;
    }
    lowCum = cum;
    highCum = cum + t[i];
    return i - N;
  }

  // One step of FindAndIncrease's descent, two levels below node i (whose
  // sum is `whole`): the bounds of the grandchild that holds `rest`, the
  // step added to the child on its way, and i moved to that grandchild.
  struct Bounds {
    unsigned below, above;
  };
  [[gnu::always_inline]] Bounds TwoLevels(size_t& i, unsigned rest, unsigned step, unsigned whole) {
    const unsigned first = t[4 * i];
    const unsigned second = t[4 * i + 1];
    const unsigned third = t[4 * i + 2];
    const unsigned firstTwo = t[2 * i];
    const unsigned firstThree = firstTwo + third;
    const bool pastFirst = first <= rest;
    const bool pastSecond = firstTwo <= rest;
    const bool pastThird = firstThree <= rest;
    // Each bound passed implies the ones before it, so the bounds are sums
    // of the grandchildren passed, masked: selects among them the compiler
    // turns into branches, which the data mispredicts.
    const unsigned m1 = 0u - pastFirst, m2 = 0u - pastSecond, m3 = 0u - pastThird;
    Bounds b;
    b.below = (first & m1) + (second & m2) + (third & m3);
    b.above = first + (second & m1) + (third & m2) + ((whole - firstThree) & m3);
    t[2 * i + pastSecond] = static_cast<uint16_t>(t[2 * i + pastSecond] + step);
    i = 4 * i + pastFirst + pastSecond + pastThird;
    return b;
  }

  // Find and Increase in one descent: the nodes it walks are exactly the
  // ancestors of the symbol found. Two levels per step: the three bounds
  // among the four grandchildren are compared at once, so the loads and
  // comparisons of a step do not wait for each other, and the path is
  // chosen by arithmetic and masks, never by a branch (it is
  // data-dependent). The last step also picks the found leaf's upper bound,
  // so nothing waits for a load of the leaf. Ties go right, as in Find.
  // lowCum and highCum are those before the step.
  [[gnu::always_inline]] unsigned FindAndIncrease(unsigned f, unsigned step, unsigned limit, unsigned& lowCum,
                                                  unsigned& highCum) {
    constexpr bool kEvenLevels = (N & 0x5555) != 0;
    unsigned rest = f;  // f less the counts passed on the left
    size_t i = 1;       // a pointer-sized index, so offsets fold into the loads
#pragma GCC unroll 8
    for (size_t top = 1; top < (kEvenLevels ? N / 8 : N / 2); top *= 4) {
      t[i] = static_cast<uint16_t>(t[i] + step);
      rest -= TwoLevels(i, rest, step, 0).below;  // the upper bound goes unused
    }
    const unsigned whole = t[i];  // the last step's bounds run from 0 to this
    t[i] = static_cast<uint16_t>(whole + step);
    unsigned below, above;  // the found leaf's bounds within the last step
    if constexpr (kEvenLevels) {
      const Bounds b = TwoLevels(i, rest, step, whole);
      below = b.below;
      above = b.above;
    } else {
      const unsigned left = t[2 * i];
      const unsigned goRight = left <= rest;
      below = left & (0u - goRight);
      above = left + ((whole - left) & (0u - goRight));
      i = 2 * i + goRight;
    }
    lowCum = f - rest + below;
    highCum = f - rest + above;
    t[i] = static_cast<uint16_t>(t[i] + step);
    if (t[1] >= limit) Halve();
    return static_cast<unsigned>(i - N);
  }

  // FindAndIncrease of a decoder's target ((offset + 1) * coded - 1) / range,
  // as IndexedCounts takes it.
  unsigned FindTargetAndIncrease(unsigned offset, unsigned coded, unsigned range, unsigned step, unsigned limit,
                                 unsigned& lowCum, unsigned& highCum) {
    return FindAndIncrease(((offset + 1) * coded - 1) / range, step, limit, lowCum, highCum);
  }

  // LowCum and the step's additions in one upward pass: the left siblings
  // summed are never on the path, so the sum is the one before the step.
  // The caller halves (HalveAt) once it has used the interval.
  unsigned LowCumAndAdd(unsigned s, unsigned step) {
    unsigned cum = 0;
    for (unsigned i = N + s; i > 1; i >>= 1) {
      cum += t[i - 1] & (0u - (i & 1));  // masked: a branch here follows the symbol's bits
      t[i] = static_cast<uint16_t>(t[i] + step);
    }
    t[1] = static_cast<uint16_t>(t[1] + step);
    return cum;
  }
  void HalveAt(unsigned limit) {
    if (t[1] >= limit) Halve();
  }

  void Increase(unsigned s, unsigned step, unsigned limit) {
    for (unsigned i = N + s; i >= 1; i >>= 1) t[i] = static_cast<uint16_t>(t[i] + step);
    if (t[1] >= limit) Halve();
  }

  // Leaves above 1 are halved (rounded down); 0 and 1 stay, so a symbol once
  // codable remains codable.
  void Halve() {
    for (unsigned s = N; s < 2 * N; ++s) t[s] = static_cast<uint16_t>((t[s] >> 1) + (t[s] == 1));  // no branch
    RebuildSums();
  }

  void Remove(unsigned s) {
    const uint16_t value = t[N + s];
    for (unsigned i = N + s; i >= 1; i >>= 1) t[i] = static_cast<uint16_t>(t[i] - value);
  }

 private:
  void RebuildSums() {
    for (unsigned i = N - 1; i >= 1; --i) t[i] = static_cast<uint16_t>(t[2 * i] + t[2 * i + 1]);
    t[0] = 0;
  }
};
