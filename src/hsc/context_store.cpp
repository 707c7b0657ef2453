#include "hsc/context_store.h"

#include "coding/codec_memory.h"

namespace {

static_assert(kHashBuckets * sizeof(uint16_t) <= kWorkAreaSize, "the mixing table lives in the work area");

// Park-Miller minimal standard generator, Schrage's decomposition, seed 10;
// each entry is the low 14 bits of one output.
void BuildMixTable(uint16_t* table) {
  constexpr int32_t kModulus = 2147483647, kMultiplier = 16807, kQ = 127773, kR = 2836;
  int32_t x = 10;
  for (unsigned i = 0; i < kHashBuckets; ++i) {
    int32_t hi = x / kQ, lo = x % kQ;
    x = kMultiplier * lo - kR * hi;
    if (x < 0) x += kModulus;
    if (x == 0) x = 0x7FFFFFFF;
    table[i] = static_cast<uint16_t>(x & kHashMask);
  }
}

// Mask selecting the first k context bytes.
inline uint32_t ContextMask(unsigned k) { return k >= 4 ? 0xFFFFFFFFu : (1u << (8 * k)) - 1; }

// Puts the chain first..last in front of the free pool.
inline void FreeChain(HscModel& s, uint16_t first, uint16_t last) {
  s.slots[last].next = s.freeSlotHead;
  s.freeSlotHead = first;
}

bool PendingUpToCurrent(const HscModel& s, uint16_t node) {
  for (int i = 0; i <= s.updatingEntry; ++i)
    if (s.pendingUpdates[i].node == node) return true;
  return false;
}

// Divides the counts after the victim's own slot by m + 1, dropping those
// equal to m, and rebuilds the node's running counts. The own slot already
// holds its final count.
void ScaleVictim(HscModel& s, uint16_t v, uint16_t m) {
  uint16_t c = s.slots[v].count;
  uint16_t total = c;
  uint8_t low = c < 3 ? 1 : 0;
  uint8_t distinct = 0;
  uint16_t prev = v;
  for (uint16_t slot = s.slots[v].next; slot != kNone;) {
    uint16_t next = s.slots[slot].next;
    if (s.slots[slot].count == m) {
      s.slots[prev].next = next;
      FreeChain(s, slot, slot);
    } else {
      uint16_t scaled = static_cast<uint16_t>(s.slots[slot].count / (m + 1));
      s.slots[slot].count = scaled;
      total = static_cast<uint16_t>(total + scaled);
      if (scaled < 3) ++low;
      ++distinct;
      prev = slot;
    }
    slot = next;
  }
  s.nodes[v].total = total;
  s.nodes[v].lowCount = low;
  s.nodes[v].distinctMinusOne = distinct;
}

}  // namespace

void InitModel(HscModel& s, CodecJob& job) {
  // The tables add up to the method's 21,036 paragraphs.
  s.coder = &job.coder;
  s.hashHeads = AllocateArray<uint16_t>(job.memory, kHashBuckets);
  s.nodes = AllocateArray<ContextNode>(job.memory, kNodeCount);
  s.lruNext = AllocateArray<uint16_t>(job.memory, kNodeCount);
  s.slots = AllocateArray<SymbolSlot>(job.memory, kSlotCount);
  s.mixTable = reinterpret_cast<uint16_t*>(job.streams.workArea);
  BuildMixTable(s.mixTable);

  for (uint16_t i = 0; i < kHashBuckets; ++i) s.hashHeads[i] = kNone;
  for (uint16_t n = 0; n < kNodeCount; ++n) {
    s.nodes[n].order = kUnusedOrder;
    s.nodes[n].distinctMinusOne = 0xFF;
    s.nodes[n].contextBytes = 0;
    s.nodes[n].total = 0;
    s.nodes[n].lowCount = 0;
    s.nodes[n].confidence = 0;
    s.nodes[n].hashNext = kNone;
    s.lruNext[n] = static_cast<uint16_t>(n + 1);
    s.lruPrev[n] = static_cast<uint16_t>(n - 1);
    s.slots[n].next = kNone;
    s.slots[n].count = 0;
    s.slots[n].symbol = 0;
  }
  s.lruNext[kNodeCount - 1] = kNone;
  s.lruPrev[0] = kNone;
  for (uint16_t i = kNodeCount; i < kSlotCount; ++i) {
    s.slots[i].next = static_cast<uint16_t>(i + 1);
    s.slots[i].count = 0;
    s.slots[i].symbol = 0;
  }
  s.slots[kSlotCount - 1].next = kNone;

  s.history = 0;
  s.maxOrder = kTopOrder;
  s.order4Budget = kOrder4Budget;
  s.lruHead = 0;
  s.lruTail = kNodeCount - 1;
  s.freeSlotHead = kNodeCount;
  s.lastVictim = 0;
  s.searchOrder = 0;
  for (auto& h : s.orderHash) h = 0;
  for (auto& n : s.liveNodes) n = 0;

  for (auto& f : s.excluded) f = 0;
  s.excludedCount = 0;
  s.pendingCount = 0;
  s.updatingEntry = -1;
  s.hitRun = 0;
  s.onceSeenEscape[0] = 16;
  for (unsigned k = 1; k <= kTopOrder; ++k) s.onceSeenEscape[k] = 15;
  s.events = HscEvents{};
}

uint16_t FindLongestContext(HscModel& s) {
  for (uint16_t i = 0; i < s.excludedCount; ++i) s.excluded[s.exclusionList[i]] = 0;
  s.excludedCount = 0;
  s.pendingCount = 0;
  uint16_t h = 0;
  s.orderHash[0] = 0;
  for (unsigned k = 1; k <= kTopOrder; ++k) {
    h = s.mixTable[(h + ((s.history >> (8 * (k - 1))) & 0xFF)) & kHashMask];
    s.orderHash[k] = h;
  }
  s.searchOrder = kTopOrder + 1;
  return FindNextContext(s);
}

uint16_t FindNextContext(HscModel& s) {
  for (int k = s.searchOrder - 1; k >= 0; --k) {
    if (s.liveNodes[k] == 0) continue;
    uint32_t mask = ContextMask(static_cast<unsigned>(k));
    for (uint16_t n = s.hashHeads[s.orderHash[k]]; n != kNone; n = s.nodes[n].hashNext) {
      if (s.nodes[n].order == k && ((s.nodes[n].contextBytes ^ s.history) & mask) == 0) {
        s.searchOrder = static_cast<uint8_t>(k);
        return n;
      }
    }
  }
  s.searchOrder = 0;
  return kNone;
}

void TouchContext(HscModel& s, uint16_t node) {
  if (node == s.lruHead) return;
  uint16_t prev = s.lruPrev[node], next = s.lruNext[node];
  if (node == s.lruTail) {
    s.lruTail = prev;
  } else {
    s.lruPrev[next] = prev;
  }
  s.lruNext[prev] = next;
  s.lruPrev[node] = kNone;
  s.lruNext[node] = s.lruHead;
  s.lruPrev[s.lruHead] = node;
  s.lruHead = node;
}

void CreateContext(HscModel& s, uint8_t k, uint8_t symbol) {
  uint16_t n = s.lruTail;
  TouchContext(s, n);
  s.slots[n].symbol = symbol;
  if (s.nodes[n].order != kUnusedOrder) {
    ++s.events.nodeRecycles;
    if (s.nodes[n].order == kTopOrder && --s.order4Budget == 0) s.maxOrder = kTopOrder - 1;
    --s.liveNodes[s.nodes[n].order];
    uint16_t* link = &s.hashHeads[ContextHash(s, s.nodes[n].contextBytes, s.nodes[n].order)];
    while (*link != n) link = &s.nodes[*link].hashNext;
    *link = s.nodes[n].hashNext;
    if (s.slots[n].next != kNone) {
      uint16_t last = s.slots[n].next;
      while (s.slots[last].next != kNone) last = s.slots[last].next;
      FreeChain(s, s.slots[n].next, last);
    }
  }
  s.slots[n].next = kNone;
  s.slots[n].count = 1;
  s.nodes[n].total = 1;
  s.nodes[n].lowCount = 1;
  s.nodes[n].distinctMinusOne = 0;
  s.nodes[n].confidence = 4;
  s.nodes[n].order = k;
  s.nodes[n].contextBytes = s.history;
  ++s.liveNodes[k];
  s.nodes[n].hashNext = s.hashHeads[s.orderHash[k]];
  s.hashHeads[s.orderHash[k]] = n;
}

uint16_t AppendSymbol(HscModel& s, uint16_t node, uint8_t symbol) {
  // Reclaim first: outside UpdateContexts the node itself may be the victim.
  if (s.freeSlotHead == kNone) ReclaimSlots(s);
  uint16_t last = node;
  while (s.slots[last].next != kNone) last = s.slots[last].next;
  return AppendSymbolAfter(s, node, last, symbol);
}

uint16_t AppendSymbolAfter(HscModel& s, uint16_t node, uint16_t last, uint8_t symbol) {
  // Reclaiming spares the node, so its last slot stays the last.
  if (s.freeSlotHead == kNone) ReclaimSlots(s);
  uint16_t slot = s.freeSlotHead;
  s.freeSlotHead = s.slots[slot].next;
  s.slots[slot].next = kNone;
  s.slots[last].next = slot;
  s.slots[slot].symbol = symbol;
  s.slots[slot].count = 1;
  ++s.nodes[node].distinctMinusOne;
  ++s.nodes[node].lowCount;
  return slot;
}

void ReclaimSlots(HscModel& s) {
  ++s.events.slotReclaims;
  // With the pool empty, all 22,760 spare slots sit in node lists, so many
  // nodes hold more than one symbol and at most five are spared: the search
  // always ends.
  uint16_t v = s.lastVictim;
  do {
    v = v + 1 == kNodeCount ? 0 : static_cast<uint16_t>(v + 1);
  } while (s.slots[v].next == kNone || PendingUpToCurrent(s, v));
  s.lastVictim = v;

  uint16_t m = s.slots[v].count;
  for (uint16_t slot = s.slots[v].next; slot != kNone; slot = s.slots[slot].next)
    if (s.slots[slot].count < m) m = s.slots[slot].count;

  if (s.slots[v].count == m) {
    // The own slot is among the rarest: the first survivor (or the last
    // symbol, when all are rarest) moves into it.
    uint16_t second = s.slots[v].next;
    uint16_t last = second;
    while (s.slots[last].count <= m && s.slots[last].next != kNone) last = s.slots[last].next;
    s.slots[v].symbol = s.slots[last].symbol;
    s.slots[v].count = s.slots[last].count;
    uint16_t after = s.slots[last].next;
    s.slots[v].next = after;
    FreeChain(s, second, last);
    if (after == kNone) {
      s.nodes[v].total = s.slots[v].count;
      s.nodes[v].lowCount = s.slots[v].count < 3 ? 1 : 0;
      s.nodes[v].distinctMinusOne = 0;
      return;
    }
  }
  s.slots[v].count = static_cast<uint16_t>(s.slots[v].count / (m + 1));
  ScaleVictim(s, v, m);
}
