// Structural checks of the context store, for tests: a broken link or a
// stale running count would otherwise only show up as a different stream.
#include <algorithm>
#include <string>
#include <vector>

#include "hsc/context_store.h"

namespace {

bool Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
  return false;
}

}  // namespace

bool CheckStoreInvariants(const HscModel& s, std::string* why) {
  // owner[entry]: 0 not in a list, 1 in one, 2 a free room's link.
  std::vector<uint8_t> owner(kArenaEntries, 0);
  unsigned spareUsed = 0;
  // The searches' blocks past a list stay in the arena only below this.
  if (s.arenaTop > kListEntries) return Fail(why, "arena top in the block slack");

  for (uint16_t n = 0; n < kNodeCount; ++n) {
    const std::string at = " at node " + std::to_string(n);
    if (s.nodes[n].order == kUnusedOrder) continue;
    if (s.nodes[n].order > kTopOrder) return Fail(why, "bad order" + at);
    const unsigned length = NodeLength(s, n), first = s.nodes[n].first;
    if (first + length > s.arenaTop) return Fail(why, "list beyond the arena top" + at);
    unsigned sum = 0, low = 0;
    bool seen[256] = {};
    for (unsigned i = 0; i < length; ++i) {
      if (owner[first + i] != 0) return Fail(why, "arena entry shared" + at);
      owner[first + i] = 1;
      const uint8_t symbol = s.symbols[first + i];
      const uint16_t count = s.counts[first + i];
      if (seen[symbol]) return Fail(why, "symbol twice" + at);
      seen[symbol] = true;
      if (count == 0) return Fail(why, "zero count" + at);
      sum += count;
      if (count < 3) ++low;
    }
    spareUsed += length - 1;
    if (sum != s.nodes[n].total) return Fail(why, "total != sum of counts" + at);
    if ((low & 0xFF) != s.nodes[n].lowCount) return Fail(why, "lowCount != counts below 3" + at);
    if (s.nodes[n].total >= 8000) return Fail(why, "total not rescaled" + at);
  }
  if (spareUsed + s.freeSlots != kSpareSlots) return Fail(why, "spare pool count stale");
  // A free room's first count links it to the next room of its size.
  unsigned freeRooms = 0;
  for (uint16_t head : s.freeRooms) {
    for (uint16_t at = head; at != kNone; at = static_cast<uint16_t>(s.counts[at] - 1)) {
      if (at >= s.arenaTop || owner[at] != 0) return Fail(why, "free room inside a list or beyond the top");
      owner[at] = 2;
      if (++freeRooms > kArenaEntries) return Fail(why, "free rooms cyclic");
    }
  }
  for (unsigned e = 0; e < s.arenaTop; ++e)
    if (owner[e] == 0 && s.counts[e] != 0) return Fail(why, "arena entry outside a list has a count");

  // The recency list is a permutation of all nodes with consistent links.
  std::vector<bool> listed(kNodeCount, false);
  unsigned count = 0;
  uint16_t prev = kNone;
  for (uint16_t n = s.lruHead; n != kNone; n = s.lru[n].next) {
    if (n >= kNodeCount || listed[n]) return Fail(why, "recency list repeats a node");
    if (s.lru[n].prev != prev) return Fail(why, "recency back link broken");
    listed[n] = true;
    ++count;
    prev = n;
  }
  if (count != kNodeCount || prev != s.lruTail) return Fail(why, "recency list incomplete");

  // Every node in use sits in its own bucket, exactly once; no context twice.
  // A bucket's top-order bit says whether it holds a node of that order.
  unsigned chained = 0;
  for (uint32_t b = 0; b < kHashBuckets; ++b) {
    bool topOrder = false;
    for (uint16_t n = s.hashHeads[b]; n != kNone; n = s.nodes[n].hashNext) {
      if (n < kNodeCount) topOrder |= s.nodes[n].order == kTopOrder;
      if (n >= kNodeCount || s.nodes[n].order == kUnusedOrder) return Fail(why, "unused node in a bucket");
      if (ContextHash(s.nodes[n].contextBytes, s.nodes[n].order) != b) return Fail(why, "node in the wrong bucket");
      uint32_t mask = s.nodes[n].order >= 4 ? 0xFFFFFFFFu : (1u << (8 * s.nodes[n].order)) - 1;
      for (uint16_t o = s.nodes[n].hashNext; o != kNone; o = s.nodes[o].hashNext)
        if (s.nodes[o].order == s.nodes[n].order && ((s.nodes[o].contextBytes ^ s.nodes[n].contextBytes) & mask) == 0)
          return Fail(why, "context held twice");
      if (++chained > kNodeCount) return Fail(why, "bucket chain cyclic");
    }
    if (topOrder != HoldsTopOrder(s, static_cast<uint16_t>(b))) return Fail(why, "top-order bit stale at bucket " + std::to_string(b));
  }
  unsigned used = 0;
  for (uint16_t n = 0; n < kNodeCount; ++n) used += s.nodes[n].order != kUnusedOrder;
  unsigned perOrder[kTopOrder + 1] = {};
  for (uint16_t n = 0; n < kNodeCount; ++n)
    if (s.nodes[n].order <= kTopOrder) ++perOrder[s.nodes[n].order];
  for (unsigned k = 0; k <= kTopOrder; ++k)
    if (perOrder[k] != s.liveNodes[k]) return Fail(why, "live node count of order " + std::to_string(k) + " stale");
  if (chained != used) return Fail(why, "node in use missing from its bucket");
  if (s.maxOrder != kTopOrder && s.maxOrder != kTopOrder - 1) return Fail(why, "bad maxOrder");

  // A successor is taken for the history that follows its node's context
  // when its bytes are that history: one of order 3 only once order 4 is
  // off, and then no node of order 4 may hold the same four bytes.
  std::vector<uint32_t> topContexts;
  for (uint16_t n = 0; n < kNodeCount; ++n)
    if (s.nodes[n].order == kTopOrder) topContexts.push_back(s.nodes[n].contextBytes);
  std::sort(topContexts.begin(), topContexts.end());
  for (uint16_t p = 0; p < kNodeCount; ++p) {
    const uint16_t m = s.nodes[p].successor;
    if (m == kNone) continue;
    const std::string at = " at node " + std::to_string(p);
    if (m >= kNodeCount || s.nodes[m].order == kUnusedOrder) return Fail(why, "successor not a node in use" + at);
    if (s.nodes[p].order < kTopOrder - 1) return Fail(why, "successor noted by a node below order 3" + at);
    const uint32_t next = s.nodes[m].contextBytes;
    if (s.nodes[m].order != kTopOrder - 1 || s.maxOrder != kTopOrder - 1 || ((next >> 8) ^ s.nodes[p].contextBytes) & 0xFFFFFF) continue;
    if (std::binary_search(topContexts.begin(), topContexts.end(), next))
      return Fail(why, "successor of order 3 beside a node of order 4" + at);
  }
  if (s.previousTop != kNone && (s.previousTop >= kNodeCount || s.nodes[s.previousTop].order < kTopOrder - 1))
    return Fail(why, "previous top node below order 3");
  return true;
}
