// The library at the format's bounds, on both sides of each: the 65,535
// members an archive can count, and packed data that end exactly at the
// archive's end or one byte past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vark/vark.h"

namespace {

using vark::Status;

// Counts what a sink was given.
class CountingSink final : public vark::Sink {
 public:
  // Returning true tells the library to go on, so the total covers all the data it would hand out.
  bool Write(const uint8_t*, size_t size) override {
    given += size;
    return true;
  }
  size_t given = 0;
};

TEST(FormatBounds, An65536thMemberIsRefusedAndTheArchiveKeepsItsCount) {
  struct Case {
    const char* label;
    bool directory;
  };
  for (const Case& c : {Case{"data member", false}, Case{"directory member", true}}) {
    SCOPED_TRACE(c.label);
    vark::ArchiveWriter writer;
    // Empty members with distinct names, E0 to E65534, fill the count to its limit while adding
    // hardly more than headers.
    for (unsigned i = 0; i < 65535; ++i) {
      vark::Result r = writer.AddMemory({"E" + std::to_string(i)}, {});
      ASSERT_TRUE(r) << i << ": " << r.message();
    }
    ASSERT_EQ(writer.memberCount(), 65535);
    // A copy taken before the refused call, so that a byte appended or a count changed by that
    // call shows up in the comparison below.
    const std::vector<uint8_t> full = writer.bytes();
    vark::Result more = c.directory ? writer.AddDirectory({"D", 0x10}) : writer.AddMemory({"LAST"}, {});
    EXPECT_EQ(more.status(), Status::InvalidArgument) << more.message();
    EXPECT_EQ(writer.memberCount(), 65535);
    EXPECT_TRUE(writer.bytes() == full);
    vark::Archive archive;
    // Reading the full archive back shows that the announced count and the members really found
    // agree at the limit.
    ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
    EXPECT_EQ(archive.announcedCount(), 65535);
    EXPECT_EQ(archive.members().size(), 65535u);
  }
}

TEST(FormatBounds, PackedDataOneBytePastTheEndAreRefusedBeforeAnyByteIsGiven) {
  vark::ArchiveWriter writer;
  ASSERT_TRUE(writer.AddMemory({"FIRST.TXT"}, std::vector<uint8_t>(300, 'a')));
  std::vector<uint8_t> stored(5000);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  vark::PackSettings cpy;
  // Forcing Cpy keeps the 5000 bytes as they are, so the packed size is known and the data reach
  // exactly to the archive's end.
  cpy.choice = vark::PackSettings::Choice::Forced;
  cpy.forced = vark::Method::Cpy;
  vark::ArchiveWriter last(cpy);
  ASSERT_TRUE(last.AddMemory({"LAST.BIN"}, stored));
  // FIRST.TXT then LAST.BIN, whose stored bytes end the archive.
  std::vector<uint8_t> bytes = writer.bytes();
  // Joins two archives of one member each: the second one's 4-byte archive header is left out, and
  // the count at offset 2 then goes from 1 to 2.
  bytes.insert(bytes.end(), last.bytes().begin() + 4, last.bytes().end());
  bytes[2] = 2;
  struct Case {
    size_t cut;
    Status status;
  };
  for (const Case& c : {Case{0, Status::Ok}, Case{1, Status::Damaged}}) {
    SCOPED_TRACE("cut " + std::to_string(c.cut));
    const std::vector<uint8_t> archiveBytes(bytes.begin(), bytes.end() - static_cast<long>(c.cut));
    vark::Archive archive;
    ASSERT_TRUE(vark::Archive::FromMemory(archiveBytes, archive));
    ASSERT_EQ(archive.members().size(), 2u);
    const vark::Member& member = archive.members()[1];
    // Measured against the uncut bytes: with cut 1 the member's header still promises one byte
    // more than archiveBytes holds, though opening succeeded.
    ASSERT_EQ(member.dataOffset + member.packedSize, bytes.size());
    CountingSink sink;
    vark::Result r = archive.Unpack(member, sink);
    EXPECT_EQ(r.status(), c.status) << r.message();
    if (c.status == Status::Ok) {
      EXPECT_EQ(sink.given, stored.size());
    } else {
      EXPECT_EQ(r.message(), "LAST.BIN: packed data run past the end of the archive");
      // The 4999 bytes still present must not reach the sink either, so the range has to be
      // checked before the first Write.
      EXPECT_EQ(sink.given, 0u);
    }
  }
}

}  // namespace
