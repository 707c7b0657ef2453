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
  s.pendingUpdates[s.pendingCount++] = {node, slot};
  if (s.hitRun < kHitRunMax) ++s.hitRun;
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once > 0) --once;
}

inline void RecordEscape(uint16_t node, uint16_t total) {
  HscModel& s = hscModel;
  s.pendingUpdates[s.pendingCount++] = {node, kNone};
  uint8_t& once = s.onceSeenEscape[s.nodes[node].order];
  if (total == 1 && once < kOnceSeenMax) ++once;
}

inline void Exclude(uint8_t symbol) {
  HscModel& s = hscModel;
  s.excluded[symbol] = 1;
  s.exclusionList[s.excludedCount++] = symbol;
}

void ExcludeAll(uint16_t node) {
  for (uint16_t slot = node; slot != kNone; slot = hscModel.slots[slot].next) Exclude(hscModel.slots[slot].symbol);
}

// The symbols of a later context that are not excluded, with their sums.
struct Participants {
  uint16_t slots[256];
  unsigned count = 0;
  unsigned total = 0;
  unsigned low = 0;
};

void Gather(uint16_t node, Participants& p) {
  const HscModel& s = hscModel;
  for (uint16_t slot = node; slot != kNone; slot = s.slots[slot].next) {
    if (s.excluded[s.slots[slot].symbol]) continue;
    p.slots[p.count++] = slot;
    p.total += s.slots[slot].count;
    if (s.slots[slot].count < 3) ++p.low;
  }
}

void EscapeLater(uint16_t node, const Participants& p) {
  for (unsigned i = 0; i < p.count; ++i) Exclude(hscModel.slots[p.slots[i]].symbol);
  RecordEscape(node, hscModel.nodes[node].total);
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
  uint16_t t = s.nodes[node].total;
  unsigned sh = FirstContextShift(t);
  unsigned e = EscapeCount(node, s.nodes[node].lowCount);
  unsigned scaled = unsigned{t} << sh;
  unsigned codedTotal = scaled + e;
  unsigned cum = 0;
  for (uint16_t slot = node; slot != kNone; slot = s.slots[slot].next) {
    unsigned c = s.slots[slot].count;
    if (s.slots[slot].symbol == symbol) {
      Encode(cum << sh, (cum + c) << sh, codedTotal);
      RecordFound(node, slot, t);
      return true;
    }
    cum += c;
  }
  Encode(scaled, codedTotal, codedTotal);
  ExcludeAll(node);
  s.hitRun = 0;
  RecordEscape(node, t);
  return false;
}

unsigned CodeInFirstContext(uint16_t node) {
  HscModel& s = hscModel;
  uint16_t t = s.nodes[node].total;
  unsigned sh = FirstContextShift(t);
  unsigned e = EscapeCount(node, s.nodes[node].lowCount);
  unsigned scaled = unsigned{t} << sh;
  unsigned codedTotal = scaled + e;
  unsigned target = DecodeTarget(codedTotal) >> sh;
  if (target < t) {
    unsigned cum = 0;
    for (uint16_t slot = node;; slot = s.slots[slot].next) {
      unsigned c = s.slots[slot].count;
      if (cum + c > target) {
        DecodeRemove(cum << sh, (cum + c) << sh, codedTotal);
        RecordFound(node, slot, t);
        return s.slots[slot].symbol;
      }
      cum += c;
    }
  }
  DecodeRemove(scaled, codedTotal, codedTotal);
  ExcludeAll(node);
  s.hitRun = 0;
  RecordEscape(node, t);
  return kEscape;
}

bool CodeInLaterContext(uint16_t node, unsigned symbol) {
  HscModel& s = hscModel;
  Participants p;
  Gather(node, p);
  unsigned codedTotal = p.total + EscapeCount(node, p.low);
  unsigned cum = 0;
  for (unsigned i = 0; i < p.count; ++i) {
    uint16_t slot = p.slots[i];
    unsigned c = s.slots[slot].count;
    if (s.slots[slot].symbol == symbol) {
      Encode(cum, cum + c, codedTotal);
      RecordFound(node, slot, s.nodes[node].total);
      return true;
    }
    cum += c;
  }
  Encode(p.total, codedTotal, codedTotal);
  EscapeLater(node, p);
  return false;
}

unsigned CodeInLaterContext(uint16_t node) {
  HscModel& s = hscModel;
  Participants p;
  Gather(node, p);
  unsigned codedTotal = p.total + EscapeCount(node, p.low);
  unsigned target = DecodeTarget(codedTotal);
  unsigned cum = 0;
  for (unsigned i = 0; i < p.count; ++i) {
    uint16_t slot = p.slots[i];
    unsigned c = s.slots[slot].count;
    if (cum + c > target) {
      DecodeRemove(cum, cum + c, codedTotal);
      RecordFound(node, slot, s.nodes[node].total);
      return s.slots[slot].symbol;
    }
    cum += c;
  }
  DecodeRemove(p.total, codedTotal, codedTotal);
  EscapeLater(node, p);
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
      AppendSymbol(node, symbol);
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
