#include "hsc/symbol_coding.h"

#include <cstring>

#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"
#include "coding/processor_forms.h"
#include "hsc/first_context.h"
#include "hsc/participants.h"

namespace {

constexpr uint8_t kOnceSeenMax = 32;

inline void RecordFound(HscModel& s, uint16_t node, unsigned position, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, static_cast<uint16_t>(position)};
  ExtendHitRun(s.hitRun);
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  once = static_cast<uint8_t>(once - ((total == 1) & (once > 0)));
}

inline void RecordEscape(HscModel& s, uint16_t node, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, kNone};
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once < kOnceSeenMax) ++once;
}

// Flagged, and marked in the bitmap the wide forms read.
inline void Exclude(HscModel& s, uint8_t symbol) {
  s.excluded[symbol] = 1;
  s.excludedBits.bytes[symbol / 8] = static_cast<uint8_t>(s.excludedBits.bytes[symbol / 8] | (1u << (symbol % 8)));
}

// The walks put the symbols they pass behind the exclusion list; an escape
// then takes the first n of them in.
inline void ExcludeNoted(HscModel& s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) Exclude(s, s.exclusionList[s.excludedCount + i]);
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Excluded symbols met by a walk over a later context: how many are left
// to meet, their counts and how many of those are below 3. Branch-free.
struct Exclusions {
  unsigned left;
  unsigned total = 0;
  unsigned low = 0;
  void Meet(unsigned k, unsigned ex) {
    total += k & (0u - ex);
    low += (k < 3) & ex;
    left -= ex;
  }
};

// A later context's participants: the symbols not excluded. One pass over
// the list gives their total, how many are below 3, and their counts before
// a position; it notes them behind the exclusion list on the way.
struct Participants {
  unsigned total = 0;
  unsigned low = 0;
  unsigned below = 0;  // counts of participants before `position`
  unsigned noted = 0;
};

inline Participants CountParticipants(HscModel& s, uint16_t node, unsigned position) {
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  uint8_t* noted = s.exclusionList + s.excludedCount;
  Participants p;
  for (unsigned i = 0; i < length; ++i) {
    const unsigned sym = symbols[i], k = counts[i];
    const unsigned in = s.excluded[sym] ^ 1u;
    const unsigned part = k & (0u - in);
    noted[p.noted] = static_cast<uint8_t>(sym);
    p.noted += in;
    p.total += part;
    p.low += (k < 3) & in;
    p.below += part & (0u - static_cast<unsigned>(i < position));
  }
  return p;
}

// A long list with few exclusions: each excluded symbol is looked up in
// it instead of every entry being tested. Fills x as a full walk would;
// exBelow gets the excluded counts before `position`.
inline bool LookUpExclusions(const HscModel& s, const uint8_t* symbols, const uint16_t* counts, unsigned length, unsigned position,
                             Exclusions& x, unsigned& exBelow) {
  const unsigned excluded = s.excludedCount;
  if (length < 32 || excluded * (12 + length / 8) > 4 * length) return false;
  exBelow = 0;
  for (unsigned j = 0; j < excluded; ++j) {
    const void* hit = std::memchr(symbols, s.exclusionList[j], length);
    if (hit == nullptr) continue;
    const unsigned at = static_cast<unsigned>(static_cast<const uint8_t*>(hit) - symbols);
    const unsigned k = counts[at];
    x.Meet(k, 1);
    exBelow += at < position ? k : 0;
  }
  return true;
}

// Notes the participants of a list and excludes them at once; a symbol is
// in a list once, so flagging it early changes nothing for the rest.
inline void ExcludeParticipants(HscModel& s, const uint8_t* symbols, unsigned length) {
  uint8_t* noted = s.exclusionList + s.excludedCount;
  unsigned n = 0;
  for (unsigned i = 0; i < length; ++i) {
    const uint8_t sym = symbols[i];
    noted[n] = sym;
    n += s.excluded[sym] ^ 1u;
    Exclude(s, sym);
  }
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Position of a byte among the values not excluded.
unsigned AllowedBelow(const HscModel& s, unsigned symbol) {
  unsigned below = symbol;
  for (uint16_t i = 0; i < s.excludedCount; ++i)
    if (s.exclusionList[i] < symbol) --below;
  return below;
}

void Rescale(HscModel& s, uint16_t node) {
  ++s.nodes[node].confidence;
  uint16_t* counts = NodeCounts(s, node);
  const unsigned length = NodeLength(s, node);
  unsigned total = 0;
  uint8_t low = 0;
  for (unsigned i = 0; i < length; ++i) {
    uint16_t c = counts[i];
    if (c > 1) c = static_cast<uint16_t>(c >> 1);
    counts[i] = c;
    total += c;
    low = static_cast<uint8_t>(low + (c < 3));
  }
  s.nodes[node].total = static_cast<uint16_t>(total);
  s.nodes[node].lowCount = low;
}

}  // namespace

unsigned EscapeCount(const HscModel& s, uint16_t node, unsigned lowSymbols) {
  const ContextNode& nd = s.nodes[node];
  return EscapeOf(nd.total, nd.distinctMinusOne + 1u, lowSymbols, s.onceSeenEscape[nd.order]);
}


namespace {

// An escape from the first context excludes every symbol of the node:
// nothing is excluded yet.
void EscapeFirstContext(HscModel& s, uint16_t node, uint16_t total) {
  std::memcpy(s.exclusionList + s.excludedCount, NodeSymbols(s, node), NodeLength(s, node));
  ExcludeNoted(s, NodeLength(s, node));
  s.hitRun = 0;
  RecordEscape(s, node, total);
}

// With countNow the found symbol is counted at once; else it is recorded
// for UpdateContexts.
template <bool countNow>
bool EncodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const FirstContextScale f = ScaleFirstContext(s, s.hitRun, nd, length);
  const unsigned position = EncodeFoundInFirstContext(*s.coder, s.symbols, s.counts, nd.first, length, f, symbol);
  if (position < length) {
    if constexpr (countNow) {
      CountFoundAlone(s, s.hitRun, node, s.nodes[node], length, f.total, s.counts[nd.first + position]);
    } else {
      RecordFound(s, node, position, f.total);
    }
    return true;
  }
  EncodeByReciprocal(*s.coder, f.scaled, f.coded, ReciprocalOf(f.coded));
  EscapeFirstContext(s, node, f.total);
  return false;
}

}  // namespace

bool CodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInFirstContext<false>(s, node, symbol); }
bool CodeInFirstContextCounting(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInFirstContext<true>(s, node, symbol); }

namespace {

// The decoding searches compare the code's offset with each symbol's upper
// bound instead of dividing for a target first; the later contexts' bounds
// they pass are those the narrowing needs, the first context's compare
// products instead (first_context.h).
template <bool countNow>
unsigned DecodeInFirstContext(HscModel& s, uint16_t node) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const FirstContextScale f = ScaleFirstContext(s, s.hitRun, nd, length);
  ArithmeticDecoder& d = s.decoder;
  const unsigned position = DecodeFoundInFirstContext(d, s.counts, nd.first, length, f);
  if (position < length) {
    if constexpr (countNow) {
      CountFoundAlone(s, s.hitRun, node, s.nodes[node], length, f.total, s.counts[nd.first + position]);
    } else {
      RecordFound(s, node, position, f.total);
    }
    return NodeSymbols(s, node)[position];
  }
  const Reciprocal r = ReciprocalOf(f.coded);
  decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(f.scaled, decoder_detail::BoundScale(d, r), r), d.range);
  EscapeFirstContext(s, node, f.total);
  return kEscape;
}

}  // namespace

unsigned CodeInFirstContext(HscModel& s, uint16_t node) { return DecodeInFirstContext<false>(s, node); }
unsigned CodeInFirstContextCounting(HscModel& s, uint16_t node) { return DecodeInFirstContext<true>(s, node); }

namespace {


// With kWide the participants are summed 32 at a time (participants.h).
template <bool kWide>
bool EncodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  // The symbol itself is never excluded: a longer context would have held it.
  if constexpr (kWide) {
    const unsigned position = ListPosition(s.symbols, nd.first, length, symbol);
    const ParticipantSums p = SumParticipantsWide(symbols, counts, length, position, s.excludedBits);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low & 0xFF);
    if (position == length) {
      Encode(*s.coder, p.total, codedTotal, codedTotal);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return false;
    }
    Encode(*s.coder, p.below, p.below + counts[position], codedTotal);
    RecordFound(s, node, position, nd.total);
    return true;
  }
  const unsigned position = PositionOf(symbols, length, symbol);
  Exclusions x{s.excludedCount};
  unsigned exBelow = 0;
  if (LookUpExclusions(s, symbols, counts, length, position, x, exBelow)) {
    const unsigned total = nd.total - x.total;
    const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
    if (position == length) {
      Encode(*s.coder, total, codedTotal, codedTotal);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return false;
    }
    const unsigned below = SumOf(counts, position) - exBelow;
    Encode(*s.coder, below, below + counts[position], codedTotal);
    RecordFound(s, node, position, nd.total);
    return true;
  }
  if (position == length) {
    const Participants p = CountParticipants(s, node, length);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low);
    Encode(*s.coder, p.total, codedTotal, codedTotal);
    ExcludeNoted(s, p.noted);
    RecordEscape(s, node, nd.total);
    return false;
  }
  // The participants' total is the node's less the excluded counts, so the
  // walk may stop once it is past the symbol and has met every excluded
  // symbol: none can follow. When the node lacks some excluded symbol it
  // runs to the end and the sums come out the same.
  unsigned i = 0;
  for (; i < position; ++i) x.Meet(counts[i], s.excluded[symbols[i]]);
  const unsigned below = SumOf(counts, position) - x.total;
  for (++i; x.left > 0 && i < length; ++i) x.Meet(counts[i], s.excluded[symbols[i]]);
  const unsigned codedTotal = nd.total - x.total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
  Encode(*s.coder, below, below + counts[position], codedTotal);
  RecordFound(s, node, position, nd.total);
  return true;
}



// One step of a later context's decoding search: cum is the count up to and
// including the next participant. True, with the decoder narrowed to
// [bottom, its bound), when the code lies below that bound; else bottom
// moves up to the bound.
[[VARK_HOT_INLINE]] inline bool LandsBelow(ArithmeticDecoder& d, uint32_t offset, unsigned cum, uint64_t scale,
                                              Reciprocal r, uint32_t& bottom) {
  const uint32_t top = decoder_detail::BoundOf(cum, scale, r);
  if (offset < top) {
    decoder_detail::NarrowToBounds(d, bottom, top);
    return true;
  }
  bottom = top;
  return false;
}

template <bool kWide>
unsigned DecodeInLaterContext(HscModel& s, uint16_t node) {
  const ContextNode& nd = s.nodes[node];
  const unsigned length = NodeLength(s, node);
  const uint8_t* symbols = NodeSymbols(s, node);
  const uint16_t* counts = NodeCounts(s, node);
  uint8_t* noted = s.exclusionList + s.excludedCount;
  ArithmeticDecoder& d = s.decoder;
  const uint32_t offset = OffsetOf(d);
  if constexpr (kWide) {
    // The participants' total first, for the coded total; then the one
    // below whose bound the code lies, by the target it gives.
    const ParticipantSums p = SumParticipantsWide(symbols, counts, length, length, s.excludedBits);
    const unsigned codedTotal = p.total + EscapeCount(s, node, p.low & 0xFF);
    const ParticipantFound f = FindParticipantWide(symbols, counts, length, DecodeTarget(d, codedTotal), s.excludedBits);
    const Reciprocal r = ReciprocalOf(codedTotal);
    const uint64_t scale = decoder_detail::BoundScale(d, r);
    if (f.position == length) {
      decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(p.total, scale, r), d.range);
      ExcludeParticipants(s, symbols, length);
      RecordEscape(s, node, nd.total);
      return kEscape;
    }
    decoder_detail::NarrowToBounds(d, decoder_detail::BoundOf(f.below, scale, r), decoder_detail::BoundOf(f.upTo, scale, r));
    RecordFound(s, node, f.position, nd.total);
    return symbols[f.position];
  }
  Exclusions x{s.excludedCount};
  if (unsigned exBelow = 0; LookUpExclusions(s, symbols, counts, length, length, x, exBelow)) {
    const unsigned total = nd.total - x.total;
    const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
    const Reciprocal r = ReciprocalOf(codedTotal);
    const uint64_t scale = decoder_detail::BoundScale(d, r);
    unsigned cum = 0;
    uint32_t bottom = 0;
    for (unsigned i = 0; i < length; ++i) {
      if (s.excluded[symbols[i]]) continue;
      cum += counts[i];
      if (LandsBelow(d, offset, cum, scale, r, bottom)) {
        RecordFound(s, node, i, nd.total);
        return symbols[i];
      }
    }
    decoder_detail::NarrowToBounds(d, bottom, d.range);
    ExcludeParticipants(s, symbols, length);
    RecordEscape(s, node, nd.total);
    return kEscape;
  }
  // Up to the last excluded symbol, noting the participants met; beyond
  // it every symbol takes part, so the total is known from the node's.
  uint8_t at[256 + 1];  // written before the exclusion test, like noted
  unsigned n = 0, i = 0;
  for (; x.left > 0 && i < length; ++i) {
    const unsigned sym = symbols[i], ex = s.excluded[sym];
    noted[n] = static_cast<uint8_t>(sym);
    at[n] = static_cast<uint8_t>(i);
    n += ex ^ 1u;
    x.Meet(counts[i], ex);
  }
  const unsigned walked = i;
  const unsigned total = nd.total - x.total;
  const unsigned codedTotal = total + EscapeCount(s, node, (nd.lowCount - x.low) & 0xFF);
  const Reciprocal r = ReciprocalOf(codedTotal);
  const uint64_t scale = decoder_detail::BoundScale(d, r);
  unsigned cum = 0;
  uint32_t bottom = 0;
  for (unsigned j = 0; j < n; ++j) {
    cum += counts[at[j]];
    if (LandsBelow(d, offset, cum, scale, r, bottom)) {
      RecordFound(s, node, at[j], nd.total);
      return symbols[at[j]];
    }
  }
  for (i = walked; i < length; ++i) {
    cum += counts[i];
    if (LandsBelow(d, offset, cum, scale, r, bottom)) {
      RecordFound(s, node, i, nd.total);
      return symbols[i];
    }
    noted[n++] = symbols[i];
  }
  decoder_detail::NarrowToBounds(d, bottom, d.range);
  ExcludeNoted(s, n);
  RecordEscape(s, node, nd.total);
  return kEscape;
}

}  // namespace

bool CodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInLaterContext<false>(s, node, symbol); }
unsigned CodeInLaterContext(HscModel& s, uint16_t node) { return DecodeInLaterContext<false>(s, node); }
bool CodeInLaterContextWide(HscModel& s, uint16_t node, unsigned symbol) { return EncodeInLaterContext<true>(s, node, symbol); }
unsigned CodeInLaterContextWide(HscModel& s, uint16_t node) { return DecodeInLaterContext<true>(s, node); }

void CodeOrderMinusOne(HscModel& s, unsigned symbol) {
  unsigned total = 257u - s.excludedCount;
  unsigned low = symbol == kEndSymbol ? total - 1 : AllowedBelow(s, symbol);
  Encode(*s.coder, low, low + 1, total);
}

unsigned CodeOrderMinusOne(HscModel& s) {
  unsigned total = 257u - s.excludedCount;
  unsigned target = DecodeTarget(s.decoder, total);
  DecodeRemove(s.decoder, target, target + 1, total);
  if (target == total - 1) return kEndSymbol;
  unsigned seen = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (s.excluded[v]) continue;
    if (seen == target) return v;
    ++seen;
  }
  return kEndSymbol;  // not reached: target < the number of allowed values
}

void RescaleDue(HscModel& s, uint16_t node) {
  if (s.nodes[node].total >= kRescaleTotal) {
    ++s.events.rescalesByTotal;
  } else {
    ++s.events.rescalesByConfidence;
  }
  Rescale(s, node);
}

namespace {

// The common case, a byte found in its first context: one count, no new
// symbol, so no call that could need the registers saved; false when the
// node is due for a rescale.
inline bool UpdateFoundAlone(HscModel& s) {
  if (s.pendingCount != 1 || s.pendingUpdates[0].position == kNone) return false;
  ContextNode& nd = s.nodes[s.pendingUpdates[0].node];
  const unsigned c = ++s.counts[nd.first + s.pendingUpdates[0].position];
  return !CountInNode(nd, c, static_cast<uint16_t>(nd.total + 1), nd.distinctMinusOne + 1u);
}

}  // namespace

// The general walk, or the rescale the common case left to it.
void UpdateVisitedContexts(HscModel& s, uint8_t symbol) {
  if (s.pendingCount == 1 && s.pendingUpdates[0].position != kNone) {
    RescaleDue(s, s.pendingUpdates[0].node);
    return;
  }
  for (int i = s.pendingCount - 1; i >= 0; --i) {
    s.updatingEntry = static_cast<int8_t>(i);
    const uint16_t node = s.pendingUpdates[i].node;
    const uint16_t position = s.pendingUpdates[i].position;
    unsigned c = 1;
    if (position == kNone) {
      AppendSymbol(s, node, symbol);
    } else {
      c = ++NodeCounts(s, node)[position];
    }
    ContextNode& nd = s.nodes[node];
    if (CountInNode(nd, c, static_cast<uint16_t>(nd.total + 1), nd.distinctMinusOne + 1u)) RescaleDue(s, node);
  }
  s.updatingEntry = -1;
}

void UpdateContexts(HscModel& s, uint8_t symbol) {
  if (!UpdateFoundAlone(s)) UpdateVisitedContexts(s, symbol);
}

