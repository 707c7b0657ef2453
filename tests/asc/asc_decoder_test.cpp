// The unpacker's window, its output guard, and damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "asc/asc.h"
#include "asc/asc_model.h"
#include "asc_test_support.h"
#include "coding/arithmetic_coder.h"
#include "coding/coding_streams.h"

#include "support/codec_test_job.h"

namespace {

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void ExpectRoundTrip(const std::vector<uint8_t>& input) {
  UnpackResult result = Unpack(Pack(input), static_cast<uint32_t>(input.size()));
  ASSERT_EQ(result.bytes.size(), input.size());
  EXPECT_TRUE(result.bytes == input);
  EXPECT_EQ(result.outputTotal, input.size());
  EXPECT_EQ(result.crc, StandardCrc(input));
  EXPECT_FALSE(result.overrun);
}

TEST(AscDecoder, SizesAroundTheWindow) {
  std::vector<uint8_t> text = TextSample();
  for (size_t n : {32767u, 32768u, 32769u, 65536u}) {
    SCOPED_TRACE(n);
    ExpectRoundTrip(std::vector<uint8_t>(text.begin(), text.begin() + static_cast<long>(n)));
  }
}

// A match that crosses the window's end copies from bytes already flushed,
// and its source wraps apart from its destination.
TEST(AscDecoder, MatchAcrossTheWindowEnd) {
  std::vector<uint8_t> random = RandomBytes(32760, 5);
  std::vector<uint8_t> copied(random.begin() + 12760, random.begin() + 12860);
  std::vector<uint8_t> wrapped(random.begin() + 32700, random.end());  // source wraps too
  std::vector<uint8_t> input = Concat({random, copied, RandomBytes(1000, 6), wrapped, Bytes("end")});
  std::vector<AscEvent> events = DecodeEvents(Pack(input));
  EXPECT_EQ(EventAt(events, 32760), Match(32760, 19999, 100));
  EXPECT_EQ(EventAt(events, 33860), Match(33860, 1159, 60));
  ExpectRoundTrip(input);
}

// Output stops at the member's size: a stream that would go on marks the
// member damaged; one that ends in time does not.
TEST(AscDecoder, OutputGuard) {
  struct Case {
    std::vector<uint8_t> input;
    uint32_t originalSize;
    size_t produced;
    bool overrun;
  };
  const Case cases[] = {
      {Bytes("abcabcabc"), 9, 9, false},    // exact: the end event follows
      {Bytes("abcabcabc"), 20, 9, false},   // short output shows in the CRC
      {Bytes("abcabcabc"), 3, 3, true},     // stopped before the match
      {Bytes("abcabcabc"), 2, 2, true},     // stopped between literals
      {Bytes("abcabcabc"), 5, 5, true},     // a match cut at the size
      {std::vector<uint8_t>(40000, 7), 33000, 33000, true},  // cut after a window flush
      {{}, 10, 0, false},                   // only the end event
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input.size()) + " as " + std::to_string(c.originalSize));
    UnpackResult result = Unpack(Pack(c.input), c.originalSize);
    EXPECT_EQ(result.bytes, std::vector<uint8_t>(c.input.begin(), c.input.begin() + static_cast<long>(c.produced)));
    EXPECT_EQ(result.outputTotal, c.produced);
    EXPECT_EQ(result.overrun, c.overrun);
  }
}

// A stream can reserve an escape after every value was seen; a damaged one
// may then take it. The unpacker stops and marks the member instead of
// decoding from an empty tree.
TEST(AscDecoder, EscapeIntoAnEmptyTreeIsDamage) {
  for (bool lengths : {false, true}) {
    SCOPED_TRACE(lengths ? "lengths" : "literals");
    size_t produced = 0;
    std::vector<uint8_t> packed = RunOnBytes({}, [&] {
      ResetAscStreams(false, 0);
      ascModel.Reset();
      StartEncoding(coder);
      auto literal = [&](unsigned b) {
        ascModel.EncodeKind(coder, AscKind::Literal);
        ascModel.EncodeLiteral(coder, b);
        ++produced;
      };
      auto match = [&](unsigned length) {
        ascModel.EncodeKind(coder, AscKind::Match);
        ascModel.EncodeMatch(coder, 0, length);
        produced += length;
      };
      if (!lengths) {
        for (unsigned b = 0; b < 256; ++b) literal(b);
        literal(0);
        literal(0);  // the third occurrence brings the escape back
        ASSERT_EQ(ascModel.literals.escape, 1);
        ascModel.EncodeKind(coder, AscKind::Literal);
        unsigned known = ascModel.literals.known.Total();
        Encode(coder, known, known + 1, known + 1);
      } else {
        literal(1);
        for (unsigned length : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 786u}) match(length);
        for (unsigned symbol = 16; symbol < 64; ++symbol) match(16 * (symbol - 16) + 18);
        match(3);
        match(3);
        ASSERT_EQ(ascModel.lengths.unseen.Total(), 0u);
        ASSERT_EQ(ascModel.lengths.escape, 1);
        ascModel.EncodeKind(coder, AscKind::Match);
        Encode(coder, 0, ascModel.slotTree.Leaf(0), ascModel.slotTree.Total());  // slot 0 before activation
        unsigned known = ascModel.lengths.known.Total();
        Encode(coder, known, known + 1, known + 1);
      }
      FinishEncoding(coder);
    });
    UnpackResult result = Unpack(packed, 1000000);
    EXPECT_TRUE(result.overrun);
    EXPECT_EQ(result.bytes.size(), produced);
  }
}

// Random corruption and truncation: the unpacker ends, stays within the
// member's size, and flags the damage through the CRC or the guard.
TEST(AscDecoder, DamagedStreamsEndAndShowTheDamage) {
  std::vector<uint8_t> input = Concat({TextSample(), BinarySample(20000)});
  input.resize(60000);
  const std::vector<uint8_t> packed = Pack(input);
  const uint32_t crc = StandardCrc(input);
  std::mt19937 rng(2024);
  auto check = [&](const std::vector<uint8_t>& damaged) {
    UnpackResult result = Unpack(damaged, static_cast<uint32_t>(input.size()));
    ASSERT_LE(result.outputTotal, input.size());
    if (result.bytes != input) {
      EXPECT_TRUE(result.crc != crc || result.overrun);
    }
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> damaged = packed;
    const int hits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < hits; ++i) {
      const size_t at = rng() % damaged.size();
      if (trial % 5 == 0) {  // a smashed run of bytes
        for (size_t j = at; j < std::min(damaged.size(), at + 64); ++j) damaged[j] = static_cast<uint8_t>(rng());
      } else {
        damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
    }
    check(damaged);
  }
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{100}, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE(keep);
    check(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(keep)));
  }
}

// The portable form of the unpacking loop and the one with the bit
// manipulation instructions give the same bytes and the same verdict, on
// whole streams and damaged ones alike.
TEST(AscDecoder, BothFormsOfTheLoopAgree) {
  if (!asc_detail::HasBitInstructions()) GTEST_SKIP() << "this processor has only the portable form";
  std::vector<uint8_t> input = Concat({TextSample(), BinarySample(100000)});
  const std::vector<uint8_t> packed = Pack(input);
  auto run = [&](const std::vector<uint8_t>& stream, CodecResult (*unpack)(CodecJob&)) {
    CodecResult result{};
    std::vector<uint8_t> bytes = RunOnBytes(stream, [&] {
      ResetAscStreams(true, input.size());
      result = unpack(TestJob());
    });
    return std::make_pair(result, bytes);
  };
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<uint8_t> stream = packed;
    if (trial % 4 == 1) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    if (trial % 4 == 2) stream.resize(rng() % stream.size());
    if (trial % 4 == 3)
      for (auto& b : stream)
        if (rng() % 500 == 0) b = static_cast<uint8_t>(rng());
    const auto portable = run(stream, asc_detail::UnpackPortable);
    const auto fast = run(stream, asc_detail::UnpackWithBitInstructions);
    EXPECT_EQ(portable.first, fast.first);
    EXPECT_TRUE(portable.second == fast.second);
    if (trial == 0) {
      EXPECT_TRUE(portable.second == input);
    }
  }
}

}  // namespace
