// The adaptive models of the ASC stream: event kinds in four contexts,
// literals and length symbols with an escape to a tree of unseen values,
// distance slots that open as the history grows, and plain offset ranges.
// Every count, step and limit is part of the stream format: the encoder and
// the decoder run the same updates in the same order. Kept inline because
// both coding loops call it once per event.
#pragma once
#include <cstdint>

#include "asc/frequency_tree.h"
#include "asc/indexed_counts.h"
#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"

enum class AscKind : uint8_t { Literal = 0, Match = 1, End = 2 };

inline constexpr unsigned kAscMinMatch = 3;
inline constexpr unsigned kAscMaxMatch = 786;
inline constexpr uint16_t kAscHistory = 31200;  // bytesSeen stops here

struct AscMatch {
  unsigned distance;  // distance less one
  unsigned length;
};

// An alphabet coded in two steps: values already seen from their own tree,
// or an escape followed by the value from the tree of values not yet seen.
// Literals and length symbols differ only in their parameters: the step of
// a seen value's count (also the escape's change), the trees' limit, and how
// far around an escaped value its unseen neighbours get a boost.
template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known = FrequencyTree<N>>
struct EscapedAlphabet {
  Known known;
  FrequencyTree<N> unseen;
  int16_t escape;

  void Reset(int16_t initialEscape) {
    known.Init(0);
    unseen.Init(1);
    escape = initialEscape;
  }
  void Encode(ArithmeticCoder& c, unsigned value);
  // The value, or -1 when a damaged stream escapes to an empty tree of
  // unseen values (a valid stream never does). `refilled` tells whether
  // the step before refilled the decoder (decoder_detail::Refilled).
  template <decoder_detail::Refilled refilled = decoder_detail::Refilled::No>
  [[gnu::always_inline]] int Decode(ArithmeticDecoder& c);

 private:
  int DecodeUnseen(ArithmeticDecoder& c, unsigned seen, unsigned total);
  void Learn(unsigned value);
  void NoteThird(unsigned value);
  void Unseen(unsigned value);
};

// Counts<N> holds the counts that a target is found in (the known literals
// and lengths, the slots): FrequencyTree for packing, which sums them, and
// IndexedCounts for unpacking, which finds the target in fewer dependent
// steps (AscModel and AscDecodingModel below).
template <template <unsigned> class Counts>
struct AscModelOf {
  uint16_t kindCounts[4][2];
  unsigned kindContext;
  EscapedAlphabet<256, 1, 1000, 8, Counts<256>> literals;
  Counts<16> slotTree;
  uint16_t slotThreshold;
  uint16_t nextSlot;
  uint16_t bytesSeen;
  EscapedAlphabet<64, 8, 6000, 4, Counts<64>> lengths;

  void Reset();

  void EncodeKind(ArithmeticCoder& c, AscKind kind);
  [[gnu::always_inline]] AscKind DecodeKind(ArithmeticDecoder& c);
  void EncodeLiteral(ArithmeticCoder& c, unsigned byte);
  // The byte, or -1 when a damaged stream escapes to an empty tree of unseen
  // values (a valid stream never does).
  [[gnu::always_inline]] int DecodeLiteral(ArithmeticDecoder& c);
  void EncodeMatch(ArithmeticCoder& c, unsigned distance, unsigned length);
  // False when a damaged stream escapes to an empty tree of unseen lengths.
  [[gnu::always_inline]] bool DecodeMatch(ArithmeticDecoder& c, AscMatch& match);

 private:
  void UpdateKind(unsigned isMatch);
  void ActivateSlots();
  void AddBytesSeen(unsigned count);
};

namespace asc_detail {

inline constexpr unsigned kKindStep = 40;
inline constexpr unsigned kKindHalving = 6000;
inline constexpr unsigned kSlotStep = 24;
inline constexpr unsigned kSlotLimit = 6000;
inline constexpr unsigned kLongestSymbol = 15;  // stands for the longest match

inline unsigned SlotOf(unsigned distance) {
  return distance == 0 ? 0u : 32u - static_cast<unsigned>(__builtin_clz(distance));
}

// Length symbol and extra value of a match length.
inline unsigned LengthSymbol(unsigned length, unsigned& extra) {
  const unsigned x = length - kAscMinMatch;
  extra = 0;
  if (x < 15) return x;
  if (length == kAscMaxMatch) return kLongestSymbol;
  extra = (x - 15) & 15;
  return 16 + (x - 15) / 16;
}

}  // namespace asc_detail

template <template <unsigned> class K>
inline void AscModelOf<K>::Reset() {
  for (auto& pair : kindCounts) pair[0] = pair[1] = 40;
  kindContext = 0;
  literals.Reset(1);
  slotTree.Init(0);
  slotTree.Increase(0, 24, 6000);
  slotThreshold = 1;
  nextSlot = 1;
  bytesSeen = 0;
  lengths.Reset(8);
}

template <template <unsigned> class K>
inline void AscModelOf<K>::UpdateKind(unsigned isMatch) {
  uint16_t* pair = kindCounts[kindContext];
  const unsigned before = pair[0] + pair[1];
  pair[isMatch] = static_cast<uint16_t>(pair[isMatch] + asc_detail::kKindStep);
  if (before >= asc_detail::kKindHalving) {
    for (int i = 0; i < 2; ++i) {
      pair[i] = static_cast<uint16_t>(pair[i] >> 1);
      if (pair[i] == 0) pair[i] = 1;
    }
  }
  kindContext = ((kindContext << 1) | isMatch) & 3;
}

template <template <unsigned> class K>
inline void AscModelOf<K>::EncodeKind(ArithmeticCoder& c, AscKind kind) {
  const unsigned a = kindCounts[kindContext][0];
  const unsigned total = a + kindCounts[kindContext][1];
  switch (kind) {
    case AscKind::Literal:
      Encode(c, 0, a, total + 1);
      UpdateKind(0);
      break;
    case AscKind::Match:
      Encode(c, a, total, total + 1);
      UpdateKind(1);
      break;
    case AscKind::End:
      Encode(c, total, total + 1, total + 1);
      break;
  }
}

template <template <unsigned> class K>
[[gnu::always_inline]] inline AscKind AscModelOf<K>::DecodeKind(ArithmeticDecoder& c) {
  const unsigned a = kindCounts[kindContext][0];
  const unsigned total = a + kindCounts[kindContext][1];
  const unsigned kind = DecodeAmongThree(c, a, total, total + 1);
  if (kind < 2) UpdateKind(kind);
  return static_cast<AscKind>(kind);
}

template <template <unsigned> class K>
inline void AscModelOf<K>::AddBytesSeen(unsigned count) {
  const unsigned seen = bytesSeen + count;
  bytesSeen = static_cast<uint16_t>(seen < kAscHistory ? seen : kAscHistory);
}

// After an escape: the value leaves the unseen tree, the escape weight grows
// while unseen values remain, and the neighbours just below and above get a
// boost (the top value of the alphabet never does).
template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
inline void EscapedAlphabet<N, Step, Limit, Radius, Known>::Unseen(unsigned value) {
  unseen.Remove(value);
  escape = unseen.Total() != 0 ? static_cast<int16_t>(escape + Step) : int16_t{0};
  const unsigned from = value >= Radius ? value - Radius : 0;
  const unsigned to = (value + Radius < N - 1 ? value + Radius : N - 1) - 1;
  for (unsigned j = from; j <= to; ++j)
    if (unseen.Leaf(j) != 0) unseen.Increase(j, 1, Limit);
}

// A value's third occurrence (also when a halving brings it to three steps)
// lowers the escape, never below 1.
template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
inline void EscapedAlphabet<N, Step, Limit, Radius, Known>::Learn(unsigned value) {
  known.Increase(value, Step, Limit);
  NoteThird(value);
}

template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
inline void EscapedAlphabet<N, Step, Limit, Radius, Known>::NoteThird(unsigned value) {
  // Without a branch: small alphabets' counts come back to three steps
  // often and at random after halvings.
  const int lowered = escape > static_cast<int>(Step) ? escape - static_cast<int>(Step) : 1;
  const int third = -static_cast<int>(known.Leaf(value) == 3 * Step);
  escape = static_cast<int16_t>(escape ^ ((escape ^ lowered) & third));
}

template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
inline void EscapedAlphabet<N, Step, Limit, Radius, Known>::Encode(ArithmeticCoder& c, unsigned value) {
  const unsigned seen = known.Total();
  const unsigned total = seen + static_cast<unsigned>(escape);
  const unsigned leaf = known.Leaf(value);
  if (leaf != 0) {
    const unsigned low = known.LowCumAndAdd(value, Step);
    ::Encode(c, low, low + leaf, total);
    known.HalveAt(Limit);
    NoteThird(value);
  } else {
    ::Encode(c, seen, total, total);
    const unsigned low = unseen.LowCum(value);
    ::Encode(c, low, low + unseen.Leaf(value), unseen.Total());
    Unseen(value);
    Learn(value);
  }
}

// Inlined whole into the decoding loop, which keeps the decoder in
// registers; the rare escape is a call on a copy, so the decoder's address
// never escapes.
template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
template <decoder_detail::Refilled refilled>
[[gnu::always_inline]] inline int EscapedAlphabet<N, Step, Limit, Radius, Known>::Decode(ArithmeticDecoder& c) {
  const unsigned seen = known.Total();
  const unsigned total = seen + static_cast<unsigned>(escape);
  // The target is below seen exactly when its dividend is below seen times
  // the range, which does not wait for the division.
  const unsigned x = DecodeScaledTarget(c, total);
  if (x < seen * c.range) [[likely]] {
    unsigned low, high;
    const unsigned value = known.FindTargetAndIncrease(OffsetOf(c), total, c.range, Step, Limit, low, high);
    DecodeRemove<refilled>(c, low, high, total);
    NoteThird(value);
    return static_cast<int>(value);
  }
  ArithmeticDecoder copy = c;
  const int value = DecodeUnseen(copy, seen, total);
  c = copy;
  return value;
}

template <unsigned N, unsigned Step, unsigned Limit, unsigned Radius, class Known>
[[gnu::noinline]] int EscapedAlphabet<N, Step, Limit, Radius, Known>::DecodeUnseen(ArithmeticDecoder& c, unsigned seen,
                                                                          unsigned total) {
  DecodeRemove(c, seen, total, total);
  const unsigned remaining = unseen.Total();
  if (remaining == 0) return -1;
  unsigned low, high;
  const unsigned value = unseen.Find(DecodeTarget(c, remaining), low, high);
  DecodeRemove(c, low, high, remaining);
  Unseen(value);
  Learn(value);
  return static_cast<int>(value);
}

template <template <unsigned> class K>
inline void AscModelOf<K>::EncodeLiteral(ArithmeticCoder& c, unsigned byte) {
  literals.Encode(c, byte);
  AddBytesSeen(1);
}

template <template <unsigned> class K>
[[gnu::always_inline]] inline int AscModelOf<K>::DecodeLiteral(ArithmeticDecoder& c) {
  const int byte = literals.template Decode<decoder_detail::Refilled::Before>(c);  // after the kind's step
  if (byte >= 0) AddBytesSeen(1);
  return byte;
}

// Slot k opens at the first match after more than 2^(k-1) bytes were coded.
template <template <unsigned> class K>
inline void AscModelOf<K>::ActivateSlots() {
  while (slotThreshold < bytesSeen) {
    slotTree.Increase(nextSlot, asc_detail::kSlotStep, asc_detail::kSlotLimit);
    ++nextSlot;
    slotThreshold = static_cast<uint16_t>(slotThreshold << 1);
  }
}

template <template <unsigned> class K>
inline void AscModelOf<K>::EncodeMatch(ArithmeticCoder& c, unsigned distance, unsigned length) {
  using namespace asc_detail;
  ActivateSlots();
  const unsigned slot = SlotOf(distance);
  const unsigned slotLeaf = slotTree.Leaf(slot);
  const unsigned slotTotal = slotTree.Total();
  const unsigned slotLow = slotTree.LowCumAndAdd(slot, kSlotStep);
  Encode(c, slotLow, slotLow + slotLeaf, slotTotal);
  slotTree.HalveAt(kSlotLimit);
  if (slot >= 2) {
    const unsigned base = 1u << (slot - 1);
    const unsigned offset = distance - base;
    // Below the highest active slot the range is base itself.
    if ((1u << slot) == slotThreshold) {
      Encode(c, offset, offset + 1, bytesSeen - base);
    } else {
      EncodePow2(c, offset, offset + 1, slot - 1);
    }
  }

  unsigned extra;
  const unsigned symbol = LengthSymbol(length, extra);
  lengths.Encode(c, symbol);
  if (symbol >= 16) EncodePow2(c, extra, extra + 1, 4);
  AddBytesSeen(length);
}

template <template <unsigned> class K>
[[gnu::always_inline]] inline bool AscModelOf<K>::DecodeMatch(ArithmeticDecoder& c, AscMatch& match) {
  using namespace asc_detail;
  ActivateSlots();
  unsigned low, high;
  const unsigned slotTotal = slotTree.Total();
  // The slot is found from its target's dividend, and the targets of the
  // offset and the extra value are taken as they come (DecodeTargetOf),
  // without DecodeTarget's bound, which would lengthen the chain: they are
  // always below their totals, and whatever they were, a search stays
  // within its counts and a distance within the window.
  const unsigned slot =
      slotTree.FindTargetAndIncrease(OffsetOf(c), slotTotal, c.range, kSlotStep, kSlotLimit, low, high);
  DecodeRemove<decoder_detail::Refilled::Before>(c, low, high, slotTotal);  // after the kind's step
  unsigned distance = slot;
  if (slot >= 2) {
    const unsigned base = 1u << (slot - 1);
    // The top slot's range is masked in: as a select it became a branch.
    const unsigned top = 0u - static_cast<unsigned>((1u << slot) == slotThreshold);
    const unsigned range = base + ((bytesSeen - 2 * base) & top);
    const unsigned offset = DecodeTargetOf(c, range);
    DecodeRemove(c, offset, offset + 1, range);  // exact for a power of two too
    distance = base + offset;
  }

  const int decoded = lengths.Decode(c);
  if (decoded < 0) return false;
  const unsigned symbol = static_cast<unsigned>(decoded);
  unsigned length;
  if (symbol < kLongestSymbol) {
    length = symbol + kAscMinMatch;
  } else if (symbol == kLongestSymbol) {
    length = kAscMaxMatch;
  } else {
    const unsigned extra = DecodeTargetOf(c, 16);
    DecodeRemove<decoder_detail::Refilled::Before>(c, extra, extra + 1, 16);  // after the length's step
    length = 16 * (symbol - 16) + extra + 18;
  }
  AddBytesSeen(length);
  match.distance = distance;
  match.length = length;
  return true;
}

using AscModel = AscModelOf<FrequencyTree>;

// The unpacker's, whose targets are found by counting rather than by a
// tree's descent: for any processor, and with popcnt (asc/indexed_counts.h).
template <unsigned N>
using SummedCounts = IndexedCounts<N, indexed_detail::SummedLanes>;
template <unsigned N>
using CountedTopsCounts = IndexedCounts<N, indexed_detail::CountedTops>;
using AscDecodingModel = AscModelOf<SummedCounts>;
using AscDecodingModelWithPopcount = AscModelOf<CountedTopsCounts>;
