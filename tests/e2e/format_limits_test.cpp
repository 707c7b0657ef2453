// The format's limits on writing: 65,535 members, files below 2 GiB, an
// archive that ends by 4 GiB - 1, and a count that is always the number of
// members written. Refused runs change nothing and leave nothing; archives
// past 4 GiB that another writer made are read to their end. Sparse files
// keep the large cases cheap.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint32_t kLargestMember = 0x7FFFFFFF;

RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  return r;
}

uint16_t CountField(const std::string& archive) {
  const std::vector<uint8_t> bytes = ReadBytes(archive);
  return bytes.size() < 4 ? 0 : static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
}

void ExpectNoTemporaryArchive() {
  for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
}

// A file of `size` bytes that takes no room on the disk; false where the
// file system cannot hold it so.
bool SparseFile(const std::string& name, uint64_t size) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  struct stat info {};
  const bool sparse = made && ::fstat(fd, &info) == 0 && uint64_t(info.st_blocks) * 512 < (1u << 20);
  ::close(fd);
  return sparse;
}

uint64_t FreeBytes() {
  struct statvfs fs {};
  return ::statvfs(".", &fs) == 0 ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
}

// The header of a stored member of `size` bytes whose data is left to a hole.
std::vector<uint8_t> HoleHeader(const std::string& name, uint32_t size) {
  std::vector<uint8_t> header = MemberBytes(MemberSpec{.name = name, .data = {}, .crc = 0});
  for (int i = 0; i < 4; ++i) header[1 + i] = header[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  return header;
}

using FormatLimits = InTempDir;

// The count is 16 bits: the 65,536th member is refused before anything is
// written, whether it comes in the run that would make the archive or in a
// later one, and the archive stays as it was.
TEST_F(FormatLimits, AnArchiveHoldsAtMost65535Members) {
  fs::create_directory("t");
  for (unsigned i = 0; i < 65536; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t/%05X", i);
    const int fd = ::open(name, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  RunResult r = Vark("a /q /0 all t\\*.*");
  EXPECT_EQ(r.exitCode, 16) << r.Describe();
  EXPECT_NE(r.out.find("Too many files for ALL.ZQ: 65535 at most"), std::string::npos) << r.Describe();
  EXPECT_NE(r.err.find("65536 members"), std::string::npos) << r.Describe();
  EXPECT_FALSE(fs::exists("all.zq"));
  ExpectNoTemporaryArchive();

  ASSERT_TRUE(fs::remove("t/0FFFF"));
  r = Vark("a /q /0 arc t\\*.*");
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(CountField("arc.zq"), 65535);
  const std::vector<uint8_t> full = ReadBytes("arc.zq");
  WriteText("one.txt", "one more");
  r = Vark("a /q arc one.txt");
  EXPECT_EQ(r.exitCode, 16) << r.Describe();
  EXPECT_TRUE(ReadBytes("arc.zq") == full);
  ExpectNoTemporaryArchive();
  // Replacing a member keeps the count: that is still allowed.
  WriteText("t/00000", "now with bytes");
  r = Vark("a /q arc t\\00000");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(CountField("arc.zq"), 65535);
  r = Vark("l /q arc 00000");
  EXPECT_NE(r.out.find("00000" + std::string(16, ' ') + "14"), std::string::npos) << r.Describe();
}

// The count written is the number of members written, also for an archive
// whose header promised more than it holds.
TEST_F(FormatLimits, CountWrittenIsTheMembersWritten) {
  WriteBytes("arc.zq", BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")}, 5));
  RunResult r = Vark("d arc b.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.err.find("ARC.ZQ announces 5 members, 2 could be read"), std::string::npos) << r.Describe();
  EXPECT_EQ(CountField("arc.zq"), 1);
  EXPECT_EQ(Vark("t /q arc").exitCode, 0);

  WriteBytes("arc.zq", BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")}, 5));
  r = Vark("d arc *.*");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("Deleting empty archive"), std::string::npos) << r.Describe();
  EXPECT_FALSE(fs::exists("arc.zq"));

  WriteBytes("arc.zq", BuildArchive({StoredMember("A.TXT", "alpha")}, 3));
  WriteText("c.txt", "charlie");
  r = Vark("a /q arc c.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(CountField("arc.zq"), 2);
  EXPECT_EQ(Vark("l /q arc").exitCode, 0);
}

// The reader takes sizes as signed 32-bit numbers: a file of 2 GiB or more
// would end every walk of the archive at itself. It is left out and named,
// the rest is added, and the status says that not everything was.
TEST_F(FormatLimits, FilesOf2GiBOrMoreAreLeftOut) {
  if (!SparseFile("big", 2 * kGiB + 1)) GTEST_SKIP() << "this file system makes no sparse files";
  WriteText("z.txt", "after\n");
  RunResult r = Vark("a /q /1 g big z.txt");
  EXPECT_EQ(r.exitCode, 15) << r.Describe();
  EXPECT_NE(r.err.find("skipped big: 2 GiB or larger"), std::string::npos) << r.Describe();
  r = Vark("t g");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("Testing CPY Z.TXT"), std::string::npos) << r.Describe();
  EXPECT_EQ(r.out.find("BIG"), std::string::npos) << r.Describe();
  EXPECT_EQ(CountField("g.zq"), 1);
  // Nothing left to add but the big one: nothing to add.
  r = Vark("a /q g2 big");
  EXPECT_EQ(r.exitCode, 8) << r.Describe();
  EXPECT_FALSE(fs::exists("g2.zq"));
}

// An archive past 4 GiB, as another writer could make it: every member is
// reached, listed, tested and extracted, for the walk has 64-bit positions.
// Writing one is refused: the format's reader walks 32-bit positions. Here
// the kept members alone pass the limit, so the refusal comes before a byte
// is copied.
TEST_F(FormatLimits, ArchivePast4GiBIsReadButNeverWritten) {
  if (!SparseFile("big5.zq", 0)) GTEST_SKIP() << "this file system makes no sparse files";
  {
    const std::vector<uint8_t> g1 = HoleHeader("G1.BIN", kLargestMember);
    const std::vector<uint8_t> g2 = HoleHeader("G2.BIN", kLargestMember);
    const std::vector<uint8_t> z3 = MemberBytes(StoredMember("Z3.TXT", "after\n"));
    const int fd = ::open("big5.zq", O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t head[4] = {'Z', 'Q', 3, 0};
    ASSERT_EQ(::pwrite(fd, head, sizeof head, 0), 4);
    uint64_t at = sizeof head;
    for (const std::vector<uint8_t>* part : {&g1, &g2, &z3}) {
      ASSERT_EQ(::pwrite(fd, part->data(), part->size(), static_cast<off_t>(at)), static_cast<ssize_t>(part->size()));
      at += part->size() + kLargestMember;
    }
    ::close(fd);
    ASSERT_GT(fs::file_size("big5.zq"), 4 * kGiB);
  }
  RunResult r = Vark("l /q big5");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("G2.BIN" + std::string(7, ' ') + "2147483647 2147483647"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find("Z3.TXT"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find(std::string(11, ' ') + "3 4294967300 4294967300 100.0%"), std::string::npos) << r.Describe();
  r = Vark("t big5 z3.txt");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("Testing CPY Z3.TXT CRC OK"), std::string::npos) << r.Describe();
  r = Vark("x /q big5 z3.txt out/");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadText("out/z3.txt"), "after\n");

  const auto before = fs::last_write_time("big5.zq");
  WriteText("new.txt", "new");
  r = Vark("a /q big5 new.txt");
  EXPECT_EQ(r.exitCode, 17) << r.Describe();
  EXPECT_NE(r.out.find("BIG5.ZQ too large: 4 GiB - 1 at most"), std::string::npos) << r.Describe();
  EXPECT_NE(r.err.find("4294967295"), std::string::npos) << r.Describe();
  EXPECT_EQ(fs::last_write_time("big5.zq"), before);
  ExpectNoTemporaryArchive();
}

// The issue as a user met it: two stored files of just below 2 GiB and a
// small one. The second member would carry the archive past 4 GiB - 1; the
// run ends there, before the archive takes its name. This one writes 4 GiB
// into its temporary archive.
TEST_F(FormatLimits, AddThatWouldPass4GiBEndsBeforeTheArchiveIsMade) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4 GiB through a sanitizer takes minutes and checks nothing the optimised build does not";
#endif
  if (!SparseFile("g1.bin", kLargestMember) || !SparseFile("g2.bin", kLargestMember))
    GTEST_SKIP() << "this file system makes no sparse files";
  if (FreeBytes() < 6 * kGiB) GTEST_SKIP() << "less than 6 GiB free for the temporary archive";
  WriteText("z3.txt", "after\n");
  UseThreads(1);  // packed ahead, each file would go through a temporary file first
  RunSpec request;
  request.args = Args("a /q /0 big5 g1.bin g2.bin z3.txt");
  request.timeoutSeconds = 300;
  RunResult r = RunProgram(request);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 17) << r.Describe();
  EXPECT_NE(r.out.find("BIG5.ZQ too large"), std::string::npos) << r.Describe();
  EXPECT_FALSE(fs::exists("big5.zq"));
  ExpectNoTemporaryArchive();
}

}  // namespace
