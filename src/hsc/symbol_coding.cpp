#include "hsc/symbol_coding.h"

#include "coding/arithmetic_coder.h"

namespace {

constexpr uint8_t kHitRunMax = 10;
constexpr uint8_t kOnceSeenMax = 32;
constexpr uint16_t kRescaleTotal = 8000;

// Counts are scaled against an unscaled escape once predictions keep
// hitting; sharper still for young contexts after a long run.
inline unsigned FirstContextShift(uint16_t total) {
  if (hscModel.hitRun < 5) return 0;
  return hscModel.hitRun == kHitRunMax && total <= 4 ? 2 : 1;
}

inline void RecordFound(uint16_t node, uint16_t slot, uint16_t total) {
  HscModel& s = hscModel;
  s.pendingUpdates[s.pendingCount++] = {node, slot, kNone};
  if (s.hitRun < kHitRunMax) ++s.hitRun;
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once > 0) --once;
}

inline void RecordEscape(uint16_t node, uint16_t last, uint16_t total) {
  HscModel& s = hscModel;
  s.pendingUpdates[s.pendingCount++] = {node, kNone, last};
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once < kOnceSeenMax) ++once;
}

// The walks put the symbols they pass behind the exclusion list; an escape
// then takes the first n of them in.
inline void ExcludeNoted(unsigned n) {
  HscModel& s = hscModel;
  for (unsigned i = 0; i < n; ++i) s.excluded[s.exclusionList[s.excludedCount + i]] = 1;
  s.excludedCount = static_cast<uint16_t>(s.excludedCount + n);
}

// Notes every symbol of the node; returns the last slot.
uint16_t NoteAll(uint16_t node, unsigned& n) {
  HscModel& s = hscModel;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  uint16_t slot = node;
  for (;;) {
    noted[n++] = s.slots[slot].symbol;
    uint16_t next = s.slots[slot].next;
    if (next == kNone) return slot;
    slot = next;
  }
}

// The symbols of a later context that are not excluded, in list order, with
// their sums; their symbols are noted.
struct Participants {
  uint16_t slots[256];
  uint16_t counts[256];
  unsigned count = 0;
  unsigned total = 0;
  unsigned low = 0;
  uint16_t last = kNone;
};

// The walks below read each slot into locals before noting anything, and
// count the participants without branching on the exclusions.
void Gather(uint16_t node, Participants& p) {
  HscModel& s = hscModel;
  const SymbolSlot* slots = s.slots;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  unsigned n = 0, total = 0, low = 0;
  uint16_t slot = node;
  for (;;) {
    const SymbolSlot& r = slots[slot];
    const uint16_t next = r.next;
    const unsigned k = r.count, symbol = r.symbol;
    const unsigned in = s.excluded[symbol] ^ 1u;
    p.slots[n] = slot;
    p.counts[n] = static_cast<uint16_t>(k);
    noted[n] = static_cast<uint8_t>(symbol);
    n += in;
    total += k & (0u - in);
    low += (k < 3) & in;
    if (next == kNone) break;
    slot = next;
  }
  p.count = n;
  p.total = total;
  p.low = low;
  p.last = slot;
}

// Position of a byte among the values not excluded.
unsigned AllowedBelow(unsigned symbol) {
  const HscModel& s = hscModel;
  unsigned below = symbol;
  for (uint16_t i = 0; i < s.excludedCount; ++i)
    if (s.exclusionList[i] < symbol) --below;
  return below;
}

void Rescale(uint16_t node) {
  HscModel& s = hscModel;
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

// A context holding all 256 values holds every excluded symbol too, so the
// participants' total is its total less the excluded counts, and a walk can
// stop once it has passed the symbol and every excluded one. Such a context
// never escapes but at the end of a member, which takes the general path.
bool EncodeInFullContext(uint16_t node, unsigned symbol) {
  HscModel& s = hscModel;
  const SymbolSlot* slots = s.slots;
  unsigned exLeft = s.excludedCount, before = 0, below = 0, c = 0;
  uint16_t slot = node, found = kNone;
  while (slot != kNone) {
    const SymbolSlot& r = slots[slot];
    const uint16_t next = r.next;
    const unsigned k = r.count, sym = r.symbol;
    if (sym == symbol) {
      found = slot;
      c = k;
      slot = next;
      break;
    }
    const unsigned ex = s.excluded[sym];
    before += k;
    below += k & (ex - 1u);
    exLeft -= ex;
    slot = next;
  }
  unsigned exSum = before - below;
  while (exLeft > 0 && slot != kNone) {
    const SymbolSlot& r = slots[slot];
    const unsigned ex = s.excluded[r.symbol];
    exSum += r.count & (0u - ex);
    exLeft -= ex;
    slot = r.next;
  }
  const uint16_t nodeTotal = s.nodes[node].total;
  unsigned codedTotal = nodeTotal - exSum + EscapeCount(node, 0);
  Encode(below, below + c, codedTotal);
  RecordFound(node, found, nodeTotal);
  return true;
}

// The decoding twin: the walk up to the last excluded symbol gives the total
// and the first participants; a target beyond them continues the walk.
unsigned DecodeInFullContext(uint16_t node, Participants& p) {
  HscModel& s = hscModel;
  const SymbolSlot* slots = s.slots;
  unsigned exLeft = s.excludedCount, n = 0, sum = 0, exSum = 0;
  uint16_t slot = node;
  while (exLeft > 0 && slot != kNone) {
    const SymbolSlot& r = slots[slot];
    const unsigned k = r.count, ex = s.excluded[r.symbol];
    p.slots[n] = slot;
    p.counts[n] = static_cast<uint16_t>(k);
    n += ex ^ 1u;
    sum += k & (ex - 1u);
    exSum += k & (0u - ex);
    exLeft -= ex;
    slot = r.next;
  }
  const uint16_t nodeTotal = s.nodes[node].total;
  const unsigned total = nodeTotal - exSum;
  const unsigned codedTotal = total + EscapeCount(node, 0);
  const unsigned target = DecodeTarget(codedTotal);
  if (target >= total) return kEscape;
  unsigned cum = 0;
  if (target < sum) {
    for (unsigned i = 0;; ++i) {
      const unsigned c = p.counts[i];
      if (cum + c > target) {
        DecodeRemove(cum, cum + c, codedTotal);
        RecordFound(node, p.slots[i], nodeTotal);
        return slots[p.slots[i]].symbol;
      }
      cum += c;
    }
  }
  // Nothing excluded is left: every further slot takes part.
  cum = sum;
  for (; slot != kNone; slot = slots[slot].next) {
    const unsigned c = slots[slot].count;
    if (cum + c > target) {
      DecodeRemove(cum, cum + c, codedTotal);
      RecordFound(node, slot, nodeTotal);
      return slots[slot].symbol;
    }
    cum += c;
  }
  return kEscape;  // not reached: the counts add up to the total
}

}  // namespace

unsigned EscapeCount(uint16_t node, unsigned lowSymbols) {
  const HscModel& s = hscModel;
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

bool CodeInFirstContext(uint16_t node, unsigned symbol) {
  HscModel& s = hscModel;
  const ContextNode& nd = s.nodes[node];
  uint16_t t = nd.total;
  unsigned sh = FirstContextShift(t);
  unsigned e = EscapeCount(node, nd.lowCount);
  unsigned scaled = unsigned{t} << sh;
  unsigned codedTotal = scaled + e;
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
      Encode(cum << sh, (cum + c) << sh, codedTotal);
      RecordFound(node, slot, t);
      return true;
    }
    noted[n++] = static_cast<uint8_t>(sym);
    cum += c;
    if (next == kNone) break;
    slot = next;
  }
  Encode(scaled, codedTotal, codedTotal);
  ExcludeNoted(n);
  s.hitRun = 0;
  RecordEscape(node, slot, t);
  return false;
}

unsigned CodeInFirstContext(uint16_t node) {
  HscModel& s = hscModel;
  const ContextNode& nd = s.nodes[node];
  uint16_t t = nd.total;
  unsigned sh = FirstContextShift(t);
  unsigned e = EscapeCount(node, nd.lowCount);
  unsigned scaled = unsigned{t} << sh;
  unsigned codedTotal = scaled + e;
  unsigned target = DecodeTarget(codedTotal) >> sh;
  if (target < t) {
    unsigned cum = 0;
    for (uint16_t slot = node;; slot = s.slots[slot].next) {
      const SymbolSlot& r = s.slots[slot];
      unsigned c = r.count;
      if (cum + c > target) {
        DecodeRemove(cum << sh, (cum + c) << sh, codedTotal);
        RecordFound(node, slot, t);
        return r.symbol;
      }
      cum += c;
    }
  }
  DecodeRemove(scaled, codedTotal, codedTotal);
  unsigned n = 0;
  uint16_t last = NoteAll(node, n);
  ExcludeNoted(n);
  s.hitRun = 0;
  RecordEscape(node, last, t);
  return kEscape;
}

bool CodeInLaterContext(uint16_t node, unsigned symbol) {
  HscModel& s = hscModel;
  if (s.nodes[node].distinctMinusOne == 255 && symbol < 256) return EncodeInFullContext(node, symbol);
  // One walk: the sums over the participants and the symbol's interval. The
  // symbol itself is never excluded: a longer context would have held it.
  const SymbolSlot* slots = s.slots;
  uint8_t* noted = s.exclusionList + s.excludedCount;
  unsigned n = 0, total = 0, low = 0, below = 0, c = 0;
  uint16_t found = kNone;
  uint16_t slot = node;
  for (;;) {
    const SymbolSlot& r = slots[slot];
    const uint16_t next = r.next;
    const unsigned k = r.count, sym = r.symbol;
    const unsigned in = s.excluded[sym] ^ 1u;
    if (sym == symbol) {
      found = slot;
      below = total;
      c = k;
    }
    noted[n] = static_cast<uint8_t>(sym);
    n += in;
    total += k & (0u - in);
    low += (k < 3) & in;
    if (next == kNone) break;
    slot = next;
  }
  unsigned codedTotal = total + EscapeCount(node, low);
  if (found != kNone) {
    Encode(below, below + c, codedTotal);
    RecordFound(node, found, s.nodes[node].total);
    return true;
  }
  Encode(total, codedTotal, codedTotal);
  ExcludeNoted(n);
  RecordEscape(node, slot, s.nodes[node].total);
  return false;
}

unsigned CodeInLaterContext(uint16_t node) {
  HscModel& s = hscModel;
  Participants p;
  if (s.nodes[node].distinctMinusOne == 255) {
    unsigned symbol = DecodeInFullContext(node, p);
    if (symbol != kEscape) return symbol;
    // The end of the member: the escape's interval, and every participant
    // excluded.
    Gather(node, p);
    DecodeRemove(p.total, p.total + EscapeCount(node, p.low), p.total + EscapeCount(node, p.low));
    ExcludeNoted(p.count);
    RecordEscape(node, p.last, s.nodes[node].total);
    return kEscape;
  }
  Gather(node, p);
  unsigned codedTotal = p.total + EscapeCount(node, p.low);
  unsigned target = DecodeTarget(codedTotal);
  if (target < p.total) {
    unsigned cum = 0;
    for (unsigned i = 0;; ++i) {
      unsigned c = p.counts[i];
      if (cum + c > target) {
        DecodeRemove(cum, cum + c, codedTotal);
        RecordFound(node, p.slots[i], s.nodes[node].total);
        return s.slots[p.slots[i]].symbol;
      }
      cum += c;
    }
  }
  DecodeRemove(p.total, codedTotal, codedTotal);
  ExcludeNoted(p.count);
  RecordEscape(node, p.last, s.nodes[node].total);
  return kEscape;
}

void CodeOrderMinusOne(unsigned symbol) {
  unsigned total = 257u - hscModel.excludedCount;
  unsigned low = symbol == kEndSymbol ? total - 1 : AllowedBelow(symbol);
  Encode(low, low + 1, total);
}

unsigned CodeOrderMinusOne() {
  const HscModel& s = hscModel;
  unsigned total = 257u - s.excludedCount;
  unsigned target = DecodeTarget(total);
  DecodeRemove(target, target + 1, total);
  if (target == total - 1) return kEndSymbol;
  unsigned seen = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (s.excluded[v]) continue;
    if (seen == target) return v;
    ++seen;
  }
  return kEndSymbol;  // not reached: target < the number of allowed values
}

void UpdateContexts(uint8_t symbol) {
  HscModel& s = hscModel;
  for (int i = s.pendingCount - 1; i >= 0; --i) {
    s.updatingEntry = static_cast<int8_t>(i);
    uint16_t node = s.pendingUpdates[i].node;
    uint16_t slot = s.pendingUpdates[i].slot;
    unsigned c;
    if (slot == kNone) {
      AppendSymbolAfter(node, s.pendingUpdates[i].last, symbol);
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
      Rescale(node);
    } else if (s.nodes[node].confidence == 0) {
      ++s.events.rescalesByConfidence;
      Rescale(node);
    }
  }
  s.updatingEntry = -1;
}
