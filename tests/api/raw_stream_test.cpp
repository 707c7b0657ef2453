// Raw ASC and HSC streams through the library interface: round trips, the
// packer's settings, and the size bound of the unpackers.
#include <gtest/gtest.h>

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
    EXPECT_EQ(crc, TestCrc32(text));
    std::vector<uint8_t> out;
    vark::Result r = vark::UnpackStream(method, packed, static_cast<uint32_t>(text.size()), out);
    EXPECT_TRUE(r) << r.message();
    EXPECT_EQ(out, text);
  }
}

TEST(RawStreams, SearchSettingsChangeTheAscStreamOnly) {
  const std::vector<uint8_t> text = TextBytes(40000, 9);
  std::vector<uint8_t> normal, shallow;
  vark::PackSettings settings;
  settings.searchDepth = 2;
  settings.distanceLimit = 64;
  ASSERT_TRUE(vark::PackStream(Method::Asc, text, normal));
  ASSERT_TRUE(vark::PackStream(Method::Asc, text, shallow, settings));
  EXPECT_NE(normal, shallow);
  std::vector<uint8_t> out;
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
    EXPECT_LE(out.size(), 9000u);
    // Too large: the stream ends early.
    EXPECT_EQ(vark::UnpackStream(method, packed, 10001, out).status(), Status::Damaged);
    // Noise as a stream: any result but ok, and never beyond the bound.
    const std::vector<uint8_t> noise = NoisyBytes(3000, 77);
    vark::Result r = vark::UnpackStream(method, noise, 50000, out);
    EXPECT_FALSE(r);
    EXPECT_LE(out.size(), 50000u);
  }
}

}  // namespace
