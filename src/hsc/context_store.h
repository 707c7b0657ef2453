// The HSC context store: a fixed pool of context nodes (orders 0..4) and of
// symbol slots, a hash index over (order, preceding bytes), a recency list
// that recycles nodes, and the reclaiming of slots when the pool runs dry.
// Packer and unpacker run exactly the same store operations in the same
// order; the packed stream depends on every rule here.
#pragma once
#include <cstdint>
#include <string>

#include "coding/codec_job.h"

inline constexpr uint16_t kNodeCount = 10000;
inline constexpr uint16_t kSlotCount = 32760;
inline constexpr uint16_t kHashBuckets = 16384;
inline constexpr uint16_t kHashMask = kHashBuckets - 1;
inline constexpr uint16_t kNone = 0xFFFF;  // no node, no slot, end of a chain
inline constexpr uint8_t kUnusedOrder = 0xFF;
inline constexpr uint8_t kTopOrder = 4;
inline constexpr uint16_t kOrder4Budget = 2500;
inline constexpr uint16_t kEndSymbol = 256;
inline constexpr uint16_t kEscape = 256;  // what a context reports when it lacks the byte

// One context visited for the current byte: the slot it holds the byte in,
// or kNone when it escaped; then the last slot of its list, which the escape
// walked past, so that the new symbol is linked without a second walk.
struct PendingUpdate {
  uint16_t node;
  uint16_t slot;
  uint16_t last;
};

// Rare events of a member, kept for inspection; they cost nothing on the
// common path.
struct HscEvents {
  uint32_t slotReclaims = 0;
  uint32_t nodeRecycles = 0;
  uint32_t rescalesByTotal = 0;
  uint32_t rescalesByConfidence = 0;
};

// A node's fields used together while coding and searching, in one record
// so that a lookup or a coding step touches one cache line.
struct ContextNode {
  uint32_t contextBytes;  // c1 in the low byte .. c4 in the high byte
  uint16_t hashNext;
  uint16_t total;
  uint8_t order;
  uint8_t distinctMinusOne;
  uint8_t lowCount;
  uint8_t confidence;
};
static_assert(sizeof(ContextNode) == 12);

// A symbol slot, packed: a list walk reads one 5-byte record per step, and
// the slot table keeps its size.
#pragma pack(push, 1)
struct SymbolSlot {
  uint16_t next;
  uint16_t count;
  uint8_t symbol;
};
#pragma pack(pop)
static_assert(sizeof(SymbolSlot) == 5);

struct HscModel {
  // Nodes and slots come from the work memory; slot i < kNodeCount is node
  // i's own. The back links of the recency list are static.
  ContextNode* nodes;
  SymbolSlot* slots;
  uint16_t* lruNext;
  uint16_t lruPrev[kNodeCount];
  uint16_t* hashHeads;
  uint16_t* mixTable;  // in the job's workArea
  ArithmeticCoder* coder;  // the job's

  uint32_t history;  // c1 (the most recent byte) in the low byte
  uint8_t maxOrder;
  uint16_t order4Budget;
  uint16_t lruHead, lruTail;
  uint16_t freeSlotHead;
  uint16_t lastVictim;
  uint16_t orderHash[kTopOrder + 1];
  uint8_t searchOrder;
  // Nodes in use per order: once order 4 is switched off and its last node
  // recycled, its search costs nothing.
  uint16_t liveNodes[kTopOrder + 1];

  // Symbol coding state: per byte (reset by FindLongestContext) ...
  uint8_t excluded[256];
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

// Takes the tables from the job's work memory (the run stops with
// OutOfMemory when it is short) and sets everything to its start value.
void InitModel(HscModel& s, CodecJob& job);

// The longest context of the current history, searching from order 4 down;
// also resets the per-byte exclusions and pending updates.
uint16_t FindLongestContext(HscModel& s);
// Continues the search below the order the last search stopped at.
uint16_t FindNextContext(HscModel& s);
void TouchContext(HscModel& s, uint16_t node);
// A node for the current history at order k, holding the one symbol;
// recycles the least recently used node.
void CreateContext(HscModel& s, uint8_t k, uint8_t symbol);
// Links a new slot with count 1 at the end of the node's list; reclaims
// slots first when the pool is empty.
uint16_t AppendSymbol(HscModel& s, uint16_t node, uint8_t symbol);
// The same, with the node's last slot already known.
uint16_t AppendSymbolAfter(HscModel& s, uint16_t node, uint16_t last, uint8_t symbol);
// Frees slots of one victim node: drops its rarest symbols and scales the
// rest down.
void ReclaimSlots(HscModel& s);

// Bucket of an order-k context whose bytes are `bytes` (c1 in the low byte).
inline uint16_t ContextHash(const HscModel& s, uint32_t bytes, unsigned k) {
  uint16_t h = 0;
  for (unsigned i = 0; i < k; ++i) h = s.mixTable[(h + ((bytes >> (8 * i)) & 0xFF)) & kHashMask];
  return h;
}

// Checks the store's structural invariants; on failure returns false and
// says which one in *why. Slow: for tests and debugging only.
bool CheckStoreInvariants(const HscModel& s, std::string* why);
