#include "coding/coding_streams.h"

#include <gtest/gtest.h>

#include <vector>

#include "coding/crc32.h"
#include "support/archive_builder.h"
#include "support/codec_test_job.h"
#include "support/stream_io.h"
#include "support/test_hooks.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 300);
  return v;
}

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
  }
};

// Every byte arrives once, the end is reported again and again, and the CRC
// covers exactly what was read.
TEST_F(StreamsTest, GetByteReadsTheWholeInput) {
  for (size_t size : {0u, 1u, 4095u, 4096u, 8192u, 10000u}) {
    std::vector<uint8_t> input = Pattern(size);
    std::vector<uint8_t> seen;
    RunOnBytes(input, [&] {
      ResetStreams(streams, false, false);
      streams.crc = 0xFFFFFFFF;
      streams.inputTotal = 0;
      RefillInput(streams);
      for (int b; (b = GetByte(streams)) != kEndOfInput;) seen.push_back(static_cast<uint8_t>(b));
      EXPECT_EQ(GetByte(streams), kEndOfInput);
      EXPECT_EQ(GetByte(streams), kEndOfInput);
    });
    EXPECT_EQ(seen, input) << size;
    EXPECT_EQ(streams.inputTotal, size);
    EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, TestCrc32(input)) << size;
  }
}

TEST_F(StreamsTest, TrialReadsOnlyItsBudgetAndTouchesNothing) {
  std::vector<uint8_t> input = Pattern(30000);
  for (uint16_t budget : {uint16_t{0}, uint16_t{100}, uint16_t{24576}}) {
    size_t count = 0;
    RunOnBytes(input, [&] {
      ResetStreams(streams, false, false);
      streams.crc = 0x12345678;
      streams.inputTotal = 77;
      BeginTrial(streams, budget);
      while (GetByte(streams) != kEndOfInput) ++count;
      EndTrial(streams);
    });
    EXPECT_EQ(count, budget);
    EXPECT_EQ(streams.crc, 0x12345678u);
    EXPECT_EQ(streams.inputTotal, 77u);
  }
}

TEST_F(StreamsTest, StoredCopyInTestModeCountsAndChecksWithoutWriting) {
  std::vector<uint8_t> input = Pattern(31201);
  CodecResult result = CodecResult::Damaged;
  std::vector<uint8_t> written = RunOnBytes(input, [&] {
    ResetStreams(streams, true, true);
    streams.sizeLimit = 31201;
    streams.crc = 0xFFFFFFFF;
    streams.skipCopyCrc = false;
    result = CopyStored(streams);
  });
  EXPECT_EQ(result, CodecResult::Ok);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(streams.outputTotal, 31201u);
  EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, TestCrc32(input));
}

// Failures of the source or the sink, and a break, come back as results.
// A stored file that shrank is a read error; a stored member cut short is
// damaged, after the bytes that are there, on either side of a chunk.
TEST_F(StreamsTest, StoredCopyReportsShortReadsAndFailedWrites) {
  // Also cut at and just past the end of a long copy's first block read.
  for (size_t size : {size_t{10}, size_t{kStoredChunk}, size_t{kStoredChunk + 5}, size_t{kLongCopyBlock},
                      size_t{kLongCopyBlock + 5}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> input = Pattern(size);
    for (bool unpacking : {false, true}) {
      std::vector<uint8_t> out;
      MemorySource source(input.data(), input.size());
      MemorySink sink(out);
      ResetStreams(streams, unpacking, false);
      streams.source = &source;
      streams.sink = &sink;
      streams.sizeLimit = static_cast<uint32_t>(size + 1);
      streams.skipCopyCrc = false;
      streams.crc = 0xFFFFFFFF;
      const CodecResult result = CopyStored(streams);
      if (!unpacking) {
        EXPECT_EQ(result, CodecResult::ReadError);
        continue;
      }
      EXPECT_EQ(result, CodecResult::Damaged);
      EXPECT_EQ(out, input);
      EXPECT_EQ(streams.outputTotal, size);
      EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, TestCrc32(input));
    }
  }

  std::vector<uint8_t> input = Pattern(40000), out;
  MemorySource source(input.data(), input.size());
  MemorySink full(out, 100);
  ResetStreams(streams, true, false);
  streams.source = &source;
  streams.sink = &full;
  streams.sizeLimit = 40000;
  EXPECT_EQ(CopyStored(streams), CodecResult::WriteError);
  EXPECT_TRUE(out.empty());
}

struct Polls {
  int untilBreak = -1;  // polls before the break is seen; -1 never
  std::vector<unsigned> shown;
};

CodecHooks HooksOf(Polls& polls) {
  return CodecHooks{&polls,
                    [](void* c) {
                      Polls& p = *static_cast<Polls*>(c);
                      return p.untilBreak >= 0 && p.untilBreak-- == 0;
                    },
                    [](void* c, unsigned percentage) { static_cast<Polls*>(c)->shown.push_back(percentage); }};
}

// The stored copy polls before every chunk of 31,200 bytes and once at the
// end, whether it reads a chunk at a time or, for more than a chunk, a
// block of chunks at a time (on both sides of a block); a break stops it at
// once, even when quiet, with the chunks before it written.
TEST_F(StreamsTest, StoredCopyPollsEachChunkAndStopsAtABreak) {
  for (size_t size : {size_t{kStoredChunk}, size_t{kStoredChunk + 1}, size_t{kLongCopyBlock},
                      size_t{kLongCopyBlock + 1}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> input = Pattern(size);
    Polls polls;
    std::vector<uint8_t> written = RunOnBytes(input, [&] {
      ResetStreams(streams, true, false);
      streams.hooks = HooksOf(polls);
      streams.sizeLimit = static_cast<uint32_t>(size);
      streams.crc = 0xFFFFFFFF;
      streams.skipCopyCrc = false;
      EXPECT_EQ(CopyStored(streams), CodecResult::Ok);
    });
    std::vector<unsigned> expected;
    for (size_t done = 0; done < size; done += kStoredChunk) expected.push_back(static_cast<unsigned>(done * 100 / size));
    expected.push_back(100);
    EXPECT_EQ(polls.shown, expected);
    EXPECT_EQ(written, input);
    EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, TestCrc32(input));
  }

  std::vector<uint8_t> input = Pattern(31201);
  Polls breaking{1};
  std::vector<uint8_t> written = RunOnBytes(input, [&] {
    ResetStreams(streams, true, false);
    streams.hooks = HooksOf(breaking);
    streams.quiet = true;
    streams.sizeLimit = 31201;
    EXPECT_EQ(CopyStored(streams), CodecResult::Interrupted);
  });
  EXPECT_TRUE(breaking.shown.empty());
  EXPECT_EQ(written.size(), kStoredChunk);
  streams.hooks = CodecHooks{};
  streams.quiet = false;
}

}  // namespace
