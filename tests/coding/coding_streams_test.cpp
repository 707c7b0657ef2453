#include "coding/coding_streams.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive/file_header.h"
#include "coding/crc32.h"
#include "driver/driver_state.h"
#include "platform/break_signal.h"
#include "support/archive_builder.h"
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
    BuildCrcTable();
    breakRequested = 0;
    Header = FileHeader{};
  }
};

// Every byte arrives once, the end is reported again and again, and the CRC
// covers exactly what was read.
TEST_F(StreamsTest, GetByteReadsTheWholeInput) {
  for (size_t size : {0u, 1u, 4095u, 4096u, 8192u, 10000u}) {
    std::vector<uint8_t> input = Pattern(size);
    std::vector<uint8_t> seen;
    RunOnBytes(input, [&] {
      ResetStreams(false, false, true);
      Header.crc = 0xFFFFFFFF;
      streams.inputTotal = 0;
      RefillInput();
      for (int b; (b = GetByte()) != kEndOfInput;) seen.push_back(static_cast<uint8_t>(b));
      EXPECT_EQ(GetByte(), kEndOfInput);
      EXPECT_EQ(GetByte(), kEndOfInput);
    });
    EXPECT_EQ(seen, input) << size;
    EXPECT_EQ(streams.inputTotal, size);
    EXPECT_EQ(Header.crc ^ 0xFFFFFFFF, TestCrc32(input)) << size;
  }
}

TEST_F(StreamsTest, TrialReadsOnlyItsBudgetAndTouchesNothing) {
  std::vector<uint8_t> input = Pattern(30000);
  for (uint16_t budget : {uint16_t{0}, uint16_t{100}, uint16_t{24576}}) {
    size_t count = 0;
    RunOnBytes(input, [&] {
      ResetStreams(false, false, true);
      Header.crc = 0x12345678;
      streams.inputTotal = 77;
      BeginTrial(budget);
      while (GetByte() != kEndOfInput) ++count;
      EndTrial();
    });
    EXPECT_EQ(count, budget);
    EXPECT_EQ(Header.crc, 0x12345678u);
    EXPECT_EQ(streams.inputTotal, 77u);
  }
}

TEST_F(StreamsTest, StoredCopyInTestModeCountsAndChecksWithoutWriting) {
  std::vector<uint8_t> input = Pattern(31201);
  std::vector<uint8_t> written = RunOnBytes(input, [&] {
    ResetStreams(true, true, true);
    Header.originalSize = 31201;
    Header.crc = 0xFFFFFFFF;
    streams.skipCopyCrc = false;
    CopyStored(Driver.inputHandle, Driver.outputHandle);
  });
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(streams.outputTotal, 31201u);
  EXPECT_EQ(Header.crc ^ 0xFFFFFFFF, TestCrc32(input));
  EXPECT_EQ(Header.type, 0x20);
}

TEST_F(StreamsTest, StoredCopyOfAShortFileIsAReadingError) {
  try {
    RunOnBytes(Pattern(10), [&] {
      ResetStreams(true, false, true);
      Header.originalSize = 11;
      CopyStored(Driver.inputHandle, Driver.outputHandle);
    });
    FAIL();
  } catch (const FatalErrorThrown& e) {
    EXPECT_EQ(e.code, ErrorCode::ReadingError);
  }
}

TEST_F(StreamsTest, BreakIsNoticedAtThePollEvenWhenQuiet) {
  ResetStreams(false, false, true);
  breakRequested = 1;
  try {
    PollProgress(0);
    FAIL();
  } catch (const FatalErrorThrown& e) {
    EXPECT_EQ(e.code, ErrorCode::Interrupted);
  }
  breakRequested = 0;
}

}  // namespace
