// Packed streams of known inputs, and unpacking them whatever follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/file_header.h"
#include "asc/asc.h"
#include "asc_test_support.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "support/synthetic_data.h"

#include "support/codec_test_job.h"

namespace {

// Each example is used in both directions: packing the input must give exactly these packed bytes,
// and unpacking them must give the input back.
struct WorkedExample {
  const char* name;
  std::vector<uint8_t> input;
  std::vector<uint8_t> packed;
};

std::vector<WorkedExample> WorkedExamples() {
  return {
      {"four bytes", std::vector<uint8_t>(4, 0x61), {0x30, 0x3A, 0x73}},
      {"abc three times", Bytes("abcabcabc"), {0x30, 0x18, 0x10, 0x09, 0x65, 0xC0}},
      {"100 bytes", std::vector<uint8_t>(100, 0x61), {0x30, 0x47, 0x8D, 0x30}},
      {"800 bytes", std::vector<uint8_t>(800, 0x61), {0x30, 0x43, 0xE9, 0x38, 0x60}},
  };
}

TEST(AscStream, WorkedExamplesPackToTheirBytes) {
  for (const auto& example : WorkedExamples()) {
    SCOPED_TRACE(example.name);
    uint32_t inputTotal = 0;
    std::vector<uint8_t> packed = RunOnBytes(example.input, [&] {
      ResetAscStreams(false, example.input.size());
      // A failed check in this callback is recorded but does not leave the test, so the byte
      // comparisons below still run.
      EXPECT_EQ(PackAsc(TestJob()), CodecResult::Ok);
      inputTotal = streams.inputTotal;
    });
    EXPECT_EQ(packed, example.packed);
    // The streams keep the CRC uninverted, starting from all ones, so it needs the final XOR to
    // match StandardCrc. Packing sums the input here, not the packed bytes.
    EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, StandardCrc(example.input));
    EXPECT_EQ(inputTotal, example.input.size());
    EXPECT_EQ(streams.outputTotal, example.packed.size());
  }
}

// The decoder may read past the stream's end into the next member or the
// end of the file (0xFF); neither changes the result.
TEST(AscStream, WorkedExamplesUnpackWhateverFollows) {
  const std::vector<std::vector<uint8_t>> tails = {{}, {0x00}, std::vector<uint8_t>(5000, 0x00),
                                                   std::vector<uint8_t>(300, 0xA5), RandomBytes(9000, 3)};
  for (const auto& example : WorkedExamples()) {
    for (const auto& tail : tails) {
      SCOPED_TRACE(std::string(example.name) + " tail " + std::to_string(tail.size()));
      // The tail goes onto a copy, so the example is intact for the next tail.
      std::vector<uint8_t> packed = example.packed;
      packed.insert(packed.end(), tail.begin(), tail.end());
      // The unpacker is told the input's size, not the packed one, so neither argument says where
      // the stream ends and the tail begins.
      UnpackResult result = Unpack(packed, static_cast<uint32_t>(example.input.size()));
      EXPECT_EQ(result.bytes, example.input);
      EXPECT_FALSE(result.overrun);
      EXPECT_EQ(result.crc, StandardCrc(example.input));
    }
  }
}

TEST(AscStream, EmptyAndTinyInputs) {
  // The shortest match the model can code is 3 bytes, so these sizes consist of literals alone.
  for (size_t n : {0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> input(n, 0x61);
    std::vector<uint8_t> packed = Pack(input);
    // This holds for the empty input too: its stream is not empty.
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(n)).bytes, input);
  }
}

// Test mode counts and checksums without writing.
TEST(AscStream, TestModeChecksumsWithoutWriting) {
  std::vector<uint8_t> input = TextSample();
  std::vector<uint8_t> packed = Pack(input);
  uint32_t total = 0;
  std::vector<uint8_t> written = RunOnBytes(packed, [&] {
    ResetAscStreams(true, input.size());
    streams.testMode = true;
    EXPECT_EQ(UnpackAsc(TestJob()), CodecResult::Ok);
    // The count is copied inside the run; the CRC is read from the shared streams afterwards.
    total = streams.outputTotal;
  });
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(total, input.size());
  EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, StandardCrc(input));
}

// Long inputs under several search settings keep their exact streams: the
// sizes and CRCs were taken before the match finder and the coder were
// tuned, so any change in how they search or divide must leave every byte.
TEST(AscStream, LongInputsKeepTheirExactStreams) {
  struct Case {
    uint16_t depth, limit;
    uint32_t size, crc;
  };
  // Sizes follow the search effort: depth 32767 gives 103941 bytes, 1024 gives 104047 and 1 gives
  // 106952.
  const Case cases[] = {
      {1024, 8192, 104047u, 0x274D6C7Fu},
      {1, 8192, 106952u, 0x8E4F11CAu},
      {16, 0, 114144u, 0x940F55E0u},
      {32767, 32767, 103941u, 0xE89A9017u},
  };
  // The 450000 bytes are over 14 times the 31200-byte history, so old positions must drop out many
  // times.
  std::vector<uint8_t> input = SyntheticBinary(400000, 1);
  std::vector<uint8_t> random = RandomBytes(50000, 9);
  input.insert(input.end(), random.begin(), random.end());
  // TestJob hands out one shared job, so its settings are saved here and put back after the loop.
  // The loop's own checks are EXPECT, not ASSERT, so a mismatch cannot skip the restoring.
  const uint16_t depth = TestJob().searchDepth, limit = TestJob().distanceLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " limit " + std::to_string(c.limit));
    TestJob().searchDepth = c.depth;
    TestJob().distanceLimit = c.limit;
    std::vector<uint8_t> packed = Pack(input);
    EXPECT_EQ(packed.size(), c.size);
    EXPECT_EQ(StandardCrc(packed), c.crc);
    // The fixed size and CRC show that the stream is unchanged; this shows that it still decodes.
    EXPECT_TRUE(Unpack(packed, static_cast<uint32_t>(input.size())).bytes == input);
  }
  TestJob().searchDepth = depth;
  TestJob().distanceLimit = limit;
}

}  // namespace
