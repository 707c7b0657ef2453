// Finds, one position at a time, the longest earlier occurrence of the bytes
// at the current position: a ring of 31,200 bytes of history plus 786 of
// lookahead, positions chained by a hash of their first three bytes and
// searched newest first, at most the job's search depth candidates deep.
// The per-position steps are inline: the encoder calls them for every byte.
#pragma once
#include <bit>
#include <cstdint>

#include "coding/byte_order.h"
#include "coding/codec_job.h"

inline constexpr unsigned kRingSize = 31986;     // history + lookahead
inline constexpr unsigned kLookaheadSize = 786;  // the longest match
inline constexpr unsigned kMirrorSize = 785;     // lets comparisons run past the ring's end
inline constexpr unsigned kHistorySize = 31200;
inline constexpr unsigned kHashSize = 16384;
// Each position's link holds the next kLinkSteps positions of its chain,
// nearest in the low 16 bits: one load yields that many candidates, so a
// walk waits for one load per kLinkSteps candidates instead of each.
using ChainLink = uint64_t;
inline constexpr unsigned kLinkSteps = sizeof(ChainLink) / 2;
inline constexpr size_t kChainParagraphs = (kRingSize * sizeof(ChainLink) + 15) / 16;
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
  ChainLink* links;
  uint16_t matchLength;
  uint16_t matchDistance;
  int currentByte;
  uint16_t searchDepth;
  CodingStreams* streams;

  // Takes its tables from the job's work memory and fills the lookahead
  // from its input.
  void Start(CodecJob& job);
  void FindAndAdvance();
  void Skip(unsigned n);

 private:
  unsigned Hash(unsigned p) const {
    return ((unsigned{window[p + 2]} << 6) ^ (unsigned{window[p + 1]} << 3) ^ window[p]) & (kHashSize - 1);
  }
  void Insert(unsigned p, unsigned h) {
    const unsigned head = bucketHead[h];
    links[p] = static_cast<ChainLink>((links[head] << 16) | head);
    bucketHead[h] = static_cast<uint16_t>(p);
  }
  void Search(unsigned candidate, unsigned budget, unsigned shadow, unsigned shadowLeft);
  void SearchRun(unsigned candidate, unsigned budget);
  unsigned RunBefore(unsigned p, unsigned cap) const;
  void Report(unsigned best, unsigned bestPos, unsigned previous);
  void RetireOldest();
  void AdvanceAndRead();
};

namespace match_detail {

// Leading bytes that agree, from index `from` on, at most limit. The
// window's words are loaded first byte lowest (coding/byte_order.h), so a
// difference's lowest set bit lies in the first byte that differs, and a
// mask of low bytes keeps the first ones, on any host.
inline unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  while (n < limit) {
    const uint64_t diff = LoadLittle64(a + n) ^ LoadLittle64(b + n);
    if (diff != 0) {
      n += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

// Leading bytes equal to x, at most cap.
inline unsigned RunLength(const uint8_t* p, uint8_t x, unsigned cap) {
  const uint64_t pattern = 0x0101010101010101ull * x;
  unsigned n = 0;
  while (n < cap) {
    const uint64_t diff = LoadLittle64(p + n) ^ pattern;
    if (diff != 0) {
      n += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
      return n < cap ? n : cap;
    }
    n += 8;
  }
  return cap;
}

// The best match so far. Only a candidate whose bytes 0..length all agree
// can beat it, so the four bytes ending at index length are checked first
// (while it is 2, the first three; the third byte agrees already, since
// equal hashes with equal first two bytes imply it).
struct BestSoFar {
  unsigned length;
  unsigned position = 0;
  unsigned tailAt;
  uint32_t tailMask;
  uint32_t tail;

  BestSoFar(const uint8_t* current, unsigned previous)
      : length(previous),
        tailAt(previous >= 3 ? previous - 3 : 0),
        tailMask(previous >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu),
        tail(LoadLittle32(current + tailAt) & tailMask) {}

  bool MayBeat(const uint8_t* other) const { return ((LoadLittle32(other + tailAt) & tailMask) ^ tail) == 0; }

  // Takes a longer match; true when it reaches the limit and the search can
  // stop (the bytes past the limit are not read).
  bool Take(unsigned longer, unsigned at, const uint8_t* current, unsigned limit) {
    length = longer;
    position = at;
    if (longer == limit) return true;
    tailAt = longer - 3;
    tailMask = 0xFFFFFFFFu;
    tail = LoadLittle32(current + tailAt);
    return false;
  }
};

}  // namespace match_detail

// Of several candidates of the greatest length the newest wins; only a match
// longer than the one on entry is reported.
// Alongside, it walks the links of the next position's chain (shadow, with
// shadowLeft live entries) without comparing anything: the next search
// always follows and finds them in the first-level cache, the two chains'
// loads overlapping instead of each waiting on its own.
inline void MatchFinder::Search(unsigned candidate, unsigned budget, unsigned shadow, unsigned shadowLeft) {
  using namespace match_detail;
  const uint8_t* current = window + currentPos;
  const unsigned limit = lookahead;
  const unsigned previous = matchLength;
  const uint16_t firstPair = LoadLittle16(current);
  BestSoFar best(current, previous);
  // Candidates go newest first; a group is one position and the ones its
  // link names, all but the last, which heads the next group.
  auto beats = [&](unsigned at) {
    const uint8_t* other = window + at;
    if (!best.MayBeat(other) || LoadLittle16(other) != firstPair) return false;
    const unsigned length = CommonLength(other, current, 3, limit);
    return length > best.length && best.Take(length, at, current, limit);
  };
  while (budget > 0) {
    const ChainLink ahead = links[candidate];
    const ChainLink shadowLink = links[shadow];
    if (shadowLeft > kLinkSteps) {
      shadow = static_cast<unsigned>(shadowLink >> (16 * (kLinkSteps - 1)));
      shadowLeft -= kLinkSteps;
    }
    if (beats(candidate) || --budget == 0) break;
    bool done = false;
#pragma GCC unroll 4
    for (unsigned k = 0; k + 1 < kLinkSteps; ++k) {
      if (beats(static_cast<unsigned>((ahead >> (16 * k)) & 0xFFFF)) || --budget == 0) {
        done = true;
        break;
      }
    }
    if (done) break;
    candidate = static_cast<unsigned>((ahead >> (16 * (kLinkSteps - 1))) & 0xFFFF);
  }
  // The walk's only purpose is its loads, which nothing else would keep.
  asm volatile("" : : "r"(shadow));
  Report(best.length, best.position, previous);
}

inline void MatchFinder::Report(unsigned best, unsigned bestPos, unsigned previous) {
  matchLength = static_cast<uint16_t>(best);
  if (best > previous) {
    unsigned back = currentPos >= bestPos ? currentPos - bestPos : currentPos + kRingSize - bestPos;
    matchDistance = static_cast<uint16_t>(back - 1);
  }
}

// Bytes equal to the one at p just before p in the ring, at most cap.
inline unsigned MatchFinder::RunBefore(unsigned p, unsigned cap) const {
  const uint8_t x = window[p];
  unsigned n = 0;
  while (n < cap) {
    p = p == 0 ? kRingSize - 1 : p - 1;
    if (window[p] != x) break;
    ++n;
  }
  return n;
}

// The same search when the current position starts with three bytes x x x,
// taking a run of x in the history as a whole. Within such a run the chain
// steps to the position just before (it has the same three bytes), and a
// candidate's agreement follows from how far x repeats: with R bytes of x at
// the current position and r at the candidate, it agrees on r bytes when
// r < R, on R when r > R, and only r = R needs comparing further. Stepping
// back one position adds one to r, so a whole run is judged at once, and the
// result is the one of visiting its candidates one by one.
inline void MatchFinder::SearchRun(unsigned candidate, unsigned budget) {
  using namespace match_detail;
  const uint8_t* current = window + currentPos;
  const uint8_t x = current[0];
  const unsigned limit = lookahead;
  const unsigned previous = matchLength;
  const unsigned run = RunLength(current, x, limit);
  // Knowing that a candidate's run is longer than ours is enough; at the
  // limit, reaching it is.
  const unsigned runCap = run < limit ? run + 1 : limit;
  const uint16_t firstPair = LoadLittle16(current);
  const uint64_t pattern = 0x0101010101010101ull * x;
  BestSoFar best(current, previous);
  // A hash collision cannot count; a candidate not deep inside a run is
  // cheaper to judge on its own, as the plain search does.
  enum Verdict { kNext, kStop, kRun };
  auto judge = [&](unsigned at) {
    const uint8_t* other = window + at;
    if (LoadLittle16(other) == firstPair && at >= 8 && LoadLittle64(other - 8) == pattern) return kRun;
    if (best.MayBeat(other) && LoadLittle16(other) == firstPair) {
      const unsigned length = CommonLength(other, current, 3, limit);
      if (length > best.length && best.Take(length, at, current, limit)) return kStop;
    }
    return kNext;
  };
  while (budget > 0) {
    // Single candidates a link at a time, as in the plain search, until one
    // lies deep inside a run.
    const ChainLink ahead = links[candidate];
    Verdict verdict = judge(candidate);
    if (verdict == kNext) {
      --budget;
#pragma GCC unroll 4
      for (unsigned k = 0; k + 1 < kLinkSteps; ++k) {
        if (budget == 0) break;
        candidate = static_cast<unsigned>((ahead >> (16 * k)) & 0xFFFF);
        verdict = judge(candidate);
        if (verdict != kNext) break;
        --budget;
      }
      if (verdict == kNext) {
        candidate = static_cast<unsigned>((ahead >> (16 * (kLinkSteps - 1))) & 0xFFFF);
        continue;
      }
    }
    if (verdict == kStop) break;
    const uint8_t* other = window + candidate;
    // The live positions of this run, newest first: candidate, candidate - 1, ...
    const unsigned group = 1 + RunBefore(candidate, budget - 1);
    const unsigned r = RunLength(other, x, runCap);
    unsigned step = 0;  // how far back within the group
    if (r < run) {
      // Agreements r, r + 1, ... rising: the last one before r reaches
      // run is the only one that can matter.
      const unsigned shorter = group < run - r ? group : run - r;
      const unsigned length = r + shorter - 1;
      // Below our run, so below the limit: the search goes on.
      if (length > best.length)
        best.Take(length, candidate >= shorter - 1 ? candidate - (shorter - 1) : candidate + kRingSize - (shorter - 1),
                  current, limit);
      step = shorter;
    }
    if (step < group) {
      // The first candidate of the group whose run is not shorter than
      // ours; every older one agrees on run bytes only and cannot beat it.
      const unsigned pos = candidate >= step ? candidate - step : candidate + kRingSize - step;
      const unsigned length = r + step == run ? CommonLength(window + pos, current, 3, limit) : run;
      if (length > best.length && best.Take(length, pos, current, limit)) break;
    }
    budget -= group;
    const unsigned oldest = candidate >= group - 1 ? candidate - (group - 1) : candidate + kRingSize - (group - 1);
    candidate = static_cast<unsigned>(links[oldest] & 0xFFFF);
  }
  Report(best.length, best.position, previous);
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
  const int byte = GetByte(*streams);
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
  const unsigned depth = searchDepth;
  const unsigned budget = bucketCount[h] < depth ? bucketCount[h] : depth;
  ++bucketCount[h];
  const unsigned candidate = bucketHead[h];
  Insert(currentPos, h);
  currentByte = window[currentPos];
  if (matchLength < lookahead) {
    if (window[currentPos + 1] == currentByte && window[currentPos + 2] == currentByte) {
      SearchRun(candidate, budget);
    } else {
      // The next position's chain as it will be met (the bytes past the
      // lookahead at the end of the input only make the hint a poorer one).
      const unsigned next = Hash(currentPos + 1);
      const unsigned nextLive = bucketCount[next];
      Search(candidate, budget, bucketHead[next], nextLive < depth ? nextLive : depth);
    }
  } else if (lookahead == 0) {
    currentByte = kEndOfInput;
  }
  RetireOldest();
  AdvanceAndRead();
}

// The same steps as RetireOldest, Insert and AdvanceAndRead, with the
// positions and tables held in locals: the byte stores into the window may
// alias anything, so members would be reloaded and stored every position.
inline void MatchFinder::Skip(unsigned n) {
  unsigned pos = currentPos;
  unsigned fill = fillPos;
  unsigned live = liveCount;
  uint16_t* const counts = bucketCount;
  uint16_t* const heads = bucketHead;
  ChainLink* const chain = links;
  CodingStreams& input = *streams;
  for (; n > 0; --n) {
    if (live == kHistorySize) {
      --counts[Hash(fill)];
    } else {
      ++live;
    }
    const unsigned h = Hash(pos);
    ++counts[h];
    const unsigned head = heads[h];
    chain[pos] = static_cast<ChainLink>((chain[head] << 16) | head);
    heads[h] = static_cast<uint16_t>(pos);
    pos = pos + 1 == kRingSize ? 0 : pos + 1;
    const int byte = GetByte(input);
    if (byte != kEndOfInput) {
      window[fill] = static_cast<uint8_t>(byte);
      if (fill < kMirrorSize) window[kRingSize + fill] = static_cast<uint8_t>(byte);
    } else {
      --lookahead;
    }
    fill = fill + 1 == kRingSize ? 0 : fill + 1;
  }
  currentPos = static_cast<uint16_t>(pos);
  fillPos = static_cast<uint16_t>(fill);
  liveCount = static_cast<uint16_t>(live);
  matchLength = 2;
}
