// Inputs that drive the model into its rare paths, with the store checked
// while they are taken, and the escape estimate on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "hsc/context_store.h"
#include "hsc/hsc_codec.h"
#include "hsc/symbol_coding.h"
#include "hsc_test_util.h"
#include "support/codec_test_job.h"
#include "support/stream_io.h"

namespace {

struct Reached {
  HscEvents events;
  uint8_t maxOrder = 0;
  unsigned checks = 0;
  size_t followed = 0;  // bytes whose longest context a successor named
};

// Packs byte by byte through the general step, checking the store after the
// first few occurrences of each rare event and at regular intervals; and at
// every byte that the successor the previous top node noted, when taken,
// is the longest context a search finds.
std::vector<uint8_t> PackChecked(const std::vector<uint8_t>& input, Reached& reached) {
  return RunOnBytes({}, [&] {
    ResetStreams(streams, false, false);
    streams.outputTotal = 0;
    ReleaseAll(TestJob().memory);
    InitModel(hscModel, TestJob());
    StartEncoding(coder);
    HscEvents seen;
    unsigned checksOf[6] = {};
    uint8_t lastMax = hscModel.maxOrder;
    auto check = [&](const char* why, size_t at) {
      std::string what;
      ++reached.checks;
      ASSERT_TRUE(CheckStoreInvariants(hscModel, &what)) << what << " (after byte " << at << ", " << why << ")";
    };
    for (size_t i = 0; i < input.size(); ++i) {
      HscModel& s = hscModel;
      if (const uint16_t followed = SuccessorOf(s.nodes, s.previousTop, s.history, s.maxOrder); followed != kNone) {
        ++reached.followed;
        const uint16_t previousTop = s.previousTop;
        s.previousTop = kNone;  // no successor to take: the search alone
        const uint16_t searched = FindLongestContext(s);
        s.previousTop = previousTop;
        ASSERT_EQ(followed, searched) << "successor taken at byte " << i;
      }
      EncodeHscByte(hscModel, input[i]);
      const HscEvents& e = hscModel.events;
      const std::pair<uint32_t, uint32_t> kinds[] = {{e.slotReclaims, seen.slotReclaims},
                                                     {e.nodeRecycles, seen.nodeRecycles},
                                                     {e.rescalesByTotal, seen.rescalesByTotal},
                                                     {e.rescalesByConfidence, seen.rescalesByConfidence},
                                                     {e.arenaCompactions, seen.arenaCompactions}};
      bool due = i % 8192 == 0;
      for (int k = 0; k < 5; ++k)
        if (kinds[k].first != kinds[k].second && checksOf[k] < 6) ++checksOf[k], due = true;
      if (hscModel.maxOrder != lastMax) due = true, lastMax = hscModel.maxOrder;
      seen = e;
      if (due) check("rare event or interval", i);
      if (::testing::Test::HasFatalFailure()) return;
    }
    check("end", input.size());
    reached.events = hscModel.events;
    reached.maxOrder = hscModel.maxOrder;
    EncodeHscEnd(hscModel);
    FinishEncoding(coder);
    ReleaseAll(TestJob().memory);
  });
}

// Packs through one form of the packing loop (PackHsc picks the one the
// processor runs best).
std::vector<uint8_t> PackThrough(const std::vector<uint8_t>& input, void (*encode)(HscModel&, CodingStreams&)) {
  return RunOnBytes(input, [&] {
    ResetStreams(streams, false, false);
    streams.outputTotal = 0;
    ReleaseAll(TestJob().memory);
    RefillInput(streams);
    InitModel(hscModel, TestJob());
    StartEncoding(coder);
    encode(hscModel, streams);
    EncodeHscEnd(hscModel);
    FinishEncoding(coder);
    ReleaseAll(TestJob().memory);
  });
}

// Unpacks through one form of the unpacking loop (UnpackHsc picks the one
// the processor runs best).
std::vector<uint8_t> UnpackThrough(const std::vector<uint8_t>& packed, bool (*decode)(HscModel&, CodingStreams&, uint32_t)) {
  return RunOnBytes(packed, [&] {
    ResetStreams(streams, true, false);
    ReleaseAll(TestJob().memory);
    RefillInput(streams);
    InitModel(hscModel, TestJob());
    StartDecoding(hscModel.decoder, streams);
    EXPECT_TRUE(decode(hscModel, streams, 1u << 30));
    EndDecoding(hscModel.decoder);
    FlushUnpacked(streams);
    ReleaseAll(TestJob().memory);
  });
}

TEST(HscModelPaths, RarePathsKeepTheStoreSoundAndRoundTrip) {
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    bool reclaims, recycles, dropsToOrder3, rescalesByTotal, rescalesByConfidence;
  };
  std::vector<uint8_t> runs(40000, 'a');
  for (size_t i = 20000; i < runs.size(); i += 3) runs[i] = 'b';
  // Text after order 4 is off: its longest contexts are of order 3, and
  // their successors are taken from then on.
  std::vector<uint8_t> textAfterOrder4 = PseudoRandomBytes(150000, 11, 40);
  const std::vector<uint8_t> text = WordSoup(100000, 7);
  textAfterOrder4.insert(textAfterOrder4.end(), text.begin(), text.end());
  const Case cases[] = {
      {"many distinct contexts of a small alphabet", PseudoRandomBytes(150000, 11, 40), true, true, true, false,
       false},
      {"runs, then a second symbol", runs, false, false, false, true, false},
      // symbols found far below their context's average count wear confidence down
      {"text-like", WordSoup(200000, 5), false, false, false, false, true},
      {"text after order 4 is off", textAfterOrder4, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reached r;
    std::vector<uint8_t> packed = PackChecked(c.input, r);
    if (::testing::Test::HasFatalFailure()) return;
    // The general step here; both forms of the packing loop, and the packer
    // with whichever it picks.
    EXPECT_EQ(packed, PackBytes(c.input)) << "the general step is the packer";
    EXPECT_EQ(packed, PackThrough(c.input, EncodeHscInput));
    if (HscBitInstructionsRun()) {
      EXPECT_EQ(packed, PackThrough(c.input, EncodeHscInputWithBitInstructions));
    }
    EXPECT_GT(r.followed, c.input.size() / 200) << "a successor names the longest context of many bytes";
    if (c.reclaims) {
      EXPECT_GT(r.events.slotReclaims, 0u);
      EXPECT_GT(r.events.arenaCompactions, 0u) << "a full pool packs the lists together";
    }
    if (c.recycles) {
      EXPECT_GT(r.events.nodeRecycles, 10000u);
    }
    if (c.dropsToOrder3) {
      EXPECT_EQ(r.maxOrder, kTopOrder - 1);
    }
    if (c.rescalesByTotal) {
      EXPECT_GT(r.events.rescalesByTotal, 0u);
    }
    if (c.rescalesByConfidence) {
      EXPECT_GT(r.events.rescalesByConfidence, 0u);
    }
    Unpacked u = UnpackBytes(packed, static_cast<uint32_t>(c.input.size()));
    EXPECT_TRUE(u.bytes == c.input);
    // Both forms of the step, whichever UnpackHsc took.
    EXPECT_TRUE(UnpackThrough(packed, DecodeHscOutput) == c.input);
    if (HscBitInstructionsRun()) {
      EXPECT_TRUE(UnpackThrough(packed, DecodeHscOutputWithBitInstructions) == c.input);
    }
    EXPECT_EQ(u.crc, ReferenceCrc(c.input));
    EXPECT_FALSE(u.overrun);
  }
}

TEST(HscEscapeCount, FollowsTheNodesShape) {
  ReleaseAll(TestJob().memory);
  InitModel(hscModel, TestJob());
  HscModel& s = hscModel;
  const uint16_t node = 0;
  struct Case {
    const char* what;
    uint8_t order, distinctMinusOne;
    uint16_t total;
    uint8_t onceSeen;
    unsigned low, escape;
  };
  const Case cases[] = {
      {"seen once, estimate 16", 0, 0, 1, 16, 1, 2},
      {"seen once, estimate 15", 3, 0, 1, 15, 1, 1},
      {"all 256 values present", 1, 255, 700, 0, 40, 1},
      {"one symbol, no low count", 2, 0, 9, 0, 0, 1},
      {"one symbol, low count", 2, 0, 2, 0, 1, 1},
      {"few symbols, large total", 2, 2, 50, 0, 3, 3},
      {"four symbols, all once", 4, 3, 4, 0, 4, 8 + 2},
      {"ratio rounded down", 4, 3, 6, 0, 3, 4},
      {"ratio below one", 4, 3, 8, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.nodes[node].order = c.order;
    s.nodes[node].distinctMinusOne = c.distinctMinusOne;
    s.nodes[node].total = c.total;
    s.onceSeenEscape[c.order] = c.onceSeen;
    EXPECT_EQ(EscapeCount(hscModel, node, c.low), c.escape);
  }
  ReleaseAll(TestJob().memory);
}

}  // namespace
