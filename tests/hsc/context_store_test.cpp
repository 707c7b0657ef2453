// The context store's own rules, on small hand-built fixtures: slot
// reclaiming (both cases), the victim search, recycling order and memory.
#include "hsc/context_store.h"
#include "hsc_test_util.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "coding/codec_memory.h"
#include "support/codec_test_job.h"

namespace {

using Symbols = std::vector<std::pair<uint8_t, uint16_t>>;  // (symbol, count) in list order

// The tests work on the global hscModel and the shared test job, so each one starts from released
// memory and a newly initialised model.
class ContextStore : public ::testing::Test {
 protected:
  // Also called by hand between the cases of a table test, which is why it releases the memory
  // itself and does not rely on TearDown having run.
  void SetUp() override {
    contexts_ = 0;
    ReleaseAll(TestJob().memory);
    InitModel(hscModel, TestJob());
    FindLongestContext(hscModel);  // bucket numbers for the current history
  }
  void TearDown() override { ReleaseAll(TestJob().memory); }

  // A node of order 1, a fresh context each, holding the symbols with its
  // running counts kept.
  uint16_t MakeNode(const Symbols& symbols) {
    HscModel& s = hscModel;
    // Order 1 looks at the lowest byte of the history, so counting up gives each node of a test a
    // context of its own, as long as a test makes no more than 255.
    s.history = ++contexts_;
    FindLongestContext(hscModel);
    CreateContext(hscModel, 1, symbols[0].first);
    // A context just created stands at the head of the recency list; that is how its node number
    // is learned here.
    uint16_t node = s.lruHead;
    for (size_t i = 1; i < symbols.size(); ++i) AppendSymbol(hscModel, node, symbols[i].first);
    // The counts are written straight into the node, so the sums kept beside them must be rebuilt
    // to match. For counts 6, 1, 4, 1 the total is 12 and lowCount is 2, the number of counts
    // below 3.
    unsigned total = 0, low = 0, i = 0;
    for (auto& [symbol, count] : symbols) {
      NodeCounts(s, node)[i++] = count;
      total += count;
      low += count < 3;
    }
    s.nodes[node].total = static_cast<uint16_t>(total);
    s.nodes[node].lowCount = static_cast<uint8_t>(low);
    return node;
  }

  // Copies the node's symbols and counts in list order, so a comparison also catches survivors
  // that were kept but reordered.
  static Symbols ListOf(uint16_t node) {
    Symbols out;
    for (unsigned i = 0; i < NodeLength(hscModel, node); ++i)
      out.push_back({NodeSymbols(hscModel, node)[i], NodeCounts(hscModel, node)[i]});
    return out;
  }

  uint32_t contexts_ = 0;

  static unsigned FreePoolLength() { return hscModel.freeSlots; }
};

TEST_F(ContextStore, ReclaimDropsRarestAndScalesSurvivors) {
  struct Case {
    const char* what;
    Symbols before;
    Symbols after;
    uint8_t lowCount;
  };
  // The expected lists follow one pattern: symbols with the smallest count go, and the others are
  // divided by that count plus one, rounding down. With 2, 2, 6, 9 the divisor is 3, leaving 2 and
  // 3; with 7, 2 it leaves 2. Where only the last symbol survives, its count stays as it was.
  const Case cases[] = {
      {"own slot above the minimum", {{'a', 6}, {'b', 1}, {'c', 4}, {'d', 1}}, {{'a', 3}, {'c', 2}}, 1},
      {"own slot rarest, a larger count later keeps its place first",
       {{'a', 2}, {'b', 2}, {'c', 6}, {'d', 9}},
       {{'c', 2}, {'d', 3}},
       1},
      {"own slot rarest, the survivor is the last symbol: not divided", {{'a', 2}, {'b', 2}, {'c', 5}}, {{'c', 5}}, 0},
      {"all counts equal: only the last symbol survives, undivided", {{'a', 3}, {'b', 3}, {'c', 3}}, {{'c', 3}}, 0},
      {"two symbols, own slot above", {{'a', 7}, {'b', 2}}, {{'a', 2}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh model, or nodes left by earlier cases would remain in the store.
    SetUp();
    uint16_t node = MakeNode(c.before);
    unsigned poolBefore = FreePoolLength();
    // The search begins one past the last victim, so this makes the new node the first candidate.
    hscModel.lastVictim = static_cast<uint16_t>(node - 1);
    ReclaimSlots(hscModel);
    EXPECT_EQ(hscModel.lastVictim, node);
    EXPECT_EQ(ListOf(node), c.after);
    unsigned total = 0;
    for (auto& sc : c.after) total += sc.second;
    EXPECT_EQ(hscModel.nodes[node].total, total);
    EXPECT_EQ(hscModel.nodes[node].lowCount, c.lowCount);
    EXPECT_EQ(hscModel.nodes[node].distinctMinusOne + 1u, c.after.size());
    // Each dropped symbol gives one slot back to the pool: four symbols reduced to two add two
    // slots.
    EXPECT_EQ(FreePoolLength(), poolBefore + c.before.size() - c.after.size());
    std::string why;
    EXPECT_TRUE(CheckStoreInvariants(hscModel, &why)) << why;
  }
}

// The search goes round robin from the last victim, skipping nodes with a
// single symbol and nodes whose update is pending up to the current entry.
TEST_F(ContextStore, VictimSearchSkipsSingleAndPendingNodes) {
  uint16_t first = MakeNode({{'a', 1}, {'b', 2}});  // node 9999
  uint16_t single = MakeNode({{'c', 4}});           // 9998
  uint16_t third = MakeNode({{'d', 1}, {'e', 2}});  // 9997
  ASSERT_EQ(first, 9999);
  ASSERT_EQ(single, 9998);
  ASSERT_EQ(third, 9997);

  // Entries 0 and 1 hold the third and the first node; updatingEntry then decides which of them
  // are spared.
  hscModel.pendingUpdates[0] = {third, kNone};
  hscModel.pendingUpdates[1] = {first, kNone};
  hscModel.pendingCount = 2;
  hscModel.updatingEntry = 1;  // both entries are spared
  hscModel.lastVictim = 9996;
  // Starting after 9996, the search passes 9997 (pending), 9998 (one symbol) and 9999 (pending),
  // then wraps round to the low numbers before it comes to this node.
  uint16_t untouched = MakeNode({{'f', 1}, {'g', 1}});  // 9996, reached only after wrapping
  ReclaimSlots(hscModel);
  EXPECT_EQ(hscModel.lastVictim, untouched);

  hscModel.updatingEntry = 0;  // entry 1 already processed: it may be chosen
  // The next candidate is 9999, the node in entry 1, so the result depends directly on that entry
  // no longer being spared.
  hscModel.lastVictim = 9998;
  ReclaimSlots(hscModel);
  EXPECT_EQ(hscModel.lastVictim, first);
  hscModel.updatingEntry = -1;
}

TEST_F(ContextStore, NodesAreTakenFromTheTopAndRecycledLeastRecentFirst) {
  std::vector<uint16_t> made;
  for (int i = 0; i < kNodeCount; ++i) {
    // The multiplier is odd, so different values of i give different 32-bit histories and each
    // creation makes a new order 4 context.
    hscModel.history = static_cast<uint32_t>(i) * 2654435761u;
    FindLongestContext(hscModel);
    CreateContext(hscModel, 4, 'x');
    made.push_back(hscModel.lruHead);
  }
  EXPECT_EQ(made.front(), 9999);
  EXPECT_EQ(made.back(), 0);
  EXPECT_EQ(hscModel.events.nodeRecycles, 0u);
  TouchContext(hscModel, 9999);  // now the most recent: 9,998 is the oldest
  // Saved before the node is recycled, because the next creation overwrites it; it is needed below
  // to look for the old context.
  uint32_t oldContext = hscModel.nodes[9998].contextBytes;
  hscModel.history = 0x01020304;
  FindLongestContext(hscModel);
  CreateContext(hscModel, 2, 'y');
  EXPECT_EQ(hscModel.lruHead, 9998);
  EXPECT_EQ(hscModel.events.nodeRecycles, 1u);
  EXPECT_EQ(hscModel.order4Budget, kOrder4Budget - 1);
  // This history shares no order 2 context with the new 0x01020304, so a hit could only come from
  // a stale link to the recycled node.
  hscModel.history = oldContext;
  EXPECT_EQ(FindLongestContext(hscModel), kNone) << "the recycled context must leave its bucket";
  hscModel.history = 0x01020304;
  EXPECT_EQ(FindLongestContext(hscModel), 9998);
  std::string why;
  EXPECT_TRUE(CheckStoreInvariants(hscModel, &why)) << why;
}

TEST_F(ContextStore, FindsTheLongestMatchingOrderThenShorterOnes) {
  hscModel.history = 0x44332211;
  FindLongestContext(hscModel);
  // Nodes are handed out downwards, so order k gets node 9995 + k.
  for (int k = 4; k >= 0; --k) CreateContext(hscModel, static_cast<uint8_t>(k), 'z');  // nodes 9999 (order 4) .. 9995
  hscModel.history = 0x55332211;  // differs in c4: orders 3 down to 0 match
  EXPECT_EQ(FindLongestContext(hscModel), 9998);
  // Each call carries on from the match before it, so the order of these calls matters: orders 2,
  // 1 and 0 follow, then kNone.
  EXPECT_EQ(FindNextContext(hscModel), 9997);
  EXPECT_EQ(FindNextContext(hscModel), 9996);
  EXPECT_EQ(FindNextContext(hscModel), 9995);
  EXPECT_EQ(FindNextContext(hscModel), kNone);
}

TEST(ContextStoreMemory, TakesItsTablesFromTheWorkMemory) {
  ReleaseAll(TestJob().memory);
  size_t start = TestJob().memory.top;
  InitModel(hscModel, TestJob());
  EXPECT_EQ(TestJob().memory.top - start, 21036u);
  ReleaseAll(TestJob().memory);

  size_t end = TestJob().memory.end;
  // One byte less than the 21036 measured above, so the test pins the exact limit at which
  // initialisation must stop.
  TestJob().memory.end = TestJob().memory.top + 21035;
  try {
    InitModel(hscModel, TestJob());
    // Reached only if nothing was thrown; without it a missing stop would pass unnoticed.
    ADD_FAILURE() << "expected the run to stop";
  } catch (const CodecStop& stop) {
    EXPECT_EQ(stop.result, CodecResult::OutOfMemory);
  }
  // The job is shared with other tests, which would otherwise inherit the shortened work memory.
  TestJob().memory.end = end;
  ReleaseAll(TestJob().memory);
}

}  // namespace
