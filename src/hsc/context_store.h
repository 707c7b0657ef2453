// The HSC context store: a fixed pool of context nodes (orders 0..4) and of
// symbol slots, a hash index over (order, preceding bytes), a recency list
// that recycles nodes, and the reclaiming of slots when the pool runs dry.
// Packer and unpacker run exactly the same store operations in the same
// order; the packed stream depends on every rule here.
#pragma once
#include <cstdint>
#include <string>

#include "coding/arithmetic_decoder.h"
#include "coding/codec_job.h"
#include "coding/processor_forms.h"
#include "hsc/participants.h"

inline constexpr uint16_t kNodeCount = 10000;
// Symbols the store may hold at once: one per node in use, plus the spare
// pool that the nodes' further symbols draw on. Reclaiming starts when the
// spare pool is empty, whatever the layout below.
inline constexpr uint16_t kSlotCount = 32760;
inline constexpr uint16_t kSpareSlots = kSlotCount - kNodeCount;
// Entries of the symbol arena: the room the slots' list links and the
// forward recency links would take goes to it, less the nodes' successors,
// so the memory stays the same while every list lies in one piece.
inline constexpr uint16_t kArenaEntries = 47936;
// The searches read whole blocks of up to 32 entries from a list's start,
// past its end: the last entries are never given to a list, so that every
// block read lies in the arena without a test.
inline constexpr uint16_t kBlockSlack = 32;
inline constexpr uint16_t kListEntries = kArenaEntries - kBlockSlack;
// How many sizes of room the arena gives a list (context_store.cpp).
inline constexpr unsigned kRoomSizes = 34;
inline constexpr uint16_t kHashBuckets = 16384;
inline constexpr uint16_t kHashMask = kHashBuckets - 1;
inline constexpr uint16_t kNone = 0xFFFF;  // no node, no position, end of a chain
inline constexpr uint8_t kUnusedOrder = 0xFF;
inline constexpr uint8_t kTopOrder = 4;
inline constexpr uint16_t kOrder4Budget = 2500;
inline constexpr uint16_t kEndSymbol = 256;
inline constexpr uint16_t kEscape = 256;  // what a context reports when it lacks the byte

// One context visited for the current byte: the position in its list of
// the symbol it coded, or kNone when it escaped. Positions survive the
// arena moving lists about; reclaiming never touches a pending node.
struct PendingUpdate {
  uint16_t node;
  uint16_t position;
};

// Rare events of a member, kept for inspection; they cost nothing on the
// common path.
struct HscEvents {
  uint32_t slotReclaims = 0;
  uint32_t nodeRecycles = 0;
  uint32_t rescalesByTotal = 0;
  uint32_t rescalesByConfidence = 0;
  uint32_t arenaCompactions = 0;
};

// A node's fields used together while coding and searching, in one record
// so that a lookup or a coding step touches one cache line.
struct ContextNode {
  uint32_t contextBytes;  // c1 in the low byte .. c4 in the high byte
  uint16_t hashNext;
  uint16_t total;
  uint16_t first;  // arena index of the first symbol of its list
  // A guess at the next history's longest context, found without hashing:
  // the node that was the top one after this node's (see FollowSuccessor).
  uint16_t successor;
  uint8_t order;
  uint8_t distinctMinusOne;
  uint8_t lowCount;
  uint8_t confidence;
};
static_assert(sizeof(ContextNode) == 16);

struct RecencyLinks {
  uint16_t next;
  uint16_t prev;
};

struct HscModel {
  // Tables from the work memory. A node's symbols, in list order, are the
  // arena entries first .. first + distinctMinusOne: symbols in one array,
  // counts in another, so a walk reads consecutive bytes. Every other
  // entry below arenaTop has count 0, which lets the arena be compacted.
  ContextNode* nodes;
  uint8_t* symbols;
  uint16_t* counts;
  // The recency list, both links of a node side by side: a touch then
  // reads and writes the lines of three nodes, not of six array places.
  RecencyLinks lru[kNodeCount];
  uint16_t* hashHeads;
  uint16_t arenaTop;
  // Rooms given up by lists that moved, one list per room size, taken again
  // before the top.
  uint16_t freeRooms[kRoomSizes];
  ArithmeticCoder* coder;  // the job's, for packing
  ArithmeticDecoder decoder;  // for unpacking: the multiplying form

  uint32_t history;  // c1 (the most recent byte) in the low byte
  uint8_t maxOrder;
  uint16_t order4Budget;
  uint16_t lruHead, lruTail;
  uint16_t freeSlots;  // the spare pool: symbols that may still be added
  uint16_t lastVictim;
  uint16_t orderHash[kTopOrder + 1];
  uint8_t searchOrder;
  // The node of the highest order for the previous history once its byte
  // was learnt: its successor is noted when this byte's is known.
  uint16_t previousTop;
  // Nodes in use per order: once order 4 is switched off and its last node
  // recycled, its search costs nothing.
  uint16_t liveNodes[kTopOrder + 1];
  // One bit per bucket: set while the bucket holds a node of the top order.
  // Text misses at the top order about every other byte, mostly in buckets
  // without one, and the bit settles that without walking the bucket.
  uint64_t topOrderBuckets[kHashBuckets / 64];

  // Symbol coding state: per byte (reset by FindLongestContext) ...
  uint8_t excluded[256];
  ExclusionBits excludedBits;  // the same, a bit each
  // One spare entry: the walks write each symbol before they know whether
  // it takes part, so a full node can write one past the last.
  uint8_t exclusionList[256 + 1];
  uint16_t excludedCount;
  PendingUpdate pendingUpdates[kTopOrder + 1];
  uint8_t pendingCount;
  // ... the entry UpdateContexts is processing (ReclaimSlots spares it and
  // all entries before it) ...
  int8_t updatingEntry;
  // ... and per member.
  uint8_t hitRun;
  uint8_t onceSeenEscape[kTopOrder + 1];

  HscEvents events;
};

// A node's list: its symbols and counts, distinctMinusOne + 1 of each.
inline uint8_t* NodeSymbols(const HscModel& s, uint16_t node) { return s.symbols + s.nodes[node].first; }
inline uint16_t* NodeCounts(const HscModel& s, uint16_t node) { return s.counts + s.nodes[node].first; }
inline unsigned NodeLength(const HscModel& s, uint16_t node) { return s.nodes[node].distinctMinusOne + 1u; }

// Takes the tables from the job's work memory (the run stops with
// OutOfMemory when it is short) and sets everything to its start value.
void InitModel(HscModel& s, CodecJob& job);

// The longest context of the current history: the previous top node's
// successor when it holds, else searched for from order 4 down; also
// resets the per-byte exclusions and pending updates.
inline uint16_t FindLongestContext(HscModel& s);
// Continues the search below the order the last search stopped at.
inline uint16_t FindNextContext(HscModel& s);
inline void TouchContext(HscModel& s, uint16_t node);
// A node for the current history at order k, holding the one symbol;
// recycles the least recently used node and returns it.
uint16_t CreateContext(HscModel& s, uint8_t k, uint8_t symbol);
// Puts the symbol with count 1 at the end of the node's list, reclaiming
// first when the spare pool is empty; returns its position.
uint16_t AppendSymbol(HscModel& s, uint16_t node, uint8_t symbol);
// Frees slots of one victim node: drops its rarest symbols and scales the
// rest down.
void ReclaimSlots(HscModel& s);

// Mask selecting the first k context bytes.
inline uint32_t ContextMask(unsigned k) {
  static constexpr uint32_t kMasks[kTopOrder + 1] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
  return kMasks[k];
}

// Bucket of an order-k context whose bytes are `bytes` (c1 in the low byte).
// Lookups compare order and bytes exactly and no context is held twice, so
// the buckets only spread the nodes: the stream does not depend on them.
// One multiply per order, all independent of each other.
inline uint16_t ContextHash(uint32_t bytes, unsigned k) {
  const uint32_t x = (bytes & ContextMask(k)) ^ (k << 29);
  return static_cast<uint16_t>((x * 0x9E3779B1u) >> 18);
}

// The searches and the recency touch run for every byte: kept inline.

inline bool HoldsTopOrder(const HscModel& s, uint16_t bucket) { return (s.topOrderBuckets[bucket >> 6] >> (bucket & 63)) & 1; }

// The node of the history's order-k context in bucket h, or kNone. A node
// found further down moves to the front of its bucket, where the next search
// for it looks first; the order within a bucket is free.
[[VARK_HOT_INLINE]] inline uint16_t LookInBucket(HscModel& s, unsigned k, uint16_t h, uint32_t history) {
  // The tables are read through locals: the bucket stores could otherwise
  // alias them.
  const uint32_t mask = ContextMask(k);
  uint16_t* heads = s.hashHeads;
  ContextNode* nodes = s.nodes;
  uint16_t n = heads[h];
  if (n == kNone) return kNone;
  if (nodes[n].order == k && ((nodes[n].contextBytes ^ history) & mask) == 0) return n;
  for (uint16_t prev = n; (n = nodes[prev].hashNext) != kNone; prev = n) {
    if (nodes[n].order == k && ((nodes[n].contextBytes ^ history) & mask) == 0) {
      nodes[prev].hashNext = nodes[n].hashNext;
      nodes[n].hashNext = heads[h];
      heads[h] = n;
      return n;
    }
  }
  return kNone;
}

// One order of a search: its bucket is computed when the search reaches
// it, and the orders it passed keep theirs for CreateContext.
[[VARK_HOT_INLINE]] inline uint16_t SearchOrder(HscModel& s, unsigned k, uint32_t history) {
  const uint16_t h = ContextHash(history, k);
  s.orderHash[k] = h;
  if (s.liveNodes[k] == 0) return kNone;
  if (k == kTopOrder && !HoldsTopOrder(s, h)) return kNone;
  return LookInBucket(s, k, h, history);
}

// The longest context of the current history when the successor noted by
// the previous top node holds it, else kNone; sets the search's order as
// FindLongestContext does but leaves the per-byte state to the caller.
//
// Why it holds: the previous top node P was of order 3 or 4, so P and the
// byte fix all four bytes of this history, and a successor is only noted
// as the node of the highest order that history had (found, or made for
// it). A successor of order 4 whose bytes are the history is its node of
// order 4, the longest there can be. One of order 3 is taken only once
// order 4 is off (maxOrder 3): the successors noted before then are
// dropped at that moment, and after it no node of order 4 is made, so
// none exists for a history whose top node was of order 3 when noted, nor
// for one a node of order 3 was made for (a search found no longer one).
// CreateContext drops the successor of every node it recycles.
// The arguments are the model's values, or a loop's copies of them.
[[VARK_HOT_INLINE]] inline uint16_t SuccessorOf(const ContextNode* nodes, uint16_t previousTop, uint32_t history, uint8_t maxOrder) {
  if (previousTop == kNone) return kNone;
  const uint16_t m = nodes[previousTop].successor;
  if (m == kNone) return kNone;
  const ContextNode& nd = nodes[m];
  return nd.contextBytes == history && nd.order >= maxOrder ? m : kNone;
}

[[VARK_HOT_INLINE]] inline uint16_t FollowSuccessor(HscModel& s) {
  const uint16_t m = SuccessorOf(s.nodes, s.previousTop, s.history, s.maxOrder);
  if (m != kNone) s.searchOrder = s.nodes[m].order;
  return m;
}

// Notes `top`, the highest-order node of the history just learnt, as the
// previous top node's successor, and makes it the previous top node.
[[VARK_HOT_INLINE]] inline void NoteSuccessor(HscModel& s, uint16_t top) {
  if (s.previousTop != kNone) s.nodes[s.previousTop].successor = top;
  s.previousTop = top;
}

inline uint16_t FindNextContext(HscModel& s) {
  const uint32_t history = s.history;
  for (int k = s.searchOrder - 1; k >= 0; --k) {
    if (const uint16_t n = SearchOrder(s, static_cast<unsigned>(k), history); n != kNone) {
      s.searchOrder = static_cast<uint8_t>(k);
      return n;
    }
  }
  s.searchOrder = 0;
  return kNone;
}

// The exclusions and pending updates of a byte, cleared for the next.
inline void ResetByteState(HscModel& s) {
  if (s.excludedCount > 0) s.excludedBits = ExclusionBits{};
  for (uint16_t i = 0; i < s.excludedCount; ++i) s.excluded[s.exclusionList[i]] = 0;
  s.excludedCount = 0;
  s.pendingCount = 0;
}

// FindLongestContext's search alone.
inline uint16_t SearchLongestContext(HscModel& s) {
  // The same search as FindNextContext's from the top, written out order by
  // order so that each order's mask and hash multiplier are constants.
  static_assert(kTopOrder == 4);
  const uint32_t history = s.history;
  uint16_t n;
  uint8_t k;
  if ((n = SearchOrder(s, k = 4, history)) == kNone && (n = SearchOrder(s, k = 3, history)) == kNone &&
      (n = SearchOrder(s, k = 2, history)) == kNone && (n = SearchOrder(s, k = 1, history)) == kNone &&
      (n = SearchOrder(s, k = 0, history)) == kNone)
    k = 0;
  s.searchOrder = k;
  return n;
}

inline uint16_t FindLongestContext(HscModel& s) {
  ResetByteState(s);
  if (const uint16_t n = FollowSuccessor(s); n != kNone) return n;
  return SearchLongestContext(s);
}

// TouchContext on a recency list whose ends a loop keeps in registers.
[[VARK_HOT_INLINE]] inline void MoveToFront(RecencyLinks* lru, uint16_t& head, uint16_t& tail, uint16_t node) {
  if (node == head) return;
  const uint16_t prev = lru[node].prev, next = lru[node].next;
  if (node == tail) {
    tail = prev;
  } else {
    lru[next].prev = prev;
  }
  lru[prev].next = next;
  lru[node].prev = kNone;
  lru[node].next = head;
  lru[head].prev = node;
  head = node;
}

inline void TouchContext(HscModel& s, uint16_t node) { MoveToFront(s.lru, s.lruHead, s.lruTail, node); }

// Checks the store's structural invariants; on failure returns false and
// says which one in *why. Slow: for tests and debugging only.
bool CheckStoreInvariants(const HscModel& s, std::string* why);
