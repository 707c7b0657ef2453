// The packed stream itself: exact bytes for known inputs, and round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hsc/context_store.h"
#include "hsc_test_util.h"
#include "support/codec_test_job.h"
#include "support/synthetic_data.h"
#include "support/temp_dir.h"

namespace {

struct Example {
  std::string input;
  std::vector<uint8_t> packed;
};

const std::vector<Example>& Examples() {
  static const std::vector<Example> examples = {
      {"", {0xFF, 0x40}},
      {"a", {0x61, 0x9D, 0x80}},
      {std::string(20, 'a'), {0x60, 0xA0, 0xC7, 0x68}},
      {"abracadabra abracadabra abracadabra",
       {0x61, 0x34, 0xCF, 0xF1, 0x50, 0xE9, 0xF9, 0xBF, 0xCC, 0xB2, 0x0D, 0x4D, 0xB0, 0xA0}},
  };
  return examples;
}

TEST(HscStream, PacksKnownInputsToExactBytes) {
  for (const Example& e : Examples()) {
    SCOPED_TRACE("input of " + std::to_string(e.input.size()) + " bytes");
    EXPECT_EQ(PackBytes(Bytes(e.input)), e.packed);
  }
}

// The decoder reads ahead past the stream; whatever lies there (another
// member, or the end of the file) must not change the result.
TEST(HscStream, KnownStreamsUnpackWhateverFollows) {
  for (const Example& e : Examples()) {
    std::vector<uint8_t> original = Bytes(e.input);
    for (std::vector<uint8_t> tail : {std::vector<uint8_t>{}, std::vector<uint8_t>(50, 0x00),
                                      std::vector<uint8_t>(5000, 0xA5), PseudoRandomBytes(300, 7, 256)}) {
      std::vector<uint8_t> packed = e.packed;
      packed.insert(packed.end(), tail.begin(), tail.end());
      Unpacked u = UnpackBytes(packed, static_cast<uint32_t>(original.size()));
      EXPECT_EQ(u.bytes, original) << "tail of " << tail.size();
      EXPECT_EQ(u.crc, ReferenceCrc(original));
      EXPECT_FALSE(u.overrun);
    }
  }
}

TEST(HscStream, RoundTripsAssortedInputs) {
  std::vector<std::vector<uint8_t>> inputs = {
      Bytes("x"),
      std::vector<uint8_t>(4096, 0),          // exactly one input buffer
      std::vector<uint8_t>(100000, 0xFF),     // long run: hitRun at its top, rescales by total
      PseudoRandomBytes(20000, 1, 256),       // incompressible: order -1 and full order-0 node
      PseudoRandomBytes(30000, 2, 3),         // tiny alphabet
      WordSoup(60000, 3),
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    std::vector<uint8_t> packed = PackBytes(inputs[i]);
    Unpacked u = UnpackBytes(packed, static_cast<uint32_t>(inputs[i].size()));
    EXPECT_EQ(u.bytes, inputs[i]);
    EXPECT_EQ(u.crc, ReferenceCrc(inputs[i]));
    EXPECT_FALSE(u.overrun);
  }
}

// A stream long enough to run every rare rule of the store: slots reclaimed,
// nodes recycled, order 4 switched off, counts rescaled. Its size and CRC
// were taken from the straightforward list-walking model; any change in how
// the model is walked must leave every byte as it was.
TEST(HscStream, LongMixedInputKeepsItsExactStream) {
  std::vector<uint8_t> input = WordSoup(150000, 4);
  for (const std::vector<uint8_t>& part : {PseudoRandomBytes(150000, 5, 256), PseudoRandomBytes(100000, 6, 40)})
    input.insert(input.end(), part.begin(), part.end());
  std::vector<uint8_t> packed = PackBytes(input);
  EXPECT_GT(hscModel.events.slotReclaims, 0u);
  EXPECT_GT(hscModel.events.nodeRecycles, 0u);
  EXPECT_GT(hscModel.events.rescalesByTotal, 0u);
  EXPECT_GT(hscModel.events.rescalesByConfidence, 0u);
  EXPECT_EQ(hscModel.maxOrder, kTopOrder - 1);
  EXPECT_EQ(packed.size(), 248120u);
  EXPECT_EQ(ReferenceCrc(packed), 0x4C7F2B75u);
  Unpacked u = UnpackBytes(packed, static_cast<uint32_t>(input.size()));
  EXPECT_TRUE(u.bytes == input);
  EXPECT_FALSE(u.overrun);
}

// A binary-like input of its own kind, long enough for every rare rule too,
// recorded before the store's layout was tuned.
TEST(HscStream, LongBinaryInputKeepsItsExactStream) {
  std::vector<uint8_t> input = SyntheticBinary(700000, 2);
  std::vector<uint8_t> packed = PackBytes(input);
  std::string why;
  EXPECT_TRUE(CheckStoreInvariants(hscModel, &why)) << why;
  EXPECT_GT(hscModel.events.arenaCompactions, 0u);
  EXPECT_GT(hscModel.events.slotReclaims, 0u);
  EXPECT_GT(hscModel.events.nodeRecycles, 0u);
  EXPECT_EQ(hscModel.maxOrder, kTopOrder - 1);
  EXPECT_EQ(packed.size(), 144969u);
  EXPECT_EQ(ReferenceCrc(packed), 0x19938B56u);
  Unpacked u = UnpackBytes(packed, static_cast<uint32_t>(input.size()));
  EXPECT_TRUE(u.bytes == input);
  EXPECT_FALSE(u.overrun);
}

}  // namespace
