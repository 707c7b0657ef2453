// The entry points' contracts: the trial, and unpacking damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "hsc/hsc.h"
#include "hsc_test_util.h"
#include "support/codec_test_job.h"
#include "support/stream_io.h"

namespace {

// The trial runs inside RunOnBytes, so any byte it wrote would show up in the returned vector.
TEST(HscTrial, CountsWhatPackingThePrefixWouldWriteAndTouchesNothingElse) {
  std::vector<uint8_t> input = WordSoup(60000, 9);
  struct Case {
    size_t fileSize;
    uint16_t budget;
  };
  // The cases cover a file longer than the budget, one shorter, a budget of zero and a budget
  // equal to the file size.
  for (Case c : {Case{60000, 24576}, Case{10000, 24576}, Case{60000, 0}, Case{8192, 8192}}) {
    SCOPED_TRACE("file " + std::to_string(c.fileSize) + ", budget " + std::to_string(c.budget));
    std::vector<uint8_t> file(input.begin(), input.begin() + static_cast<long>(c.fileSize));
    uint32_t size = 0;
    std::vector<uint8_t> written = RunOnBytes(file, [&] {
      ResetStreams(streams, false, false);
      // Marker values, set after the reset so that it cannot disturb them; the trial must leave
      // both as they are.
      streams.crc = 0x12345678;
      streams.inputTotal = 77;
      EXPECT_EQ(TrialHsc(TestJob(), c.budget), CodecResult::Ok);
      size = streams.outputTotal;
      EXPECT_EQ(streams.crc, 0x12345678u);
      EXPECT_EQ(streams.inputTotal, 77u);
      EXPECT_FALSE(streams.trial);
    });
    EXPECT_TRUE(written.empty());
    // The reference is a real packing of the part the trial may read: 24576 bytes of the
    // 60000-byte file, but all 10000 of the shorter one. A zero budget is compared with packing an
    // empty input.
    std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(std::min<size_t>(c.budget, c.fileSize)));
    EXPECT_EQ(size, PackBytes(prefix).size());
  }
}

TEST(HscPack, ChecksumsEveryByteRead) {
  std::vector<uint8_t> input = PseudoRandomBytes(9000, 4, 256);
  std::vector<uint8_t> packed = RunOnBytes(input, [&] {
    ResetStreams(streams, false, false);
    streams.crc = 0;
    EXPECT_EQ(PackHsc(TestJob()), CodecResult::Ok);
    // The stream keeps the complement of the value ReferenceCrc returns, hence the inversion.
    EXPECT_EQ(streams.crc ^ 0xFFFFFFFF, ReferenceCrc(input));
    EXPECT_EQ(streams.inputTotal, input.size());
    EXPECT_EQ(streams.outputCount, 0);
  });
  EXPECT_EQ(packed.size(), PackBytes(input).size());
}

// A damaged stream must end, stay within the member's size, and be caught:
// by the overrun flag or by the CRC. Damage the decoder never looks at (the
// padding of the last byte, say) may leave the output intact.
void ExpectDamageCaught(const std::vector<uint8_t>& original, const std::vector<uint8_t>& damaged) {
  Unpacked u = UnpackBytes(damaged, static_cast<uint32_t>(original.size()));
  ASSERT_LE(u.bytes.size(), original.size());
  // The reported checksum must belong to the bytes actually produced, even when they are wrong;
  // otherwise comparing it with the original's checksum would prove nothing.
  EXPECT_EQ(u.crc, ReferenceCrc(u.bytes));
  // Only a result with no overrun and a matching checksum counts as undetected, and then the bytes
  // must equal the original.
  if (!u.overrun && u.crc == ReferenceCrc(original)) {
    EXPECT_TRUE(u.bytes == original);
  }
}

TEST(HscDamage, CorruptedStreamsEndAndAreCaught) {
  std::vector<uint8_t> original = WordSoup(12000, 21);
  std::vector<uint8_t> tail = PseudoRandomBytes(2000, 22, 40);
  original.insert(original.end(), tail.begin(), tail.end());
  std::vector<uint8_t> packed = PackBytes(original);
  uint32_t x = 2024;
  // A fixed seed makes each run damage the same places. The shift discards the low bits, which
  // repeat with short periods in a generator of this kind.
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> damaged = packed;
    unsigned flips = 1 + next() % 3;
    // The XOR value lies between 1 and 255, never 0, so a single flip always changes its byte.
    for (unsigned i = 0; i < flips; ++i) damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1 + next() % 255);
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectDamageCaught(original, damaged);
    // A fatal assertion in the helper leaves only the helper, so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(HscDamage, TruncatedAndForeignStreamsEndAndAreCaught) {
  std::vector<uint8_t> original = WordSoup(8000, 31);
  std::vector<uint8_t> packed = PackBytes(original);
  // The lengths run from an empty stream to one that lacks just its last byte.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, packed.size() / 3, packed.size() - 1}) {
    SCOPED_TRACE("kept " + std::to_string(keep));
    ExpectDamageCaught(original, std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(keep)));
  }
  // Streams that never decode an end symbol stop at the member's size.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x55}}) {
    Unpacked u = UnpackBytes(std::vector<uint8_t>(20000, fill), 5000);
    // Filling the member to exactly 5000 bytes without raising the overrun flag would look like a
    // good result, so that combination fails.
    EXPECT_TRUE(u.overrun || u.bytes.size() < 5000);
    EXPECT_LE(u.bytes.size(), 5000u);
  }
}

}  // namespace
