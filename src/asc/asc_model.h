// The adaptive models of the ASC stream: event kinds in four contexts,
// literals and length symbols with an escape to a tree of unseen values,
// distance slots that open as the history grows, and plain offset ranges.
// Every count, step and limit is part of the stream format: the encoder and
// the decoder run the same updates in the same order. Kept inline because
// both coding loops call it once per event.
#pragma once
#include <cstdint>

#include "asc/frequency_tree.h"
#include "coding/arithmetic_coder.h"

enum class AscKind : uint8_t { Literal = 0, Match = 1, End = 2 };

inline constexpr unsigned kAscMinMatch = 3;
inline constexpr unsigned kAscMaxMatch = 786;
inline constexpr uint16_t kAscHistory = 31200;  // bytesSeen stops here

struct AscMatch {
  unsigned distance;  // distance less one
  unsigned length;
};

struct AscModel {
  uint16_t kindCounts[4][2];
  unsigned kindContext;
  FrequencyTree<256> literalTree;
  FrequencyTree<256> unseenLiteralTree;
  int16_t literalEscape;
  FrequencyTree<16> slotTree;
  uint16_t slotThreshold;
  uint16_t nextSlot;
  uint16_t bytesSeen;
  FrequencyTree<64> lengthTree;
  FrequencyTree<64> unseenLengthTree;
  int16_t lengthEscape;

  void Reset();

  void EncodeKind(AscKind kind);
  AscKind DecodeKind();
  void EncodeLiteral(unsigned byte);
  // The byte, or -1 when a damaged stream escapes to an empty tree of unseen
  // values (a valid stream never does).
  int DecodeLiteral();
  void EncodeMatch(unsigned distance, unsigned length);
  // False when a damaged stream escapes to an empty tree of unseen lengths.
  bool DecodeMatch(AscMatch& match);

 private:
  void UpdateKind(unsigned isMatch);
  void UpdateSeenLiteral(unsigned byte);
  void UpdateUnseenLiteral(unsigned byte);
  void UpdateSeenLength(unsigned symbol);
  void UpdateUnseenLength(unsigned symbol);
  void ActivateSlots();
  void AddBytesSeen(unsigned count);
};
extern AscModel ascModel;

namespace asc_detail {

inline constexpr unsigned kKindStep = 40;
inline constexpr unsigned kKindHalving = 6000;
inline constexpr unsigned kLiteralLimit = 1000;
inline constexpr unsigned kSlotStep = 24;
inline constexpr unsigned kSlotLimit = 6000;
inline constexpr unsigned kLengthStep = 8;
inline constexpr unsigned kLengthLimit = 6000;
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

inline void AscModel::UpdateKind(unsigned isMatch) {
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

inline void AscModel::EncodeKind(AscKind kind) {
  const unsigned a = kindCounts[kindContext][0];
  const unsigned total = a + kindCounts[kindContext][1];
  switch (kind) {
    case AscKind::Literal:
      Encode(0, a, total + 1);
      UpdateKind(0);
      break;
    case AscKind::Match:
      Encode(a, total, total + 1);
      UpdateKind(1);
      break;
    case AscKind::End:
      Encode(total, total + 1, total + 1);
      break;
  }
}

inline AscKind AscModel::DecodeKind() {
  const unsigned a = kindCounts[kindContext][0];
  const unsigned total = a + kindCounts[kindContext][1];
  const unsigned f = DecodeTarget(total + 1);
  if (f < a) {
    DecodeRemove(0, a, total + 1);
    UpdateKind(0);
    return AscKind::Literal;
  }
  if (f < total) {
    DecodeRemove(a, total, total + 1);
    UpdateKind(1);
    return AscKind::Match;
  }
  DecodeRemove(total, total + 1, total + 1);
  return AscKind::End;
}

inline void AscModel::AddBytesSeen(unsigned count) {
  const unsigned seen = bytesSeen + count;
  bytesSeen = static_cast<uint16_t>(seen < kAscHistory ? seen : kAscHistory);
}

// After an escape: the value leaves the unseen tree, the escape weight grows
// while unseen values remain, and the neighbours just below and above get a
// boost (the top value of the alphabet never does).
inline void AscModel::UpdateUnseenLiteral(unsigned byte) {
  unseenLiteralTree.Remove(byte);
  literalEscape = unseenLiteralTree.Total() != 0 ? static_cast<int16_t>(literalEscape + 1) : int16_t{0};
  const unsigned from = byte >= 8 ? byte - 8 : 0;
  const unsigned to = (byte + 8 < 255 ? byte + 8 : 255) - 1;
  for (unsigned j = from; j <= to; ++j)
    if (unseenLiteralTree.Leaf(j) != 0) unseenLiteralTree.Increase(j, 1, asc_detail::kLiteralLimit);
}

inline void AscModel::UpdateSeenLiteral(unsigned byte) {
  literalTree.Increase(byte, 1, asc_detail::kLiteralLimit);
  if (literalTree.Leaf(byte) == 3) {
    --literalEscape;
    if (literalEscape <= 0) literalEscape = 1;
  }
  AddBytesSeen(1);
}

inline void AscModel::EncodeLiteral(unsigned byte) {
  const unsigned known = literalTree.Total();
  const unsigned total = known + static_cast<unsigned>(literalEscape);
  const unsigned leaf = literalTree.Leaf(byte);
  if (leaf != 0) {
    const unsigned low = literalTree.LowCum(byte);
    Encode(low, low + leaf, total);
  } else {
    Encode(known, total, total);
    const unsigned low = unseenLiteralTree.LowCum(byte);
    Encode(low, low + unseenLiteralTree.Leaf(byte), unseenLiteralTree.Total());
    UpdateUnseenLiteral(byte);
  }
  UpdateSeenLiteral(byte);
}

inline int AscModel::DecodeLiteral() {
  const unsigned known = literalTree.Total();
  const unsigned total = known + static_cast<unsigned>(literalEscape);
  const unsigned f = DecodeTarget(total);
  unsigned low, high, byte;
  if (f < known) {
    byte = literalTree.Find(f, low, high);
    DecodeRemove(low, high, total);
  } else {
    DecodeRemove(known, total, total);
    const unsigned unseen = unseenLiteralTree.Total();
    if (unseen == 0) return -1;
    byte = unseenLiteralTree.Find(DecodeTarget(unseen), low, high);
    DecodeRemove(low, high, unseen);
    UpdateUnseenLiteral(byte);
  }
  UpdateSeenLiteral(byte);
  return static_cast<int>(byte);
}

// Slot k opens at the first match after more than 2^(k-1) bytes were coded.
inline void AscModel::ActivateSlots() {
  while (slotThreshold < bytesSeen) {
    slotTree.Increase(nextSlot, asc_detail::kSlotStep, asc_detail::kSlotLimit);
    ++nextSlot;
    slotThreshold = static_cast<uint16_t>(slotThreshold << 1);
  }
}

inline void AscModel::UpdateUnseenLength(unsigned symbol) {
  unseenLengthTree.Remove(symbol);
  lengthEscape = unseenLengthTree.Total() != 0 ? static_cast<int16_t>(lengthEscape + 8) : int16_t{0};
  const unsigned from = symbol >= 4 ? symbol - 4 : 0;
  const unsigned to = (symbol + 4 < 63 ? symbol + 4 : 63) - 1;
  for (unsigned j = from; j <= to; ++j)
    if (unseenLengthTree.Leaf(j) != 0) unseenLengthTree.Increase(j, 1, asc_detail::kLengthLimit);
}

inline void AscModel::UpdateSeenLength(unsigned symbol) {
  lengthTree.Increase(symbol, asc_detail::kLengthStep, asc_detail::kLengthLimit);
  if (lengthTree.Leaf(symbol) == 3 * asc_detail::kLengthStep) {
    lengthEscape = static_cast<int16_t>(lengthEscape - 8);
    if (lengthEscape <= 0) lengthEscape = 1;
  }
}

inline void AscModel::EncodeMatch(unsigned distance, unsigned length) {
  using namespace asc_detail;
  ActivateSlots();
  const unsigned slot = SlotOf(distance);
  const unsigned slotLow = slotTree.LowCum(slot);
  Encode(slotLow, slotLow + slotTree.Leaf(slot), slotTree.Total());
  slotTree.Increase(slot, kSlotStep, kSlotLimit);
  if (slot >= 2) {
    const unsigned base = 1u << (slot - 1);
    const unsigned range = (1u << slot) == slotThreshold ? bytesSeen - base : base;
    const unsigned offset = distance - base;
    Encode(offset, offset + 1, range);
  }

  unsigned extra;
  const unsigned symbol = LengthSymbol(length, extra);
  const unsigned known = lengthTree.Total();
  const unsigned total = known + static_cast<unsigned>(lengthEscape);
  const unsigned leaf = lengthTree.Leaf(symbol);
  if (leaf != 0) {
    const unsigned low = lengthTree.LowCum(symbol);
    Encode(low, low + leaf, total);
  } else {
    Encode(known, total, total);
    const unsigned low = unseenLengthTree.LowCum(symbol);
    Encode(low, low + unseenLengthTree.Leaf(symbol), unseenLengthTree.Total());
    UpdateUnseenLength(symbol);
  }
  UpdateSeenLength(symbol);
  if (symbol >= 16) Encode(extra, extra + 1, 16);
  AddBytesSeen(length);
}

inline bool AscModel::DecodeMatch(AscMatch& match) {
  using namespace asc_detail;
  ActivateSlots();
  unsigned low, high;
  const unsigned slotTotal = slotTree.Total();
  const unsigned slot = slotTree.Find(DecodeTarget(slotTotal), low, high);
  DecodeRemove(low, high, slotTotal);
  slotTree.Increase(slot, kSlotStep, kSlotLimit);
  unsigned distance = slot;
  if (slot >= 2) {
    const unsigned base = 1u << (slot - 1);
    const unsigned range = (1u << slot) == slotThreshold ? bytesSeen - base : base;
    const unsigned offset = DecodeTarget(range);
    DecodeRemove(offset, offset + 1, range);
    distance = base + offset;
  }

  const unsigned known = lengthTree.Total();
  const unsigned total = known + static_cast<unsigned>(lengthEscape);
  const unsigned f = DecodeTarget(total);
  unsigned symbol;
  if (f < known) {
    symbol = lengthTree.Find(f, low, high);
    DecodeRemove(low, high, total);
  } else {
    DecodeRemove(known, total, total);
    const unsigned unseen = unseenLengthTree.Total();
    if (unseen == 0) return false;
    symbol = unseenLengthTree.Find(DecodeTarget(unseen), low, high);
    DecodeRemove(low, high, unseen);
    UpdateUnseenLength(symbol);
  }
  UpdateSeenLength(symbol);
  unsigned length;
  if (symbol < kLongestSymbol) {
    length = symbol + kAscMinMatch;
  } else if (symbol == kLongestSymbol) {
    length = kAscMaxMatch;
  } else {
    const unsigned extra = DecodeTarget(16);
    DecodeRemove(extra, extra + 1, 16);
    length = 16 * (symbol - 16) + extra + 18;
  }
  AddBytesSeen(length);
  match.distance = distance;
  match.length = length;
  return true;
}
