// Raw ASC and HSC streams through the library interface: round trips, the
// packer's settings, and the size bound of the unpackers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "vark/vark.h"

namespace {

using vark::Method;
using vark::Status;

TEST(RawStreams, RoundTripWithTheCrcOfTheInput) {
  const std::vector<uint8_t> text = TextBytes(70000, 5);
  for (Method method : {Method::Asc, Method::Hsc, Method::Cpy}) {
    SCOPED_TRACE(vark::MethodName(static_cast<uint8_t>(method)));
    std::vector<uint8_t> packed;
    uint32_t crc = 0;
    ASSERT_TRUE(vark::PackStream(method, text, packed, {}, &crc));
    // The checksum covers the input and not the packed bytes, so one expected value serves all
    // three methods. TestCrc32 computes it apart from the packer.
    EXPECT_EQ(crc, TestCrc32(text));
    std::vector<uint8_t> out;
    vark::Result r = vark::UnpackStream(method, packed, static_cast<uint32_t>(text.size()), out);
    EXPECT_TRUE(r) << r.message();
    EXPECT_EQ(out, text);
  }
}

TEST(RawStreams, TheOutputIsReplacedOrStreamedAndTheCrcComesBothWays) {
  const std::vector<uint8_t> text = TextBytes(30000, 2);
  std::vector<uint8_t> packed = {1, 2, 3};  // replaced, not appended to
  uint32_t packCrc = 0;
  ASSERT_TRUE(vark::PackStream(Method::Hsc, text, packed, {}, &packCrc));
  class Collect final : public vark::Sink {
   public:
    bool Write(const uint8_t* data, size_t size) override {
      // Appends, because the data may arrive in several calls; each piece has to be copied in
      // order.
      bytes.insert(bytes.end(), data, data + size);
      return true;
    }
    std::vector<uint8_t> bytes;
  } streamed, unpacked;
  ASSERT_TRUE(vark::PackStream(Method::Hsc, text, streamed));
  // Equal bytes show two things: the three old bytes in packed are gone, and writing to a sink
  // gives the same stream as writing to a vector. It also needs the packer to give the same output
  // for the same input.
  EXPECT_EQ(streamed.bytes, packed);
  uint32_t unpackCrc = 0;
  ASSERT_TRUE(vark::UnpackStream(Method::Hsc, packed, static_cast<uint32_t>(text.size()), unpacked, &unpackCrc));
  EXPECT_EQ(unpacked.bytes, text);
  EXPECT_EQ(unpackCrc, packCrc);
  EXPECT_EQ(unpackCrc, TestCrc32(text));
}

// Stored bytes are the member itself: too few or too many are damage, and
// only a read that fails is a read error.
TEST(RawStreams, StoredDataOfAnotherLengthIsDamaged) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> five = Bytes("12345");
  // Five stored bytes against a size of 10 are too few and against 3 too many. Cpy data carry no
  // end mark, so the given size is the only measure.
  EXPECT_EQ(vark::UnpackStream(Method::Cpy, five, 10, out).status(), Status::Damaged);
  EXPECT_EQ(vark::UnpackStream(Method::Cpy, five, 3, out).status(), Status::Damaged);
  EXPECT_TRUE(vark::UnpackStream(Method::Cpy, five, 5, out));
  EXPECT_EQ(out, five);

  struct Case {
    const char* label;
    // Without a value the builder's own size stands; 9 claims four bytes more than the five
    // stored.
    std::optional<uint32_t> originalSize;
    Status status;
  };
  const std::vector<Case> members = {
      {"as stored", std::nullopt, Status::Ok},
      {"original size raised", 9, Status::Damaged},  // a lower one makes no valid header
  };
  for (const Case& c : members) {
    SCOPED_TRACE(c.label);
    MemberSpec member = StoredMember("FIVE.TXT", "12345");
    member.originalSize = c.originalSize;
    const std::vector<uint8_t> bytes = BuildArchive({member});
    vark::Archive archive;
    // Opening must succeed in both cases, as the header is well formed; the wrong size shows only
    // when the data are tested.
    ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
    EXPECT_EQ(archive.Test(archive.members()[0]).status(), c.status);
  }

  // A failing read is a read error.
  class Failing final : public vark::Input {
   public:
    explicit Failing(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    long ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const override {
      // The data start at offset 34: 4 bytes of archive header, 22 of member header and 8 for the
      // name FIVE.TXT. Only the starting offset is tested, so a read that begins in the headers
      // may run on into the data and succeed, while one that begins at the data fails.
      if (offset >= 4 + 22 + 8) return -1;  // the member's data
      // Offsets that get here are below 34 and the archive is longer than that, so the subtraction
      // cannot wrap. Near the end the read is simply shorter.
      const size_t n = std::min<size_t>(size, bytes_.size() - offset);
      std::copy_n(bytes_.data() + offset, n, buffer);
      return static_cast<long>(n);
    }

   private:
    std::vector<uint8_t> bytes_;
  };
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromInput(std::make_unique<Failing>(BuildArchive({StoredMember("FIVE.TXT", "12345")})),
                                       archive));
  EXPECT_EQ(archive.Test(archive.members()[0]).status(), Status::ReadError);
}

TEST(RawStreams, SearchSettingsChangeTheAscStreamOnly) {
  const std::vector<uint8_t> text = TextBytes(40000, 9);
  std::vector<uint8_t> normal, shallow;
  vark::PackSettings settings;
  // A shallow search over short distances finds other matches than the standard settings do, which
  // is what makes the two streams differ.
  settings.searchDepth = 2;
  settings.distanceLimit = 64;
  ASSERT_TRUE(vark::PackStream(Method::Asc, text, normal));
  ASSERT_TRUE(vark::PackStream(Method::Asc, text, shallow, settings));
  EXPECT_NE(normal, shallow);
  std::vector<uint8_t> out;
  // Unpacking takes no settings: whatever the packer was told, the stream alone must be enough to
  // restore the text.
  ASSERT_TRUE(vark::UnpackStream(Method::Asc, shallow, static_cast<uint32_t>(text.size()), out));
  EXPECT_EQ(out, text);
  settings.searchDepth = 0;
  EXPECT_EQ(vark::PackStream(Method::Asc, text, shallow, settings).status(), Status::InvalidArgument);
}

TEST(RawStreams, UnpackersStopAtTheSizeTheyAreGiven) {
  const std::vector<uint8_t> text = TextBytes(10000, 4);
  for (Method method : {Method::Asc, Method::Hsc}) {
    SCOPED_TRACE(vark::MethodName(static_cast<uint8_t>(method)));
    std::vector<uint8_t> packed, out;
    ASSERT_TRUE(vark::PackStream(method, text, packed));
    // Too small a size: the stream would go on.
    EXPECT_EQ(vark::UnpackStream(method, packed, 9000, out).status(), Status::Damaged);
    // Even a failed call may leave output, but never more than the size that was asked for.
    EXPECT_LE(out.size(), 9000u);
    // Too large: the stream ends early.
    EXPECT_EQ(vark::UnpackStream(method, packed, 10001, out).status(), Status::Damaged);
    // Noise as a stream: any result but ok, and never beyond the bound.
    const std::vector<uint8_t> noise = NoisyBytes(3000, 77);
    vark::Result r = vark::UnpackStream(method, noise, 50000, out);
    // Which failure the noise leads to is left open, as it depends on where the decoder gives up.
    EXPECT_FALSE(r);
    EXPECT_LE(out.size(), 50000u);
  }
}

}  // namespace
