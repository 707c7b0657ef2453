/*
 * Runs the HSC packer and unpacker over byte vectors, and supplies deterministic inputs and a
 * separate CRC to compare with. PackBytes and UnpackBytes both reset the shared global streams
 * before each run. Packing works on hscModel, so a test can inspect the model's state afterwards.
 */
#include "hsc_test_util.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "hsc/hsc.h"
#include "hsc/hsc_codec.h"
#include "support/stream_io.h"

HscModel hscModel;

std::vector<uint8_t> PackBytes(const std::vector<uint8_t>& input) {
  return RunOnBytes(input, [] {
    ResetStreams(streams, false, false);
    EXPECT_EQ(PackHsc(TestJob(), hscModel), CodecResult::Ok);
  });
}

Unpacked UnpackBytes(const std::vector<uint8_t>& packed, uint32_t originalSize) {
  Unpacked result;
  result.bytes = RunOnBytes(packed, [&] {
    ResetStreams(streams, true, false);
    streams.sizeLimit = originalSize;
    streams.crc = 0xFFFFFFFF;
    streams.outputTotal = 0;
    const CodecResult r = UnpackHsc(TestJob());
    // The CRC register starts at all ones, so the final value is its inverse.
    result.crc = streams.crc ^ 0xFFFFFFFF;
    result.overrun = r == CodecResult::Damaged;
  });
  return result;
}

uint32_t ReferenceCrc(const std::vector<uint8_t>& bytes) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    reg ^= b;
    // 0 - 1 wraps to all ones, so the polynomial is applied only when the bit shifted out is 1.
    for (int i = 0; i < 8; ++i) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
  }
  return reg ^ 0xFFFFFFFF;
}

namespace {
uint32_t Next(uint32_t& x) {
  x = x * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so they are dropped.
  return x >> 8;
}
}  // namespace

std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed, unsigned alphabet) {
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(Next(seed) % alphabet);
  return out;
}

std::vector<uint8_t> WordSoup(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",   "archive ", "member ", "packed ", "stream ", "of ",
                                       "bytes ", "context ", "model ",  "escape ", "count ",  "and ",
                                       "a ",     "to ",      "is ",     "with ",   "order ",  "slot\n"};
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    std::string w = kWords[Next(seed) % (sizeof kWords / sizeof kWords[0])];
    if (Next(seed) % 7 == 0) w[0] = static_cast<char>(w[0] - 32);
    for (char c : w) out.push_back(static_cast<uint8_t>(c));
  }
  // The last word can run past the size, so it is cut.
  out.resize(size);
  return out;
}

