/*
 * Checks how an archive is opened and how its member headers are read, on small archives written
 * to a temporary folder. The header tests open their bytes through the fixture, read one header at
 * a time, and look at the fields and positions left in the run. Wrong lengths matter here because
 * they must end the walk, not send it backwards or round in circles. The last test covers the
 * error that opening gives for bad bytes and for a missing file.
 */
#include "archive/archive_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/extraction.h"
#include "platform/file_services.h"
#include "support/archive_builder.h"
#include "support/scripted_events.h"
#include "support/temp_dir.h"

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the run goes before the folder that holds its
  // archive.
  TempDir dir;
  TestRun test;
  void SetUp() override {
    test.options.quiet = true;
    test.options.archiveName = "ARC.ZQ";
  }
  // Opens an archive holding the given bytes in a new run.
  void Open(const std::vector<uint8_t>& bytes) {
    WriteBytes("ARC.ZQ", bytes);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this one.
    ASSERT_TRUE(OpenArchiveToRead(test.Start(), false));
  }
  bool ReadNext() { return ReadNextHeader(*test.run); }
  const FileHeader& Header() const { return test.run->header; }
  uint64_t Next() const { return NextMemberPosition(test.run->archive, test.run->header); }
  static std::vector<uint8_t> WithMember(const std::vector<uint8_t>& member) {
    // The archive header takes four bytes, so the member under test starts at offset 4.
    std::vector<uint8_t> out = {'Z', 'Q', 1, 0};
    out.insert(out.end(), member.begin(), member.end());
    return out;
  }
};

TEST_F(ReaderTest, PathSeparatorsAndCaseAreConverted) {
  MemberSpec m{.name = "a.txt", .data = {}, .path = "SUB\\DIR\\"};
  Open(BuildArchive({m}));
  ASSERT_TRUE(ReadNext());
  EXPECT_EQ(Header().path, "SUB\\DIR\\");
  EXPECT_EQ(Header().name, "A.TXT");
  // A header without path or name takes 22 bytes; 8 of path and 5 of name make it 35, so reading
  // stops at 4 + 35 = 39.
  EXPECT_EQ(Header().headerLength, 35);
  EXPECT_EQ(test.run->archive.headerStart, 4u);
  EXPECT_EQ(test.run->archive.position, 39u);
  EXPECT_EQ(test.events.told, std::vector<std::string>{"ArchiveOpened 1"});
}

TEST_F(ReaderTest, AcceptanceRules) {
  auto header = [](uint8_t type, uint32_t packed, uint32_t original, size_t pathLength, size_t nameLength) {
    MemberSpec m{.name = std::string(nameLength, 'N'), .data = std::vector<uint8_t>(packed, 'x'), .type = type,
                 .path = std::string(pathLength, 'P'), .originalSize = original};
    return MemberBytes(m);
  };
  // Sizes and lengths are tried at the last value accepted and the first refused, so a limit moved
  // by one fails here.
  struct Case {
    const char* what;
    std::vector<uint8_t> member;
    bool accepted;
  } cases[] = {
      {"special entry", header(0x2F, 0, 0, 0, 1), true},
      {"type 0x23", header(0x23, 0, 0, 0, 1), false},
      {"type 0x30", header(0x30, 0, 0, 0, 1), false},
      {"packed equals original", header(0x20, 5, 5, 0, 1), true},
      {"packed above original", header(0x20, 6, 5, 0, 1), false},
      {"path of 67", header(0x20, 0, 0, 67, 1), true},
      {"path of 68", header(0x20, 0, 0, 68, 1), false},
      {"name of 12", header(0x20, 0, 0, 0, 12), true},
      {"name of 13", header(0x20, 0, 0, 0, 13), false},
      {"empty name at the end of the file", header(0x20, 0, 0, 0, 0), true},
  };
  for (const Case& c : cases) {
    Open(WithMember(c.member));
    EXPECT_EQ(ReadNext(), c.accepted) << c.what;
    if (!c.accepted) {
      // A refused header must leave no lengths behind, or the next position worked out from them
      // would move on.
      EXPECT_EQ(Header().headerLength, 0) << c.what;
      EXPECT_EQ(Header().packedSize, 0u) << c.what;
    }
  }
}

// A machine block that makes the header longer than 255 bytes cannot be
// skipped with an 8-bit length; one that wraps it to 0 would be read again
// and again.
TEST_F(ReaderTest, HeaderLongerThan255BytesIsNotAccepted) {
  // 20 + 235 = 255 just fits; 236 gives 256, whose low byte is 0, and 250 gives 270, whose low
  // byte is 14.
  for (uint8_t blockLength : {uint8_t{235}, uint8_t{236}, uint8_t{250}}) {
    std::vector<uint8_t> member = MemberBytes(MemberSpec{.name = "", .data = {}});
    member[19] = blockLength;  // empty path and name: the block starts at 20
    member.resize(20 + blockLength, 0);
    Open(WithMember(member));
    EXPECT_EQ(ReadNext(), 20 + blockLength <= 255) << int{blockLength};
  }
}

TEST_F(ReaderTest, ShortHeaderAtTheEndStops) {
  std::vector<uint8_t> member = MemberBytes(MemberSpec{.name = "", .data = {}});
  ASSERT_EQ(member.size(), 22u);
  member.pop_back();
  Open(WithMember(member));
  EXPECT_FALSE(ReadNext());
  EXPECT_EQ(Next(), 4u);
}

TEST_F(ReaderTest, NegativePackedSizeEndsTheWalkInsteadOfWrappingBack) {
  // Packed 0xFFFFFFF0 is -16 as a signed number, so it passes the size test;
  // the next header must not be looked for 16 bytes back, at offset 11.
  std::vector<uint8_t> member = MemberBytes(MemberSpec{.name = "A", .data = {}});
  // Sizes are stored low byte first, packed from byte 1 and original from byte 5; an original size
  // of 200 is above -16.
  member[1] = 0xF0;
  member[2] = member[3] = member[4] = 0xFF;
  member[5] = 200;
  Open(WithMember(member));
  ASSERT_TRUE(ReadNext());
  // 4 + 23 + 4294967280 = 4294967307, which needs more than 32 bits; cut to 32 it would be 11.
  EXPECT_EQ(Next(), 4 + member.size() + 0xFFFFFFF0u);
  test.run->archive.position = Next();
  EXPECT_FALSE(ReadNext());
}

TEST_F(ReaderTest, CountOfZeroReadsNothing) {
  // The member's bytes are there, but the count given to the builder is 0.
  Open(BuildArchive({MemberSpec{.name = "A", .data = {1}}}, 0));
  EXPECT_FALSE(ReadNext());
}

TEST_F(ReaderTest, OpenRejectsMissingAndForeignFiles) {
  struct Case {
    std::vector<uint8_t> bytes;
    ErrorCode code;
  } cases[] = {
      {{'Z', 'Q'}, ErrorCode::NotValidArchive},
      {{'Z', 'Q', 1}, ErrorCode::NotValidArchive},
      {{'Z', 'X', 0, 0}, ErrorCode::NotValidArchive},
      {{}, ErrorCode::NotValidArchive},
  };
  for (const Case& c : cases) {
    WriteBytes("ARC.ZQ", c.bytes);
    const RunOutcome outcome = OpenArchiveToRead(test.Start(), false);
    ASSERT_FALSE(outcome) << "accepted";
    EXPECT_EQ(outcome.failure.code, c.code);
    // A file that is refused must not leave its handle in the run.
    EXPECT_EQ(test.run->archiveHandle, kNoHandle);
  }
  test.options.archiveName = "NOSUCH.ZQ";
  const RunOutcome outcome = OpenArchiveToRead(test.Start(), false);
  ASSERT_FALSE(outcome) << "opened a missing archive";
  EXPECT_EQ(outcome.failure.code, ErrorCode::ArchiveNotFound);
}

}  // namespace
