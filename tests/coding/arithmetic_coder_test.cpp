#include "coding/arithmetic_coder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "coding/coding_streams.h"
#include "support/codec_test_job.h"
#include "support/reference_decoding.h"
#include "support/stream_io.h"

namespace {

std::vector<uint8_t> EncodeSymbols(const std::vector<std::array<unsigned, 3>>& symbols, bool byReciprocal = false) {
  return RunOnBytes({}, [&] {
    ResetStreams(streams, false, false);
    streams.outputTotal = 0;
    StartEncoding(coder);
    for (auto& s : symbols) {
      if (byReciprocal) {
        EncodeByReciprocal(coder, s[0], s[1], ReciprocalOf(s[2]));
      } else {
        Encode(coder, s[0], s[1], s[2]);
      }
    }
    FinishEncoding(coder);
  });
}

// The same coder one bit at a time: a settled top bit goes out with the
// owed bits behind it, an interval straddling the middle owes one more.
std::vector<uint8_t> EncodeBitByBit(const std::vector<std::array<unsigned, 3>>& symbols) {
  uint32_t low = 0, high = 0xFFFF, owed = 0;
  std::vector<bool> bits;
  auto send = [&](bool bit) {
    bits.push_back(bit);
    for (; owed > 0; --owed) bits.push_back(!bit);
  };
  for (auto& s : symbols) {
    const uint32_t range = high - low + 1;
    high = low + range * s[1] / s[2] - 1;
    low = low + range * s[0] / s[2];
    for (;;) {
      if ((low ^ high) < 0x8000) {
        send(low >> 15);
        low = (low << 1) & 0xFFFF;
        high = ((high << 1) | 1) & 0xFFFF;
      } else if (low >= 0x4000 && high < 0xC000) {
        ++owed;
        low = 2 * (low - 0x4000);
        high = 2 * (high - 0x4000) + 1;
      } else {
        break;
      }
    }
  }
  ++owed;
  send((low >> 14) & 1);
  while (bits.size() % 8 != 0) bits.push_back(false);
  std::vector<uint8_t> bytes(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | bits[i] << (7 - i % 8));
  return bytes;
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
      ReferenceDecoder decoder(streams);
      StartDecoding(decoder);
      for (auto& s : symbols) {
        unsigned target = DecodeTarget(decoder, s[2]);
        ASSERT_GE(target, s[0]);
        ASSERT_LT(target, s[1]);
        DecodeRemove(decoder, s[0], s[1], s[2]);
      }
    });
  }
}

// The encoder carries owed bits into the bytes it holds back: it must give
// the bytes of the plain bit-by-bit coder, through runs of owed bits of all
// lengths (a run of symbols around the middle owes a bit each; the longest
// here holds back more bytes of ones than the buffer has) and across many
// buffer flushes.
TEST(ArithmeticCoder, EncoderSendsTheBitsOfTheBitByBitCoder) {
  std::vector<std::array<unsigned, 3>> symbols;
  uint32_t x = 777;
  for (int i = 0; i < 60000; ++i) {
    x = x * 1103515245u + 12345u;
    const unsigned total = 1 + (x >> 8) % 16383;
    const unsigned low = (x >> 3) % total;
    symbols.push_back({low, low + 1 + (x >> 17) % (total - low), total});
    if (i % 1000 == 0)
      for (unsigned run = 0; run < (x >> 20) % 61; ++run) symbols.push_back({1, 2, 3});
    if (i % 20000 == 10000)
      for (unsigned run = 0; run < 3 * 8 * kStreamBufferSize; ++run) symbols.push_back({1, 2, 3});
  }
  const std::vector<uint8_t> expected = EncodeBitByBit(symbols);
  ASSERT_GT(expected.size(), 4 * size_t{kStreamBufferSize});
  EXPECT_EQ(EncodeSymbols(symbols), expected);
  EXPECT_EQ(EncodeSymbols(symbols, true), expected);
}

}  // namespace
