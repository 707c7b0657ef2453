// The wide forms of a later context's sums and search against a plain walk,
// on lists around the block sizes, with none, some and all excluded.
#include "hsc/participants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/bit_instructions.h"

namespace {

struct List {
  // Room for the blocks read past the end, as the arena has.
  std::vector<uint8_t> symbols = std::vector<uint8_t>(256 + 64, 0xAA);
  std::vector<uint16_t> counts = std::vector<uint16_t>(256 + 64, 0x7777);
  unsigned length = 0;
  ExclusionBits excluded{};
  std::vector<bool> out = std::vector<bool>(256, false);
};

uint32_t Next(uint32_t& x) {
  x = x * 1664525u + 1013904223u;
  return x >> 8;
}

// A list of distinct symbols; excluded with odds `share` in 8; counts up to
// `most` (a list's counts add up to less than 8,000).
List MakeList(unsigned length, unsigned share, unsigned most, uint32_t seed) {
  List l;
  l.length = length;
  std::vector<uint8_t> order(256);
  for (unsigned v = 0; v < 256; ++v) order[v] = static_cast<uint8_t>(v);
  for (unsigned v = 255; v > 0; --v) std::swap(order[v], order[Next(seed) % (v + 1)]);
  for (unsigned i = 0; i < length; ++i) {
    l.symbols[i] = order[i];
    l.counts[i] = static_cast<uint16_t>(1 + Next(seed) % most);
  }
  for (unsigned v = 0; v < 256; ++v) {
    if (Next(seed) % 8 >= share) continue;
    l.out[v] = true;
    l.excluded.bytes[v / 8] = static_cast<uint8_t>(l.excluded.bytes[v / 8] | (1u << (v % 8)));
  }
  return l;
}

ParticipantSums Walk(const List& l, unsigned position) {
  ParticipantSums s{0, 0, 0};
  for (unsigned i = 0; i < l.length; ++i) {
    if (l.out[l.symbols[i]]) continue;
    s.total += l.counts[i];
    s.low += l.counts[i] < 3;
    if (i < position) s.below += l.counts[i];
  }
  return s;
}

TEST(HscParticipants, WideFormsAgreeWithAWalk) {
  // A build without the wide forms has their plain stand-ins: those too.
  if (VARK_WIDE_VECTOR_FORMS && !HasWideVectors()) GTEST_SKIP() << "this processor has only the portable walks";
  uint32_t seed = 1;
  for (unsigned length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 100u, 255u, 256u}) {
    for (unsigned share : {0u, 3u, 7u, 8u}) {
      const unsigned most = length > 30 ? 30 : 3;  // many counts below 3, or few
      const List l = MakeList(length, share, most, seed++);
      const std::string what = "length " + std::to_string(length) + ", excluded " + std::to_string(share) + "/8";
      for (unsigned position : {0u, 1u, length / 2, length - 1, length}) {
        const ParticipantSums want = Walk(l, position), got = SumParticipantsWide(l.symbols.data(), l.counts.data(), length, position, l.excluded);
        EXPECT_EQ(got.total, want.total) << what << ", position " << position;
        EXPECT_EQ(got.low, want.low) << what;
        EXPECT_EQ(got.below, want.below) << what << ", position " << position;
      }
      // Every target from 0 to past the participants' total.
      const unsigned total = Walk(l, length).total;
      for (unsigned target = 0; target <= total; ++target) {
        const ParticipantFound f = FindParticipantWide(l.symbols.data(), l.counts.data(), length, target, l.excluded);
        if (target == total) {
          EXPECT_EQ(f.position, length) << what;
          EXPECT_EQ(f.below, total) << what;
          continue;
        }
        ASSERT_LT(f.position, length) << what << ", target " << target;
        EXPECT_FALSE(l.out[l.symbols[f.position]]) << what;
        EXPECT_EQ(f.below, Walk(l, f.position).below) << what << ", target " << target;
        EXPECT_EQ(f.upTo, f.below + l.counts[f.position]) << what;
        EXPECT_LE(f.below, target);
        EXPECT_GT(f.upTo, target);
      }
    }
  }
}

}  // namespace
