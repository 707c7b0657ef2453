// The register form of the decoder against the coder's own decoding: the
// same targets, intervals and reads on any input, and the exactness of the
// reciprocals that replace its divisions.
#include "coding/arithmetic_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "coding/arithmetic_coder.h"
#include "coding/codec_job.h"
#include "support/reference_decoding.h"

namespace {

// Every total the coder divides by, encoding or decoding, at both ends of every quotient up to
// 2^16: both sides are monotone in x, so agreeing there is agreeing for
// every x from 0 to 2^16 * total, all that a range times a count can be.
TEST(ArithmeticDecoder, ReciprocalsDivideExactlyEverywhere) {
  unsigned wrong = 0;
  for (unsigned total = 1; total <= kReciprocalTotals; ++total) {
    const Reciprocal r = ReciprocalOf(total);
    for (uint64_t q = 0; q <= 65536; ++q) {
      const uint64_t first = q * total;
      const uint64_t last = q < 65536 ? first + total - 1 : first;
      wrong += ((first * r.multiplier) >> r.shift) != q;
      wrong += ((last * r.multiplier) >> r.shift) != q;
    }
    ASSERT_EQ(wrong, 0u) << "total " << total;
  }
}

// The one-shift renormalisation against the coder's settled bits and
// underflow steps, for every low with each high up to 255 above it (where
// the long runs of steps are) and for pairs from all over.
TEST(ArithmeticDecoder, RenormalisesAsTheCoder) {
  auto agrees = [](unsigned low, unsigned high) {
    ReferenceDecoder c;
    c.low = static_cast<uint16_t>(low);
    c.high = static_cast<uint16_t>(high);
    c.code = c.low;
    c.bitCount = 24;  // bits enough for the 16 a step can take: nothing is read
    coder_detail::Renormalise(c);
    ArithmeticDecoder d;
    d.low = low;
    d.range = high - low + 1;
    d.count = 40;
    decoder_detail::Narrow(d, 0, 1, ReciprocalOf(1));  // the whole interval: only renormalises
    return c.low == d.low && c.high == d.low + d.range - 1 && 24 - c.bitCount == 40 - d.count;
  };
  for (unsigned low = 0; low < 65536; ++low)
    for (unsigned high = low; high < 65536 && high - low < 256; ++high) ASSERT_TRUE(agrees(low, high)) << low << " " << high;
  std::mt19937 engine(7);
  auto rng = [&] { return static_cast<unsigned>(engine()); };
  for (int i = 0; i < 1000000; ++i) {
    const unsigned a = rng() & 0xFFFF, b = rng() & 0xFFFF;
    ASSERT_TRUE(agrees(std::min(a, b), std::max(a, b))) << a << " " << b;
  }
}

// Decoding side by side with the coder from the same bytes: a real stream,
// garbage, and short inputs that run past their end (0xFF from there on);
// long enough to cross buffer refills. Every step compares the target, the
// interval, code's place in it and the bytes read so far.
TEST(ArithmeticDecoder, DecodesAsTheCoderOnAnyInput) {
  std::mt19937 engine(11);
  auto rng = [&] { return static_cast<unsigned>(engine()); };
  std::vector<std::vector<uint8_t>> inputs;
  {
    std::vector<uint8_t> garbage(20000);
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());
    inputs.push_back(garbage);
  }
  inputs.push_back(std::vector<uint8_t>(9000, 0x00));
  inputs.push_back(std::vector<uint8_t>(9000, 0xFF));
  inputs.push_back({0x12, 0x34, 0x56});
  inputs.push_back({});
  {
    auto job = std::make_unique<CodecJob>();
    std::vector<uint8_t> packed;
    MemorySource none(nullptr, 0);
    MemorySink sink(packed);
    ResetStreams(job->streams, false, false);
    job->Begin(none, sink, 0);
    StartEncoding(job->coder);
    for (int i = 0; i < 40000; ++i) {
      const unsigned total = 1 + rng() % 16383;
      const unsigned low = rng() % total;
      Encode(job->coder, low, low + 1 + rng() % (total - low), total);
    }
    FinishEncoding(job->coder);
    inputs.push_back(packed);
  }
  for (size_t n = 0; n < inputs.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t>& input = inputs[n];
    auto coderJob = std::make_unique<CodecJob>();
    auto decoderJob = std::make_unique<CodecJob>();
    MemorySource coderSource(input.data(), input.size()), decoderSource(input.data(), input.size());
    std::vector<uint8_t> unused;
    MemorySink sink(unused);
    ResetStreams(coderJob->streams, true, true);
    ResetStreams(decoderJob->streams, true, true);
    coderJob->Begin(coderSource, sink, 0);
    decoderJob->Begin(decoderSource, sink, 0);
    ReferenceDecoder c(coderJob->streams);
    ArithmeticDecoder d;
    RefillInput(coderJob->streams);
    RefillInput(decoderJob->streams);
    StartDecoding(c);
    StartDecoding(d, decoderJob->streams);
    for (int i = 0; i < 60000; ++i) {
      if (rng() % 4 == 0) {
        const unsigned total = 2 + rng() % 6040;
        const unsigned a = 1 + rng() % (total - 1);
        const unsigned b = a + rng() % (total - a);
        ASSERT_EQ(DecodeAmongThree(c, a, b, total), DecodeAmongThree(d, a, b, total)) << i;
      } else {
        const unsigned total = 1 + rng() % 16383;
        const unsigned target = DecodeTarget(c, total);
        ASSERT_EQ(DecodeTarget(d, total), target) << i;
        const unsigned lowCum = target - rng() % (target + 1);
        const unsigned highCum = target + 1 + rng() % (total - target);
        DecodeRemove(c, lowCum, highCum, total);
        DecodeRemove(d, lowCum, highCum, total);
      }
      ASSERT_EQ(d.low, c.low) << i;
      ASSERT_EQ(d.low + d.range - 1, c.high) << i;
      ASSERT_EQ(OffsetOf(d), static_cast<uint16_t>(c.code - c.low)) << i;
      ASSERT_EQ(decoderJob->streams.inputTotal, coderJob->streams.inputTotal) << i;
    }
  }
}

}  // namespace
