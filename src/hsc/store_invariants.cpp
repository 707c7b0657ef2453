// Structural checks of the context store, for tests: a broken link or a
// stale running count would otherwise only show up as a different stream.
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
  // owner[slot]: 0 unseen, 1 in a node list, 2 in the free pool.
  std::vector<uint8_t> owner(kSlotCount, 0);

  for (uint16_t n = 0; n < kNodeCount; ++n) {
    const std::string at = " at node " + std::to_string(n);
    if (s.nodes[n].order == kUnusedOrder) {
      if (s.slots[n].next != kNone) return Fail(why, "unused node holds a list" + at);
      owner[n] = 1;
      continue;
    }
    if (s.nodes[n].order > kTopOrder) return Fail(why, "bad order" + at);
    unsigned length = 0, sum = 0, low = 0;
    bool seen[256] = {};
    for (uint16_t slot = n; slot != kNone; slot = s.slots[slot].next) {
      if (slot >= kSlotCount || (slot < kNodeCount && slot != n)) return Fail(why, "foreign slot in list" + at);
      if (owner[slot] != 0) return Fail(why, "slot shared or cyclic" + at);
      owner[slot] = 1;
      if (seen[s.slots[slot].symbol]) return Fail(why, "symbol twice" + at);
      seen[s.slots[slot].symbol] = true;
      if (s.slots[slot].count == 0) return Fail(why, "zero count" + at);
      ++length;
      sum += s.slots[slot].count;
      if (s.slots[slot].count < 3) ++low;
    }
    if (length != s.nodes[n].distinctMinusOne + 1u) return Fail(why, "list length != distinctMinusOne + 1" + at);
    if (sum != s.nodes[n].total) return Fail(why, "total != sum of counts" + at);
    if ((low & 0xFF) != s.nodes[n].lowCount) return Fail(why, "lowCount != counts below 3" + at);
    if (s.nodes[n].total >= 8000) return Fail(why, "total not rescaled" + at);
  }
  for (uint16_t slot = s.freeSlotHead; slot != kNone; slot = s.slots[slot].next) {
    if (slot < kNodeCount || slot >= kSlotCount) return Fail(why, "own or bad slot in the free pool");
    if (owner[slot] != 0) return Fail(why, "free slot also in a list, or pool cyclic");
    owner[slot] = 2;
  }
  for (uint16_t slot = 0; slot < kSlotCount; ++slot)
    if (owner[slot] == 0) return Fail(why, "slot lost: " + std::to_string(slot));

  // The recency list is a permutation of all nodes with consistent links.
  std::vector<bool> listed(kNodeCount, false);
  unsigned count = 0;
  uint16_t prev = kNone;
  for (uint16_t n = s.lruHead; n != kNone; n = s.lruNext[n]) {
    if (n >= kNodeCount || listed[n]) return Fail(why, "recency list repeats a node");
    if (s.lruPrev[n] != prev) return Fail(why, "recency back link broken");
    listed[n] = true;
    ++count;
    prev = n;
  }
  if (count != kNodeCount || prev != s.lruTail) return Fail(why, "recency list incomplete");

  // Every node in use sits in its own bucket, exactly once; no context twice.
  unsigned chained = 0;
  for (uint32_t b = 0; b < kHashBuckets; ++b) {
    for (uint16_t n = s.hashHeads[b]; n != kNone; n = s.nodes[n].hashNext) {
      if (n >= kNodeCount || s.nodes[n].order == kUnusedOrder) return Fail(why, "unused node in a bucket");
      if (ContextHash(s, s.nodes[n].contextBytes, s.nodes[n].order) != b) return Fail(why, "node in the wrong bucket");
      uint32_t mask = s.nodes[n].order >= 4 ? 0xFFFFFFFFu : (1u << (8 * s.nodes[n].order)) - 1;
      for (uint16_t o = s.nodes[n].hashNext; o != kNone; o = s.nodes[o].hashNext)
        if (s.nodes[o].order == s.nodes[n].order && ((s.nodes[o].contextBytes ^ s.nodes[n].contextBytes) & mask) == 0)
          return Fail(why, "context held twice");
      if (++chained > kNodeCount) return Fail(why, "bucket chain cyclic");
    }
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
  return true;
}
