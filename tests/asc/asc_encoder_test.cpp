// The packer's choices: events it codes for small fixtures, options, trials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asc/asc.h"
#include "asc_test_support.h"
#include "coding/coding_streams.h"

#include "support/codec_test_job.h"

namespace {

struct OptionsGuard {
  uint16_t depth = TestJob().searchDepth;
  uint16_t limit = TestJob().distanceLimit;
  ~OptionsGuard() {
    TestJob().searchDepth = depth;
    TestJob().distanceLimit = limit;
  }
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Bytes 0x80..0xFF: never equal to the ASCII of a fixture's probe.
std::vector<uint8_t> HighFiller(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes = RandomBytes(count, seed);
  for (auto& b : bytes) b |= 0x80;
  return bytes;
}

TEST(AscEncoder, WorkedExampleEvents) {
  EXPECT_EQ(DecodeEvents(Pack(std::vector<uint8_t>(4, 0x61))), (std::vector<AscEvent>{Literal(0, 0x61), Match(1, 0, 3)}));
  EXPECT_EQ(DecodeEvents(Pack(Bytes("abcabcabc"))),
            (std::vector<AscEvent>{Literal(0, 'a'), Literal(1, 'b'), Literal(2, 'c'), Match(3, 2, 6)}));
  EXPECT_EQ(DecodeEvents(Pack(std::vector<uint8_t>(100, 0x61))), (std::vector<AscEvent>{Literal(0, 0x61), Match(1, 0, 99)}));
  EXPECT_EQ(DecodeEvents(Pack(std::vector<uint8_t>(800, 0x61))),
            (std::vector<AscEvent>{Literal(0, 0x61), Match(1, 0, 786), Match(787, 0, 13)}));
}

TEST(AscEncoder, TinyInputsAreLiterals) {
  EXPECT_EQ(DecodeEvents(Pack(Bytes("aa"))), (std::vector<AscEvent>{Literal(0, 'a'), Literal(1, 'a')}));
  EXPECT_TRUE(DecodeEvents(Pack({})).empty());
}

// A 3-byte match is used only below the distance limit; longer ones at any
// distance the history holds.
TEST(AscEncoder, DistanceLimitAndHistoryReach) {
  struct Case {
    size_t gap;  // bytes between the two copies' starts
    std::string probe;
    int16_t limit;
    bool matched;
  };
  const Case cases[] = {
      {8192, "abc", 8192, true},  {8193, "abc", 8192, false}, {8193, "abcd", 8192, true},
      {3, "abc", 1, false},       {3, "abc", 3, true},          {5000, "abc", 32767, true}, {31200, "abcdefgh", 8192, true},
      {31201, "abcdefgh", 8192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap) + " probe " + c.probe + " limit " + std::to_string(c.limit));
    OptionsGuard guard;
    TestJob().distanceLimit = c.limit;
    std::vector<uint8_t> probe = Bytes(c.probe);
    std::vector<uint8_t> input =
        Concat({probe, HighFiller(c.gap - probe.size(), 7), probe, Bytes("!")});
    std::vector<AscEvent> events = DecodeEvents(Pack(input));
    AscEvent event = EventAt(events, static_cast<uint32_t>(c.gap));
    if (c.matched) {
      EXPECT_EQ(event, Match(static_cast<uint32_t>(c.gap), static_cast<unsigned>(c.gap - 1), static_cast<unsigned>(probe.size())));
    } else {
      EXPECT_EQ(event, Literal(static_cast<uint32_t>(c.gap), 'a'));
    }
    EXPECT_EQ(Unpack(Pack(input), static_cast<uint32_t>(input.size())).bytes, input);
  }
}

// One step of lazy evaluation: a longer match at the next position wins.
TEST(AscEncoder, LazyStep) {
  // "Zab" then "abcde": the 5-byte match one ahead defers the 3-byte one.
  std::vector<uint8_t> deferred = Bytes("Zab1abcde2Zabcde3");
  std::vector<AscEvent> events = DecodeEvents(Pack(deferred));
  EXPECT_EQ(EventAt(events, 10), Literal(10, 'Z'));
  EXPECT_EQ(EventAt(events, 11), Match(11, 6, 5));
  // Only 3 bytes one ahead: the 4-byte match is coded where it starts.
  std::vector<uint8_t> kept = Bytes("Zabc1abc2Zabc3");
  events = DecodeEvents(Pack(kept));
  EXPECT_EQ(EventAt(events, 9), Match(9, 8, 4));
}

// Depth 1 tries only the newest position with the same hash.
TEST(AscEncoder, SearchDepthOneTriesTheNewestOnly) {
  std::vector<uint8_t> input = Bytes("abcdef1abcX2abcdef3");
  {
    std::vector<AscEvent> events = DecodeEvents(Pack(input));
    EXPECT_EQ(EventAt(events, 12), Match(12, 11, 6));
  }
  OptionsGuard guard;
  TestJob().searchDepth = 1;
  std::vector<AscEvent> events = DecodeEvents(Pack(input));
  EXPECT_EQ(EventAt(events, 12), Literal(12, 'a'));
  EXPECT_EQ(EventAt(events, 13), Match(13, 11, 5));
}

// Runs of one byte: the longest agreement is the run of exactly the current
// run's length that is followed by the same byte, however many longer and
// shorter runs lie newer in the history; with the search depth one short of
// it, the newest candidate that agrees on the whole run wins. Also with the
// oldest run straddling the end of the ring.
TEST(AscEncoder, RunsOfOneByte) {
  const std::vector<uint8_t> sameRun(30, 'x');
  for (size_t offset : {size_t{0}, size_t{31970}}) {
    const std::vector<uint8_t> prefix = HighFiller(offset, 3);
    const std::vector<uint8_t> a = Concat({sameRun, Bytes("z")});
    const std::vector<uint8_t> input =
        Concat({prefix, a, HighFiller(100, 4), Bytes("1"), std::vector<uint8_t>(20, 'x'), Bytes("q"),
                HighFiller(100, 5), Bytes("2"), sameRun, Bytes("q"), HighFiller(100, 6), Bytes("3"),
                std::vector<uint8_t>(45, 'x'), Bytes("q"), HighFiller(100, 7), Bytes("!"), a, Bytes("!")});
    const auto at = static_cast<uint32_t>(input.size() - 32);
    const uint32_t newestRun = at - 1 - 100 - 1 - 45;
    // Positions with three x ahead: 43 in the newest run, 28, 18, then 28 in a.
    struct Case {
      int16_t depth;
      AscEvent expected;
    };
    const Case cases[] = {
        {1024, Match(at, static_cast<unsigned>(at - offset - 1), 31)},
        {117, Match(at, static_cast<unsigned>(at - offset - 1), 31)},
        {116, Match(at, at - (newestRun + 15) - 1, 30)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " depth " + std::to_string(c.depth));
      OptionsGuard guard;
      TestJob().searchDepth = c.depth;
      const std::vector<uint8_t> packed = Pack(input);
      EXPECT_EQ(EventAt(DecodeEvents(packed), at), c.expected);
      EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(input.size())).bytes, input);
    }
  }
  // Only a shorter run in the history: it gives its whole length, found at
  // its first byte, also when that lies before the end of the ring. (One x
  // longer, so that the next position's match with this one is no longer.)
  for (size_t offset : {size_t{0}, size_t{31977}}) {
    SCOPED_TRACE("shorter run at " + std::to_string(offset));
    const std::vector<uint8_t> input = Concat({HighFiller(offset, 8), std::vector<uint8_t>(20, 'x'), Bytes("y"),
                                               HighFiller(100, 9), Bytes("!"), std::vector<uint8_t>(21, 'x'),
                                               Bytes("z!")});
    const auto at = static_cast<uint32_t>(input.size() - 23);
    EXPECT_EQ(EventAt(DecodeEvents(Pack(input)), at), Match(at, static_cast<unsigned>(at - offset - 1), 20));
  }
}

// Real data round trips under the extreme settings of both switches.
TEST(AscEncoder, RoundTripsUnderAllSettings) {
  std::vector<uint8_t> runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<size_t>(100 + i * 97), static_cast<uint8_t>(i * 37));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> samples = {
      {"text", TextSample()},
      {"binary", BinarySample(300000)},
      {"random", RandomBytes(70000, 11)},
      {"runs", runs},
      {"text then runs", Concat({BinarySample(40000), std::vector<uint8_t>(70000, 0), TextSample()})},
  };
  const std::pair<int16_t, int16_t> settings[] = {{1024, 8192}, {1, 8192}, {32767, 8192}, {1024, 1}, {1024, 32767}};
  for (const auto& [name, input] : samples) {
    for (const auto& [depth, limit] : settings) {
      SCOPED_TRACE(std::string(name) + " depth " + std::to_string(depth) + " limit " + std::to_string(limit));
      OptionsGuard guard;
      TestJob().searchDepth = depth;
      TestJob().distanceLimit = limit;
      std::vector<uint8_t> packed = Pack(input);
      EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, StandardCrc(input));
      UnpackResult result = Unpack(packed, static_cast<uint32_t>(input.size()));
      ASSERT_EQ(result.bytes.size(), input.size());
      EXPECT_TRUE(result.bytes == input);
      EXPECT_EQ(result.crc, StandardCrc(input));
      EXPECT_FALSE(result.overrun);
    }
  }
}

// A trial over a stretch codes it exactly as packing the stretch as a file,
// and leaves the CRC register and inputTotal alone.
TEST(AscEncoder, TrialMatchesPackingTheStretch) {
  std::vector<uint8_t> file = Concat({TextSample(), BinarySample(60000)});
  for (size_t offset : {size_t{0}, size_t{12345}, file.size() - 60000, file.size() - 1000}) {
    SCOPED_TRACE(offset);
    const size_t length = std::min<size_t>(24576, file.size() - offset);
    std::vector<uint8_t> slice(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + length));
    const size_t expected = Pack(slice).size();
    // The input positioned at the stretch, as the adding path seeks it.
    std::vector<uint8_t> written;
    MemorySource source(file.data() + offset, file.size() - offset);
    MemorySink sink(written);
    ResetAscStreams(false, file.size());
    streams.source = &source;
    streams.sink = &sink;
    streams.crc = 0x12345678;
    streams.inputTotal = 777;
    EXPECT_EQ(TrialPackAsc(TestJob(), 24576), CodecResult::Ok);
    const uint32_t trialSize = streams.outputTotal;
    EXPECT_EQ(streams.crc, 0x12345678u);
    EXPECT_EQ(streams.inputTotal, 777u);
    EXPECT_FALSE(streams.trial);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(trialSize, expected);
  }
}

}  // namespace
