#include "coding/arithmetic_coder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "coding/coding_streams.h"
#include "support/codec_test_job.h"
#include "support/stream_io.h"

namespace {

std::vector<uint8_t> EncodeSymbols(const std::vector<std::array<unsigned, 3>>& symbols) {
  return RunOnBytes({}, [&] {
    ResetStreams(streams, false, false);
    streams.outputTotal = 0;
    StartEncoding(coder);
    for (auto& s : symbols) Encode(coder, s[0], s[1], s[2]);
    FinishEncoding(coder);
  });
}

TEST(ArithmeticCoder, EmptyStreamIsOneByte) { EXPECT_EQ(EncodeSymbols({}), (std::vector<uint8_t>{0x40})); }

TEST(ArithmeticCoder, EndSymbolOfEmptyHscStream) {
  EXPECT_EQ(EncodeSymbols({{256, 257, 257}}), (std::vector<uint8_t>{0xFF, 0x40}));
}

TEST(ArithmeticCoder, WholeIntervalSendsNothing) {
  EXPECT_EQ(EncodeSymbols({{0, 5, 5}, {0, 100, 100}}), (std::vector<uint8_t>{0x40}));
}

// Round trip of a long mixed sequence, with garbage behind the stream.
TEST(ArithmeticCoder, DecodesWhatWasEncodedWhateverFollows) {
  std::vector<std::array<unsigned, 3>> symbols;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    unsigned total = 1 + (x >> 8) % 16383;
    unsigned low = (x >> 3) % total;
    unsigned high = low + 1 + (x >> 17) % (total - low);
    if (i % 7 == 0) {  // runs around the middle make pending bits grow
      total = 3;
      low = 1;
      high = 2;
    }
    symbols.push_back({low, high, total});
  }
  std::vector<uint8_t> packed = EncodeSymbols(symbols);
  ASSERT_GT(packed.size(), kStreamBufferSize);
  for (int tail : {0x00, 0xFF, 0x5A}) {
    std::vector<uint8_t> input = packed;
    if (tail != 0xFF) input.insert(input.end(), 100, static_cast<uint8_t>(tail));  // 0xFF: the end of the file
    RunOnBytes(input, [&] {
      ResetStreams(streams, true, true);
      RefillInput(streams);
      StartDecoding(coder);
      for (auto& s : symbols) {
        unsigned target = DecodeTarget(coder, s[2]);
        ASSERT_GE(target, s[0]);
        ASSERT_LT(target, s[1]);
        DecodeRemove(coder, s[0], s[1], s[2]);
      }
    });
  }
}

}  // namespace
