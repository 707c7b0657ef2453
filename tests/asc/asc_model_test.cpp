// The models' update rules at their boundaries, and their symmetry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "asc/asc_model.h"
#include "asc/frequency_tree.h"
#include "asc/indexed_counts.h"
#include "asc_test_support.h"
#include "coding/arithmetic_coder.h"
#include "coding/arithmetic_decoder.h"
#include "coding/coding_streams.h"

#include "support/codec_test_job.h"

namespace {

// Encoding into counted-only output, so model steps can run without files.
class AscModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStreams(streams, false, false);
    streams.trial = true;  // the encoder's flushes only count
    StartEncoding(coder);
    ascModel.Reset();
  }
};

TEST(FrequencyTree, FindLowCumAndHalve) {
  FrequencyTree<16> tree;
  tree.Init(0);
  tree.Increase(3, 5, 1000);
  tree.Increase(9, 2, 1000);
  tree.Increase(15, 1, 1000);
  EXPECT_EQ(tree.Total(), 8u);
  unsigned low, high;
  // Ties go right: zero leaves between 3 and 9 are never found.
  EXPECT_EQ(tree.Find(0, low, high), 3u);
  EXPECT_EQ(tree.Find(4, low, high), 3u);
  EXPECT_EQ(tree.Find(5, low, high), 9u);
  EXPECT_EQ(low, 5u);
  EXPECT_EQ(high, 7u);
  EXPECT_EQ(tree.Find(7, low, high), 15u);
  EXPECT_EQ(tree.LowCum(15), 7u);
  tree.Halve();  // 5 -> 2, 2 -> 1, 1 stays 1
  EXPECT_EQ(tree.Leaf(3), 2u);
  EXPECT_EQ(tree.Leaf(9), 1u);
  EXPECT_EQ(tree.Leaf(15), 1u);
  EXPECT_EQ(tree.Total(), 4u);
  tree.Remove(3);
  EXPECT_EQ(tree.Total(), 2u);
  EXPECT_EQ(tree.LowCum(9), 0u);
}

// The one-pass forms must walk, sum and update exactly as Find, LowCum and
// Increase do, on every tree shape, including zero leaves, ties and halving.
template <unsigned N>
void CheckFusedTreeSteps(uint32_t seed) {
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  FrequencyTree<N> fused, plain;
  fused.Init(0);
  for (unsigned s = 0; s < N; ++s)
    if (random() % 3 != 0) fused.Increase(s, random() % 20, 60000);
  fused.Increase(static_cast<unsigned>(random() % N), 1, 60000);  // never empty
  plain = fused;
  const unsigned limit = 3 * fused.Total();  // some steps below halve
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("N " + std::to_string(N) + " step " + std::to_string(step));
    unsigned low, high, plainLow, plainHigh;
    const unsigned f = random() % plain.Total();
    const unsigned s = plain.Find(f, plainLow, plainHigh);
    plain.Increase(s, 8, limit);
    ASSERT_EQ(fused.FindAndIncrease(f, 8, limit, low, high), s);
    EXPECT_EQ(low, plainLow);
    EXPECT_EQ(high, plainHigh);
    const unsigned u = random() % N;
    const unsigned plainCum = plain.LowCum(u);
    plain.Increase(u, 3, limit);
    EXPECT_EQ(fused.LowCumAndAdd(u, 3), plainCum);
    fused.HalveAt(limit);
    ASSERT_EQ(std::vector<uint16_t>(fused.t, fused.t + 2 * N), std::vector<uint16_t>(plain.t, plain.t + 2 * N));
  }
}

TEST(FrequencyTree, OnePassFormsAgreeWithTheSeparateSteps) {
  CheckFusedTreeSteps<256>(1);
  CheckFusedTreeSteps<64>(2);
  CheckFusedTreeSteps<16>(3);
  CheckFusedTreeSteps<32>(4);  // an odd number of levels
  CheckFusedTreeSteps<2>(5);
}

// The unpacker's counts find, widen and halve exactly as the tree does,
// with either way of counting: empty symbols and whole empty blocks (ties
// go right across them), the first and last value of the total, the
// format's steps and limits, and halvings on the way. The targets come as
// a decoder's offsets too, over the ranges a decoder has (the widest, 2^16,
// and the narrowest, 2^14 + 1), at both ends of a target's offsets.
template <unsigned N, class Counting>
void CheckIndexedCounts(unsigned step, unsigned limit, uint32_t seed) {
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  FrequencyTree<N> tree;
  IndexedCounts<N, Counting> counts;
  tree.Init(0);
  counts.Init(0);
  for (unsigned s = 0; s < N; ++s) {
    if (s % 32 >= 16 || random() % 3 == 0) continue;  // every other block empty, and a third of the rest
    const unsigned leaf = 1 + random() % 5;
    tree.Increase(s, leaf, 60000);
    counts.Increase(s, leaf, 60000);
  }
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE("N " + std::to_string(N) + " step " + std::to_string(i));
    const unsigned total = tree.Total();
    ASSERT_EQ(counts.Total(), total);
    const unsigned f = i % 3 == 0 ? 0 : i % 3 == 1 ? total - 1 : random() % total;
    unsigned low, high, treeLow, treeHigh;
    const unsigned s = tree.FindAndIncrease(f, step, limit, treeLow, treeHigh);
    if (i % 4 == 0) {
      ASSERT_EQ(counts.FindAndIncrease(f, step, limit, low, high), s);
    } else {
      // The offsets of f's first and last dividends (offset + 1) * total - 1
      // in [f * range, (f + 1) * range), each an offset's when total <= range.
      const unsigned range = i % 4 == 1 ? 65536 : i % 4 == 2 ? 16385 : 16385 + random() % 49151;
      const unsigned first = (f * range + total) / total - 1, last = (f + 1) * range / total - 1;
      const unsigned offset = i % 8 < 4 ? first : last;
      ASSERT_EQ(((offset + 1) * total - 1) / range, f);
      ASSERT_EQ(counts.FindTargetAndIncrease(offset, total, range, step, limit, low, high), s) << "range " << range;
    }
    EXPECT_EQ(low, treeLow);
    EXPECT_EQ(high, treeHigh);
    if (i % 7 == 0) {  // a value not found, as an escape's learning adds one
      const unsigned u = random() % N;
      tree.Increase(u, step, limit);
      counts.Increase(u, step, limit);
    }
    for (unsigned v = 0; v < N; ++v) ASSERT_EQ(counts.Leaf(v), tree.Leaf(v)) << v;
  }
}

TEST(IndexedCounts, FindWidenAndHalveAsTheTree) {
  using indexed_detail::CountedTops;
  using indexed_detail::SummedLanes;
  CheckIndexedCounts<256, SummedLanes>(1, 1000, 1);  // literals
  CheckIndexedCounts<256, CountedTops>(1, 1000, 2);
  CheckIndexedCounts<64, SummedLanes>(8, 6000, 3);  // lengths
  CheckIndexedCounts<64, CountedTops>(8, 6000, 4);
  CheckIndexedCounts<16, SummedLanes>(24, 6000, 5);  // distance slots
  CheckIndexedCounts<16, CountedTops>(24, 6000, 6);
}

TEST_F(AscModelTest, KindHalving) {
  struct Case {
    uint16_t literal, match;
    AscKind kind;
    uint16_t literalAfter, matchAfter;
  };
  const Case cases[] = {
      {3000, 3000, AscKind::Literal, 1520, 1500},  // sum 6000: halved after the step
      {2999, 3000, AscKind::Literal, 3039, 3000},  // sum 5999: not halved
      {1, 5999, AscKind::Match, 1, 3019},          // a count of 1 stays 1
      {3000, 3000, AscKind::End, 3000, 3000},      // the end changes nothing
  };
  for (const auto& c : cases) {
    ascModel.Reset();
    ascModel.kindContext = 2;
    ascModel.kindCounts[2][0] = c.literal;
    ascModel.kindCounts[2][1] = c.match;
    if (c.kind == AscKind::Match) ascModel.bytesSeen = 10;
    ascModel.EncodeKind(coder, c.kind);
    EXPECT_EQ(ascModel.kindCounts[2][0], c.literalAfter);
    EXPECT_EQ(ascModel.kindCounts[2][1], c.matchAfter);
    EXPECT_EQ(ascModel.kindContext, c.kind == AscKind::End ? 2u : c.kind == AscKind::Match ? 1u : 0u);
  }
}

// A literal whose step makes the tree halve and leaves it at exactly 3
// lowers the escape like a third occurrence.
TEST_F(AscModelTest, HalvingToThreeLowersTheLiteralEscape) {
  for (unsigned before : {5u, 6u, 7u}) {
    SCOPED_TRACE(before);
    ascModel.Reset();
    ascModel.literals.known.Increase('x', before, 60000);
    ascModel.literals.known.Increase('y', 999 - before, 60000);
    ascModel.literals.unseen.Remove('x');
    ascModel.literals.unseen.Remove('y');
    ascModel.literals.escape = 5;
    ascModel.EncodeLiteral(coder, 'x');
    EXPECT_EQ(ascModel.literals.known.Leaf('x'), (before + 1) / 2);
    EXPECT_EQ(ascModel.literals.escape, before < 7 ? 4 : 5);
  }
}

TEST_F(AscModelTest, EscapeWeightsRiseAndFallToTheirFloors) {
  ascModel.EncodeLiteral(coder, 'a');  // escape: 1 -> 2
  EXPECT_EQ(ascModel.literals.escape, 2);
  ascModel.EncodeLiteral(coder, 'a');
  ascModel.EncodeLiteral(coder, 'a');  // third occurrence: 2 -> 1
  EXPECT_EQ(ascModel.literals.escape, 1);
  ascModel.EncodeLiteral(coder, 'b');
  ascModel.EncodeLiteral(coder, 'b');
  ascModel.EncodeLiteral(coder, 'b');  // 2 -> 1 again
  ascModel.literals.escape = 1;
  ascModel.EncodeLiteral(coder, 'c');
  ascModel.EncodeLiteral(coder, 'c');
  ascModel.literals.escape = 1;
  ascModel.EncodeLiteral(coder, 'c');  // would be 0: floor 1
  EXPECT_EQ(ascModel.literals.escape, 1);

  ascModel.EncodeMatch(coder, 0, 3);  // length escape: 8 -> 16
  EXPECT_EQ(ascModel.lengths.escape, 16);
  ascModel.EncodeMatch(coder, 0, 3);
  ascModel.EncodeMatch(coder, 0, 3);  // leaf reaches 24: 16 -> 8
  EXPECT_EQ(ascModel.lengths.escape, 8);
  ascModel.EncodeMatch(coder, 0, 4);  // 8 -> 16
  ascModel.EncodeMatch(coder, 0, 4);
  ascModel.lengths.escape = 8;
  ascModel.EncodeMatch(coder, 0, 4);  // would be 0: floor 1, not 8
  EXPECT_EQ(ascModel.lengths.escape, 1);
}

TEST_F(AscModelTest, NeighbourBoostsStopBelowTheTop) {
  ascModel.EncodeLiteral(coder, 250);
  for (unsigned j = 240; j < 256; ++j) {
    unsigned expected = j == 250 ? 0 : (j >= 242 && j <= 254) ? 2 : 1;
    EXPECT_EQ(ascModel.literals.unseen.Leaf(j), expected) << j;
  }
  ascModel.EncodeLiteral(coder, 2);
  for (unsigned j = 0; j < 12; ++j) EXPECT_EQ(ascModel.literals.unseen.Leaf(j), j == 2 ? 0u : j <= 9 ? 2u : 1u) << j;

  ascModel.bytesSeen = 1000;
  ascModel.EncodeMatch(coder, 0, 16 * (61 - 16) + 18);  // length symbol 61, extra 0
  for (unsigned j = 54; j < 64; ++j) {
    unsigned expected = j == 61 ? 0 : (j >= 57 && j <= 62) ? 2 : 1;
    EXPECT_EQ(ascModel.lengths.unseen.Leaf(j), expected) << j;
  }
}

TEST_F(AscModelTest, FirstMatchAtFiveOpensSlotsOneToThree) {
  for (unsigned b : {1u, 2u, 3u, 4u, 5u}) ascModel.EncodeLiteral(coder, b);
  ascModel.EncodeMatch(coder, 4, 3);
  EXPECT_EQ(ascModel.slotThreshold, 8);
  EXPECT_EQ(ascModel.nextSlot, 4);
  const unsigned expected[] = {24, 24, 24, 48, 0};
  for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(ascModel.slotTree.Leaf(k), expected[k]) << k;
  EXPECT_EQ(ascModel.bytesSeen, 8);
  ascModel.bytesSeen = 31199;
  ascModel.EncodeMatch(coder, 0, 786);
  EXPECT_EQ(ascModel.bytesSeen, 31200);  // held at the history size
  EXPECT_EQ(ascModel.slotThreshold, 32768);
  EXPECT_EQ(ascModel.nextSlot, 16);
}

TEST(AscModelMapping, SlotsAndLengthSymbols) {
  const std::pair<unsigned, unsigned> slots[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8191, 13}, {16384, 15}, {31199, 15}};
  for (auto [d, slot] : slots) EXPECT_EQ(asc_detail::SlotOf(d), slot) << d;
  struct Length {
    unsigned length, symbol, extra;
  };
  const Length lengths[] = {{3, 0, 0}, {17, 14, 0}, {18, 16, 0}, {33, 16, 15}, {34, 17, 0}, {785, 63, 15}, {786, 15, 0}};
  for (auto l : lengths) {
    unsigned extra = 99;
    EXPECT_EQ(asc_detail::LengthSymbol(l.length, extra), l.symbol) << l.length;
    EXPECT_EQ(extra, l.extra) << l.length;
  }
}

// Whatever valid events go in come back out, through every escape, halving
// and slot activation.
TEST(AscModelSymmetry, RandomEventsDecodeAsEncoded) {
  std::mt19937 engine(99);
  auto rng = [&] { return static_cast<unsigned>(engine()); };
  struct Event {
    AscKind kind;
    unsigned a, b;
  };
  std::vector<Event> events;
  unsigned seen = 0;
  for (int i = 0; i < 60000; ++i) {
    if (seen == 0 || rng() % 3 != 0) {
      unsigned byte = rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 8;
      events.push_back({AscKind::Literal, byte, 0});
      seen = std::min(seen + 1, 31200u);
    } else {
      unsigned length = rng() % 5 == 0 ? 3 + rng() % 784 : 3 + rng() % 20;
      unsigned distance = rng() % 2 == 0 ? rng() % seen : rng() % std::min(seen, 16u);
      events.push_back({AscKind::Match, distance, length});
      seen = std::min(seen + length, 31200u);
    }
  }
  std::vector<uint8_t> packed = RunOnBytes({}, [&] {
    ResetStreams(streams, false, false);
    streams.outputTotal = 0;
    ascModel.Reset();
    StartEncoding(coder);
    for (const auto& e : events) {
      ascModel.EncodeKind(coder, e.kind);
      if (e.kind == AscKind::Literal) ascModel.EncodeLiteral(coder, e.a);
      else ascModel.EncodeMatch(coder, e.a, e.b);
    }
    ascModel.EncodeKind(coder, AscKind::End);
    FinishEncoding(coder);
  });
  RunOnBytes(packed, [&] {
    ResetStreams(streams, true, true);
    RefillInput(streams);
    ascModel.Reset();
    ArithmeticDecoder decoder;
    StartDecoding(decoder, streams);
    for (size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      ASSERT_EQ(ascModel.DecodeKind(decoder), e.kind) << i;
      if (e.kind == AscKind::Literal) {
        ASSERT_EQ(ascModel.DecodeLiteral(decoder), static_cast<int>(e.a)) << i;
      } else {
        AscMatch match{};
        ASSERT_TRUE(ascModel.DecodeMatch(decoder, match));
        ASSERT_EQ(match.distance, e.a) << i;
        ASSERT_EQ(match.length, e.b) << i;
      }
    }
    EXPECT_EQ(ascModel.DecodeKind(decoder), AscKind::End);
  });
}

}  // namespace
