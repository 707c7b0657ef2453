#include "coding/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The same values on every host, whatever its own order, and at any
// alignment: the format's fields and the coders' words depend on it.
TEST(ByteOrder, LoadsAndStoresKeepTheirOrderOnEveryHost) {
  alignas(8) const uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const uint8_t* p = bytes + 1;  // not aligned
  EXPECT_EQ(LoadLittle16(p), 0x0201u);
  EXPECT_EQ(LoadLittle32(p), 0x04030201u);
  EXPECT_EQ(LoadLittle64(p), 0x0807060504030201ull);
  EXPECT_EQ(LoadBig64(p), 0x0102030405060708ull);

  uint8_t out[6] = {};
  StoreBig32(out + 1, 0xA1B2C3D4u);
  EXPECT_EQ(out[1], 0xA1);
  EXPECT_EQ(out[4], 0xD4);
  EXPECT_EQ(out[0] | out[5], 0);  // nothing outside the word
}

}  // namespace
