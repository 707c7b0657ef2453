// Finds, one position at a time, the longest earlier occurrence of the bytes
// at the current position: a ring of 31,200 bytes of history plus 786 of
// lookahead, positions chained by a hash of their first three bytes and
// searched newest first, at most Options.searchDepth candidates deep.
// The per-position steps are inline: the encoder calls them for every byte.
#pragma once
#include <cstdint>
#include <cstring>

#include "coding/coding_streams.h"
#include "driver/options.h"

inline constexpr unsigned kRingSize = 31986;     // history + lookahead
inline constexpr unsigned kLookaheadSize = 786;  // the longest match
inline constexpr unsigned kMirrorSize = 785;     // lets comparisons run past the ring's end
inline constexpr unsigned kHistorySize = 31200;
inline constexpr unsigned kHashSize = 16384;
inline constexpr size_t kChainParagraphs = 3999;
inline constexpr size_t kBucketParagraphs = 4096;

struct MatchFinder {
  // Word-wise comparisons may look up to 7 bytes past the mirror; the slack
  // is never part of a result.
  alignas(64) uint8_t window[kRingSize + kMirrorSize + 8];
  uint16_t currentPos;
  uint16_t fillPos;
  uint16_t lookahead;
  uint16_t liveCount;
  uint16_t* bucketCount;
  uint16_t* bucketHead;
  uint16_t* chain;
  uint16_t matchLength;
  uint16_t matchDistance;
  int currentByte;

  void Start();
  void FindAndAdvance();
  void Skip(unsigned n);

 private:
  unsigned Hash(unsigned p) const {
    return ((unsigned{window[p + 2]} << 6) ^ (unsigned{window[p + 1]} << 3) ^ window[p]) & (kHashSize - 1);
  }
  void Search(unsigned candidate, unsigned budget);
  void RetireOldest();
  void AdvanceAndRead();
};
extern MatchFinder matchFinder;

namespace match_detail {

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Leading bytes that agree, from index `from` on, at most limit.
inline unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  while (n < limit) {
    const uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) {
      n += static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

}  // namespace match_detail

// Of several candidates of the greatest length the newest wins; only a match
// longer than the one on entry is reported.
inline void MatchFinder::Search(unsigned candidate, unsigned budget) {
  using namespace match_detail;
  const uint8_t* current = window + currentPos;
  const unsigned limit = lookahead;
  const unsigned previous = matchLength;
  unsigned best = previous;
  unsigned bestPos = 0;
  const uint16_t firstPair = Load16(current);
  // Only a candidate whose bytes 0..best all agree can beat best, so the four
  // bytes ending at index best are checked first (while best is 2, the first
  // three); the third byte agrees already, since equal hashes with equal
  // first two bytes imply it.
  unsigned tailAt = best >= 3 ? best - 3 : 0;
  uint32_t tailMask = best >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  uint32_t tail = Load32(current + tailAt) & tailMask;
  for (; budget > 0; --budget, candidate = chain[candidate]) {
    const uint8_t* other = window + candidate;
    if (((Load32(other + tailAt) & tailMask) ^ tail) != 0 || Load16(other) != firstPair) continue;
    const unsigned length = CommonLength(other, current, 3, limit);
    if (length > best) {
      best = length;
      bestPos = candidate;
      if (length == limit) break;
      tailAt = best - 3;
      tailMask = 0xFFFFFFFFu;
      tail = Load32(current + tailAt);
    }
  }
  matchLength = static_cast<uint16_t>(best);
  if (best > previous) {
    unsigned back = currentPos >= bestPos ? currentPos - bestPos : currentPos + kRingSize - bestPos;
    matchDistance = static_cast<uint16_t>(back - 1);
  }
}

// Once the history is full, the oldest position (at fillPos, still intact)
// leaves its bucket before the next byte overwrites it.
inline void MatchFinder::RetireOldest() {
  if (liveCount == kHistorySize) {
    --bucketCount[Hash(fillPos)];
  } else {
    ++liveCount;
  }
}

inline void MatchFinder::AdvanceAndRead() {
  currentPos = static_cast<uint16_t>(currentPos + 1 == kRingSize ? 0 : currentPos + 1);
  const int byte = GetByte();
  if (byte != kEndOfInput) {
    window[fillPos] = static_cast<uint8_t>(byte);
    if (fillPos < kMirrorSize) window[kRingSize + fillPos] = static_cast<uint8_t>(byte);
  } else {
    --lookahead;
  }
  fillPos = static_cast<uint16_t>(fillPos + 1 == kRingSize ? 0 : fillPos + 1);
}

inline void MatchFinder::FindAndAdvance() {
  const unsigned h = Hash(currentPos);
  const unsigned depth = static_cast<uint16_t>(Options.searchDepth);
  const unsigned budget = bucketCount[h] < depth ? bucketCount[h] : depth;
  ++bucketCount[h];
  const unsigned candidate = bucketHead[h];
  bucketHead[h] = currentPos;
  chain[currentPos] = static_cast<uint16_t>(candidate);
  currentByte = window[currentPos];
  if (matchLength < lookahead) {
    Search(candidate, budget);
  } else if (lookahead == 0) {
    currentByte = kEndOfInput;
  }
  RetireOldest();
  AdvanceAndRead();
}

inline void MatchFinder::Skip(unsigned n) {
  for (; n > 0; --n) {
    RetireOldest();
    const unsigned h = Hash(currentPos);
    ++bucketCount[h];
    chain[currentPos] = bucketHead[h];
    bucketHead[h] = currentPos;
    AdvanceAndRead();
  }
  matchLength = 2;
}
