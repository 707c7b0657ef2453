#include "hsc/symbol_coding.h"

#include "coding/arithmetic_coder.h"

namespace {

constexpr uint8_t kHitRunMax = 10;
constexpr uint8_t kOnceSeenMax = 32;
constexpr uint16_t kRescaleTotal = 8000;

// Counts are scaled against an unscaled escape once predictions keep
// hitting; sharper still for young contexts after a long run.
inline unsigned FirstContextShift(const HscModel& s, uint16_t total) {
  if (s.hitRun < 5) return 0;
  return s.hitRun == kHitRunMax && total <= 4 ? 2 : 1;
}

inline void RecordFound(HscModel& s, uint16_t node, uint16_t slot, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, slot, kNone};
  if (s.hitRun < kHitRunMax) ++s.hitRun;
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once > 0) --once;
}

inline void RecordEscape(HscModel& s, uint16_t node, uint16_t last, uint16_t total) {
  s.pendingUpdates[s.pendingCount++] = {node, kNone, last};
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once < kOnceSeenMax) ++once;
}

// The walks put the symbols they pass behind the exclusion list; an escape
// then takes the first n of them in.
inline void ExcludeNoted(HscModel& s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) s.excluded[s.exclusionList[s.excludedCount + i]] = 1;
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Notes every symbol of the node; returns the last slot.
uint16_t NoteAll(HscModel& s, uint16_t node, unsigned& n) {
  uint8_t* noted = s.exclusionList + s.excludedCount;
  uint16_t slot = node;
  for (;;) {
    noted[n++] = s.slots[slot].symbol;
    uint16_t next = s.slots[slot].next;
    if (next == kNone) return slot;
    slot = next;
  }
}

// A later context's participants are its symbols not excluded. Their total
// is the node's total less the counts of the excluded symbols it holds, and
// their count of symbols below 3 likewise, so a walk may stop as soon as it
// has passed the symbol (or the decoding target) and every excluded symbol:
// none can follow. When the node lacks some excluded symbol, the walk runs
// to the end and the sums come out the same.
struct LaterWalk {
  unsigned exLeft;      // excluded symbols not met yet
  unsigned exTotal = 0;  // counts of those met
  unsigned exLow = 0;    // those met with a count below 3
  unsigned n = 0;        // participants noted

  // Counts a slot of count k met by the walk; ex is 1 when it is excluded.
  // Branch-free: the walk's outcome does not depend on guessing.
  void Meet(unsigned k, unsigned ex) {
    exTotal += k & (0u - ex);
    exLow += (k < 3) & ex;
    exLeft -= ex;
  }
};

inline unsigned LaterTotal(const ContextNode& nd, const LaterWalk& w) { return nd.total - w.exTotal; }
inline unsigned LaterLow(const ContextNode& nd, const LaterWalk& w) {
  // Only a node of 256 values can have wrapped lowCount, and EscapeCount
  // never consults it for such a node.
  return (nd.lowCount - w.exLow) & 0xFF;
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
  uint16_t total = 0;
  uint8_t low = 0;
  for (uint16_t slot = node; slot != kNone; slot = s.slots[slot].next) {
    uint16_t c = s.slots[slot].count;
    if (c > 1) c = static_cast<uint16_t>(c >> 1);
    s.slots[slot].count = c;
    total = static_cast<uint16_t>(total + c);
    if (c < 3) ++low;
  }
  s.nodes[node].total = total;
  s.nodes[node].lowCount = low;
}

}  // namespace

unsigned EscapeCount(const HscModel& s, uint16_t node, unsigned lowSymbols) {
  unsigned total = s.nodes[node].total;
  if (total == 1) return s.onceSeenEscape[s.nodes[node].order] >= 16 ? 2 : 1;
  unsigned d = s.nodes[node].distinctMinusOne;
  if (d == 255) return 1;
  unsigned atLeastOne = lowSymbols > 0 ? lowSymbols : 1;
  if (d == 0) return atLeastOne;
  unsigned n = d + 1;
  if (2 * n < total) return atLeastOne;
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

inline FirstContextScale ScaleFirstContext(const HscModel& s, uint16_t node) {
  const ContextNode& nd = s.nodes[node];
  const unsigned shift = FirstContextShift(s, nd.total);
  const unsigned scaled = unsigned{nd.total} << shift;
  return {nd.total, shift, scaled, scaled + EscapeCount(s, node, nd.lowCount)};
}

bool CodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol) {
  const auto [t, sh, scaled, codedTotal] = ScaleFirstContext(s, node);
  // Nothing is excluded yet: the walk notes every symbol it passes, which
  // on an escape are all of them.
  const SymbolSlot* slots = s.slots;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  unsigned cum = 0, n = 0;
  uint16_t slot = node;
  for (;;) {
    const SymbolSlot& r = slots[slot];
    const uint16_t next = r.next;
    const unsigned c = r.count, sym = r.symbol;
    if (sym == symbol) {
      Encode(*s.coder, cum << sh, (cum + c) << sh, codedTotal);
      RecordFound(s, node, slot, t);
      return true;
    }
    noted[n++] = static_cast<uint8_t>(sym);
    cum += c;
    if (next == kNone) break;
    slot = next;
  }
  Encode(*s.coder, scaled, codedTotal, codedTotal);
  ExcludeNoted(s, n);
  s.hitRun = 0;
  RecordEscape(s, node, slot, t);
  return false;
}

unsigned CodeInFirstContext(HscModel& s, uint16_t node) {
  const auto [t, sh, scaled, codedTotal] = ScaleFirstContext(s, node);
  unsigned target = DecodeTarget(*s.coder, codedTotal) >> sh;
  if (target < t) {
    unsigned cum = 0;
    for (uint16_t slot = node;; slot = s.slots[slot].next) {
      const SymbolSlot& r = s.slots[slot];
      unsigned c = r.count;
      if (cum + c > target) {
        DecodeRemove(*s.coder, cum << sh, (cum + c) << sh, codedTotal);
        RecordFound(s, node, slot, t);
        return r.symbol;
      }
      cum += c;
    }
  }
  DecodeRemove(*s.coder, scaled, codedTotal, codedTotal);
  unsigned n = 0;
  uint16_t last = NoteAll(s, node, n);
  ExcludeNoted(s, n);
  s.hitRun = 0;
  RecordEscape(s, node, last, t);
  return kEscape;
}

bool CodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol) {
  const SymbolSlot* slots = s.slots;
  const uint8_t* excluded = s.excluded;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  LaterWalk w{s.excludedCount};
  // Up to the symbol: the participants before it, and the excluded ones
  // met. The symbol itself is never excluded: a longer context would have
  // held it.
  unsigned below = 0;
  uint16_t slot = node, last = node;
  bool found = false;
  while (slot != kNone) {
    const SymbolSlot& r = slots[slot];
    const uint16_t next = r.next;
    const unsigned k = r.count, sym = r.symbol;
    if (sym == symbol) {
      found = true;
      break;
    }
    const unsigned ex = excluded[sym];
    noted[w.n] = static_cast<uint8_t>(sym);
    w.n += ex ^ 1u;
    below += k & (ex - 1u);
    w.Meet(k, ex);
    last = slot;
    slot = next;
  }
  const ContextNode& nd = s.nodes[node];
  if (!found) {
    unsigned codedTotal = below + EscapeCount(s, node, LaterLow(nd, w));
    Encode(*s.coder, below, codedTotal, codedTotal);
    ExcludeNoted(s, w.n);
    RecordEscape(s, node, last, nd.total);
    return false;
  }
  const uint16_t foundSlot = slot;
  const unsigned c = slots[slot].count;
  for (slot = slots[slot].next; w.exLeft > 0 && slot != kNone; slot = slots[slot].next) {
    const SymbolSlot& r = slots[slot];
    const unsigned k = r.count, ex = excluded[r.symbol];
    w.Meet(k, ex);
  }
  unsigned codedTotal = LaterTotal(nd, w) + EscapeCount(s, node, LaterLow(nd, w));
  Encode(*s.coder, below, below + c, codedTotal);
  RecordFound(s, node, foundSlot, nd.total);
  return true;
}

unsigned CodeInLaterContext(HscModel& s, uint16_t node) {
  const SymbolSlot* slots = s.slots;
  const uint8_t* excluded = s.excluded;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  LaterWalk w{s.excludedCount};
  // Up to the last excluded symbol, keeping the participants met.
  uint16_t inSlot[256 + 1];  // written before the exclusion test, like noted
  uint16_t inCount[256 + 1];
  unsigned sum = 0;
  uint16_t slot = node, last = node;
  while (w.exLeft > 0 && slot != kNone) {
    const SymbolSlot& r = slots[slot];
    const unsigned k = r.count, sym = r.symbol, ex = excluded[sym];
    inSlot[w.n] = slot;
    inCount[w.n] = static_cast<uint16_t>(k);
    noted[w.n] = static_cast<uint8_t>(sym);
    w.n += ex ^ 1u;
    sum += k & (ex - 1u);
    w.Meet(k, ex);
    last = slot;
    slot = r.next;
  }
  const ContextNode& nd = s.nodes[node];
  const unsigned total = LaterTotal(nd, w);
  const unsigned codedTotal = total + EscapeCount(s, node, LaterLow(nd, w));
  const unsigned target = DecodeTarget(*s.coder, codedTotal);
  if (target < sum) {
    unsigned cum = 0;
    for (unsigned i = 0;; ++i) {
      const unsigned c = inCount[i];
      if (cum + c > target) {
        DecodeRemove(*s.coder, cum, cum + c, codedTotal);
        RecordFound(s, node, inSlot[i], nd.total);
        return slots[inSlot[i]].symbol;
      }
      cum += c;
    }
  }
  // Beyond the last excluded symbol every slot takes part.
  unsigned cum = sum;
  for (; slot != kNone; slot = slots[slot].next) {
    const SymbolSlot& r = slots[slot];
    const unsigned c = r.count;
    if (cum + c > target) {
      DecodeRemove(*s.coder, cum, cum + c, codedTotal);
      RecordFound(s, node, slot, nd.total);
      return r.symbol;
    }
    noted[w.n++] = r.symbol;
    cum += c;
    last = slot;
  }
  DecodeRemove(*s.coder, total, codedTotal, codedTotal);
  ExcludeNoted(s, w.n);
  RecordEscape(s, node, last, nd.total);
  return kEscape;
}

void CodeOrderMinusOne(HscModel& s, unsigned symbol) {
  unsigned total = 257u - s.excludedCount;
  unsigned low = symbol == kEndSymbol ? total - 1 : AllowedBelow(s, symbol);
  Encode(*s.coder, low, low + 1, total);
}

unsigned CodeOrderMinusOne(HscModel& s) {
  unsigned total = 257u - s.excludedCount;
  unsigned target = DecodeTarget(*s.coder, total);
  DecodeRemove(*s.coder, target, target + 1, total);
  if (target == total - 1) return kEndSymbol;
  unsigned seen = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (s.excluded[v]) continue;
    if (seen == target) return v;
    ++seen;
  }
  return kEndSymbol;  // not reached: target < the number of allowed values
}

void UpdateContexts(HscModel& s, uint8_t symbol) {
  for (int i = s.pendingCount - 1; i >= 0; --i) {
    s.updatingEntry = static_cast<int8_t>(i);
    uint16_t node = s.pendingUpdates[i].node;
    uint16_t slot = s.pendingUpdates[i].slot;
    unsigned c;
    if (slot == kNone) {
      AppendSymbolAfter(s, node, s.pendingUpdates[i].last, symbol);
      c = 1;
    } else {
      c = ++s.slots[slot].count;
      if (c == 3) --s.nodes[node].lowCount;
    }
    uint16_t total = ++s.nodes[node].total;
    unsigned n = s.nodes[node].distinctMinusOne + 1u;
    if (2 * c < total / n) {
      --s.nodes[node].confidence;
    } else if (s.nodes[node].confidence < 4) {
      ++s.nodes[node].confidence;
    }
    if (total >= kRescaleTotal) {
      ++s.events.rescalesByTotal;
      Rescale(s, node);
    } else if (s.nodes[node].confidence == 0) {
      ++s.events.rescalesByConfidence;
      Rescale(s, node);
    }
  }
  s.updatingEntry = -1;
}
