// Counts of one alphabet of N symbols kept as a complete binary tree of sums:
// t[N + s] is the leaf of symbol s, t[i] = t[2i] + t[2i + 1], t[1] the total.
// Every operation is one pass over a root-to-leaf path, so it stays inline.
#pragma once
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
    for (unsigned i = N + s; i > 1; i >>= 1)
      if (i & 1) cum += t[i - 1];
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

  // Find and Increase in one descent: the nodes it walks are exactly the
  // ancestors of the symbol found. Two levels per step, so the loads of a
  // step do not wait for each other. lowCum and highCum are those before
  // the step.
  unsigned FindAndIncrease(unsigned f, unsigned step, unsigned limit, unsigned& lowCum, unsigned& highCum) {
    unsigned cum = 0;
    unsigned i = 1;
    while (4 * i < 2 * N) {
      t[i] = static_cast<uint16_t>(t[i] + step);
      // Thresholds cum + t[4i] <= cum + t[2i] <= cum + t[2i] + t[4i + 2]:
      // going right at the child level decides which one the grandchild
      // level is compared against; ties go right at both.
      const unsigned leftPair = t[2 * i];
      const unsigned right = cum + leftPair <= f;
      const unsigned base = right ? leftPair : 0;
      const unsigned next = right ? t[4 * i + 2] : t[4 * i];
      const unsigned second = cum + base + next <= f;
      const unsigned child = 2 * i + right;
      t[child] = static_cast<uint16_t>(t[child] + step);
      cum += base + (second ? next : 0);
      i = 2 * child + second;
    }
    if constexpr ((N & 0x5555) == 0) {  // an odd number of levels leaves one
      t[i] = static_cast<uint16_t>(t[i] + step);
      const unsigned left = t[2 * i];
      const unsigned goRight = cum + left <= f;
      cum += goRight ? left : 0;
      i = 2 * i + goRight;
    }
    lowCum = cum;
    highCum = cum + t[i];
    t[i] = static_cast<uint16_t>(t[i] + step);
    if (t[1] >= limit) Halve();
    return i - N;
  }

  // LowCum and the step's additions in one upward pass: the left siblings
  // summed are never on the path, so the sum is the one before the step.
  // The caller halves (HalveAt) once it has used the interval.
  unsigned LowCumAndAdd(unsigned s, unsigned step) {
    unsigned cum = 0;
    for (unsigned i = N + s; i > 1; i >>= 1) {
      if (i & 1) cum += t[i - 1];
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
    for (unsigned s = N; s < 2 * N; ++s)
      if (t[s] > 1) t[s] = static_cast<uint16_t>(t[s] >> 1);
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
