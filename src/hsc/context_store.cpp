#include "hsc/context_store.h"

#include <cstring>

#include "coding/codec_memory.h"

namespace {

// Room kept for a list of n symbols: exact up to 8, then rounded up to 4
// up to 64, and to 16 beyond. At most a third over, so even at the worst
// the whole pool of 32,760 symbols fits the arena after compaction.
constexpr unsigned RoomFor(unsigned n) { return n <= 8 ? n : n <= 64 ? (n + 3) / 4 * 4 : (n + 15) / 16 * 16; }
static_assert(kSlotCount / 9 * 12 + 256 <= kListEntries, "the worst rounding must still fit");

// Which free list a list of n symbols takes its room from: one per room
// size, in the steps of RoomFor.
constexpr unsigned RoomSizeOf(unsigned n) { return n <= 8 ? n - 1 : n <= 64 ? (n + 3) / 4 + 5 : (n + 15) / 16 + 17; }

// The largest room size up to n: the pieces a shortened list gives up.
constexpr unsigned RoomAtMost(unsigned n) { return n < 12 ? (n < 8 ? n : 8) : n < 80 ? (n < 64 ? n / 4 * 4 : 64) : n / 16 * 16; }

// Both follow RoomFor: a room size's list is the one after the smaller
// sizes', and a room is its own largest piece.
constexpr bool RoomSizesFollowRoom() {
  for (unsigned n = 2; n <= 256; ++n) {
    if (RoomSizeOf(n) != RoomSizeOf(n - 1) + (RoomFor(n) != RoomFor(n - 1))) return false;
    if (RoomAtMost(n) != (RoomFor(n) == n ? n : RoomAtMost(n - 1))) return false;
  }
  return RoomSizeOf(1) == 0 && RoomAtMost(1) == 1 && RoomSizeOf(256) + 1 == kRoomSizes;
}
static_assert(RoomSizesFollowRoom());

constexpr uint16_t kBlockMark = 0x8000;  // counts stay below 8,000

bool PendingUpToCurrent(const HscModel& s, uint16_t node) {
  for (int i = 0; i <= s.updatingEntry; ++i)
    if (s.pendingUpdates[i].node == node) return true;
  return false;
}

// Slides every list down to the bottom of the arena, in arena order, each
// with exactly its room. The first count of each list is swapped for a
// mark naming its node, so one upward scan finds the lists; every other
// entry not in a list has count 0.
void CompactArena(HscModel& s) {
  ++s.events.arenaCompactions;
  for (uint16_t& head : s.freeRooms) {
    while (head != kNone) {
      const uint16_t at = head;
      head = static_cast<uint16_t>(s.counts[at] - 1);
      s.counts[at] = 0;
    }
  }
  for (uint16_t n = 0; n < kNodeCount; ++n) {
    ContextNode& nd = s.nodes[n];
    if (nd.order == kUnusedOrder) continue;
    const uint16_t first = nd.first;
    nd.first = s.counts[first];
    s.counts[first] = static_cast<uint16_t>(kBlockMark | n);
  }
  unsigned to = 0;
  for (unsigned at = 0; at < s.arenaTop;) {
    const uint16_t c = s.counts[at];
    if (c == 0) {
      ++at;
      continue;
    }
    const uint16_t n = c & ~kBlockMark;
    ContextNode& nd = s.nodes[n];
    const unsigned length = nd.distinctMinusOne + 1u;
    std::memmove(s.symbols + to, s.symbols + at, length);
    std::memmove(s.counts + to, s.counts + at, length * sizeof(uint16_t));
    s.counts[to] = nd.first;
    nd.first = static_cast<uint16_t>(to);
    const unsigned room = RoomFor(length);
    for (unsigned i = length; i < room; ++i) s.counts[to + i] = 0;
    at += length;
    to += room;
  }
  s.arenaTop = static_cast<uint16_t>(to);
}

// Arena room for a list: one a moved list gave up, else at the top; its
// entries beyond `length` have count 0.
uint16_t TakeRoom(HscModel& s, unsigned length) {
  uint16_t& free = s.freeRooms[RoomSizeOf(length)];
  if (free != kNone) {
    const uint16_t at = free;
    free = static_cast<uint16_t>(s.counts[at] - 1);
    s.counts[at] = 0;
    return at;
  }
  const unsigned room = RoomFor(length);
  if (s.arenaTop + room > kListEntries) CompactArena(s);
  const uint16_t at = s.arenaTop;
  s.arenaTop = static_cast<uint16_t>(at + room);
  for (unsigned i = length; i < room; ++i) s.counts[at + i] = 0;
  return at;
}

// The room at `at`, all its counts 0, given up by a list of `length`
// symbols: on the free list of its size, the link (plus one, so that the
// end is 0) in its first count.
void GiveUpRoom(HscModel& s, uint16_t at, unsigned length) {
  uint16_t& free = s.freeRooms[RoomSizeOf(length)];
  s.counts[at] = static_cast<uint16_t>(free + 1);
  free = at;
}

// Keeps the first `length` symbols of a node's list; the rest go back to
// the spare pool, and the room it no longer needs to the free rooms, so
// that every list's room stays exactly RoomFor(length).
void ShortenList(HscModel& s, uint16_t node, unsigned length) {
  const unsigned before = NodeLength(s, node);
  uint16_t* counts = NodeCounts(s, node);
  for (unsigned i = length; i < before; ++i) counts[i] = 0;
  s.freeSlots = static_cast<uint16_t>(s.freeSlots + (before - length));
  s.nodes[node].distinctMinusOne = static_cast<uint8_t>(length - 1);
  unsigned at = s.nodes[node].first + RoomFor(length);
  for (unsigned left = RoomFor(before) - RoomFor(length); left > 0;) {
    const unsigned piece = RoomAtMost(left);
    GiveUpRoom(s, static_cast<uint16_t>(at), piece);
    at += piece;
    left -= piece;
  }
}

// Order 4 off: the successors noted so far may name nodes of order 3
// beside which one of order 4 lives on; the rule of FollowSuccessor holds
// for those noted from now on.
void SwitchOffTopOrder(HscModel& s) {
  s.maxOrder = kTopOrder - 1;
  for (uint16_t n = 0; n < kNodeCount; ++n) s.nodes[n].successor = kNone;
}

}  // namespace

void InitModel(HscModel& s, CodecJob& job) {
  // The tables add up to the method's 21,036 paragraphs.
  s.coder = &job.coder;
  s.hashHeads = AllocateArray<uint16_t>(job.memory, kHashBuckets);
  s.nodes = AllocateArray<ContextNode>(job.memory, kNodeCount);
  s.symbols = AllocateArray<uint8_t>(job.memory, kArenaEntries);
  s.counts = AllocateArray<uint16_t>(job.memory, kArenaEntries);

  for (uint16_t i = 0; i < kHashBuckets; ++i) s.hashHeads[i] = kNone;
  // The list searches read whole blocks past a list's end; the arena is
  // zeroed so that what they read there is never undefined.
  std::memset(s.symbols, 0, kArenaEntries);
  std::memset(s.counts, 0, kArenaEntries * sizeof(uint16_t));
  for (uint16_t n = 0; n < kNodeCount; ++n) {
    ContextNode& nd = s.nodes[n];
    nd.order = kUnusedOrder;
    nd.distinctMinusOne = 0xFF;
    nd.contextBytes = 0;
    nd.total = 0;
    nd.lowCount = 0;
    nd.confidence = 0;
    nd.hashNext = kNone;
    nd.first = 0;
    nd.successor = kNone;
    s.lru[n].next = static_cast<uint16_t>(n + 1);
    s.lru[n].prev = static_cast<uint16_t>(n - 1);
  }
  s.lru[kNodeCount - 1].next = kNone;
  s.lru[0].prev = kNone;
  s.arenaTop = 0;
  for (auto& head : s.freeRooms) head = kNone;

  s.history = 0;
  s.maxOrder = kTopOrder;
  s.order4Budget = kOrder4Budget;
  s.lruHead = 0;
  s.lruTail = kNodeCount - 1;
  s.freeSlots = kSpareSlots;
  s.lastVictim = 0;
  s.searchOrder = 0;
  s.previousTop = kNone;
  for (auto& h : s.orderHash) h = 0;
  for (auto& n : s.liveNodes) n = 0;
  for (auto& w : s.topOrderBuckets) w = 0;

  for (auto& f : s.excluded) f = 0;
  s.excludedBits = ExclusionBits{};
  s.excludedCount = 0;
  s.pendingCount = 0;
  s.updatingEntry = -1;
  s.hitRun = 0;
  s.onceSeenEscape[0] = 16;
  for (unsigned k = 1; k <= kTopOrder; ++k) s.onceSeenEscape[k] = 15;
  s.events = HscEvents{};
}

uint16_t CreateContext(HscModel& s, uint8_t k, uint8_t symbol) {
  uint16_t n = s.lruTail;
  TouchContext(s, n);
  ContextNode& nd = s.nodes[n];
  nd.successor = kNone;
  if (nd.order != kUnusedOrder) {
    ++s.events.nodeRecycles;
    if (n == s.previousTop) s.previousTop = kNone;  // a new context: the successor it would note is not its own
    if (nd.order == kTopOrder && --s.order4Budget == 0) SwitchOffTopOrder(s);
    --s.liveNodes[nd.order];
    const uint16_t bucket = ContextHash(nd.contextBytes, nd.order);
    uint16_t* link = &s.hashHeads[bucket];
    while (*link != n) link = &s.nodes[*link].hashNext;
    *link = nd.hashNext;
    if (nd.order == kTopOrder) {
      bool another = false;
      for (uint16_t m = s.hashHeads[bucket]; m != kNone; m = s.nodes[m].hashNext) another |= s.nodes[m].order == kTopOrder;
      if (!another) s.topOrderBuckets[bucket >> 6] &= ~(uint64_t{1} << (bucket & 63));
    }
    // The list keeps its place and its first entry.
    ShortenList(s, n, 1);
  } else {
    nd.first = TakeRoom(s, 1);
  }
  s.symbols[nd.first] = symbol;
  s.counts[nd.first] = 1;
  nd.total = 1;
  nd.lowCount = 1;
  nd.distinctMinusOne = 0;
  nd.confidence = 4;
  nd.order = k;
  nd.contextBytes = s.history;
  ++s.liveNodes[k];
  const uint16_t bucket = s.orderHash[k];
  nd.hashNext = s.hashHeads[bucket];
  s.hashHeads[bucket] = n;
  if (k == kTopOrder) s.topOrderBuckets[bucket >> 6] |= uint64_t{1} << (bucket & 63);
  return n;
}

uint16_t AppendSymbol(HscModel& s, uint16_t node, uint8_t symbol) {
  // Reclaim first: outside UpdateContexts the node itself may be the victim.
  if (s.freeSlots == 0) ReclaimSlots(s);
  --s.freeSlots;
  ContextNode& nd = s.nodes[node];
  const unsigned length = nd.distinctMinusOne + 1u;
  if (length + 1 > RoomFor(length)) {
    // Move the list to the top with room to grow; the old entries are
    // left with count 0.
    const uint16_t at = TakeRoom(s, length + 1);
    const uint16_t from = nd.first;
    std::memcpy(s.symbols + at, s.symbols + from, length);
    std::memcpy(s.counts + at, s.counts + from, length * sizeof(uint16_t));
    for (unsigned i = 0; i < length; ++i) s.counts[from + i] = 0;
    GiveUpRoom(s, from, length);
    nd.first = at;
  }
  s.symbols[nd.first + length] = symbol;
  s.counts[nd.first + length] = 1;
  ++nd.distinctMinusOne;
  ++nd.lowCount;
  return static_cast<uint16_t>(length);
}

void ReclaimSlots(HscModel& s) {
  ++s.events.slotReclaims;
  // With the pool empty, all 22,760 spare slots sit in node lists, so many
  // nodes hold more than one symbol and at most five are spared: the search
  // always ends.
  uint16_t v = s.lastVictim;
  do {
    v = v + 1 == kNodeCount ? 0 : static_cast<uint16_t>(v + 1);
  } while (s.nodes[v].order == kUnusedOrder || s.nodes[v].distinctMinusOne == 0 || PendingUpToCurrent(s, v));
  s.lastVictim = v;

  ContextNode& nd = s.nodes[v];
  uint8_t* symbols = NodeSymbols(s, v);
  uint16_t* counts = NodeCounts(s, v);
  const unsigned length = NodeLength(s, v);
  uint16_t m = counts[0];
  for (unsigned i = 1; i < length; ++i)
    if (counts[i] < m) m = counts[i];

  if (counts[0] == m) {
    // The own slot is among the rarest. When no symbol before the last is
    // above the minimum, the last one alone survives, undivided.
    unsigned survivor = 1;
    while (survivor < length - 1 && counts[survivor] <= m) ++survivor;
    if (survivor == length - 1) {
      symbols[0] = symbols[survivor];
      counts[0] = counts[survivor];
      nd.total = counts[0];
      nd.lowCount = counts[0] < 3 ? 1 : 0;
      ShortenList(s, v, 1);
      return;
    }
  }
  // Every symbol of the smallest count goes, the rest are divided by m + 1
  // and keep their order.
  unsigned kept = 0, total = 0;
  uint8_t low = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (counts[i] == m) continue;
    const uint16_t scaled = static_cast<uint16_t>(counts[i] / (m + 1));
    symbols[kept] = symbols[i];
    counts[kept] = scaled;
    ++kept;
    total += scaled;
    low = static_cast<uint8_t>(low + (scaled < 3));
  }
  nd.total = static_cast<uint16_t>(total);
  nd.lowCount = low;
  ShortenList(s, v, kept);
}
