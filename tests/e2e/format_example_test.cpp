// The whole-archive example of doc/zq-format.md, byte for byte: if the
// writer changes, the document must change with it.
#include <sys/time.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "e2e/vark_runner.h"

namespace {

// 2024-05-17 13:45:30; the runner's TZ is UTC.
constexpr time_t kExampleTime = 1715953530;

class FormatExample : public InTempDir {};

TEST_F(FormatExample, TwoAscMembersWithAPath) {
  std::filesystem::create_directory("sub");
  WriteText("a.txt", "aaaa");
  WriteText("sub/b.txt", "abcabcabc");
  const timeval times[2] = {{kExampleTime, 0}, {kExampleTime, 0}};
  ASSERT_EQ(::utimes("a.txt", times), 0);
  ASSERT_EQ(::utimes("sub/b.txt", times), 0);
  const RunResult r = RunVark(Args("a /1 /r demo a.txt sub/b.txt"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  const std::vector<uint8_t> expected = {
      0x5a, 0x51, 0x02, 0x00,                                                  // "ZQ", 2 members
      0x21, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,                    // ASC, 3 of 4 bytes
      0x45, 0xe5, 0x98, 0xad, 0xba, 0x97, 0x47, 0x66,                          // CRC, time
      0x00, 0x41, 0x2e, 0x54, 0x58, 0x54, 0x00, 0x02, 0x01, 0x20,              // "", "A.TXT", machine block
      0x30, 0x3a, 0x73,                                                        // data
      0x21, 0x06, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,                    // ASC, 6 of 9 bytes
      0x18, 0x48, 0x2d, 0x46, 0xba, 0x97, 0x47, 0x66,                          // CRC, time
      0x53, 0x55, 0x42, 0xff, 0x00, 0x42, 0x2e, 0x54, 0x58, 0x54, 0x00,        // "SUB\", "B.TXT"
      0x02, 0x01, 0x20,                                                        // machine block
      0x30, 0x18, 0x10, 0x09, 0x65, 0xc0,                                      // data
  };
  EXPECT_EQ(ReadBytes("demo.zq"), expected);
}

}  // namespace
