// Failures while an archive is written: a full disk, Ctrl-C, a temporary
// folder that is missing or on another file system, unreadable input, and a
// file that changes while it is packed. None of them may cost the old archive
// or leave a half-made file behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"

namespace fs = std::filesystem;

namespace {

void ExpectNoTemporaryArchive(const std::string& folder = ".") {
  for (const std::string& name : TemporaryArchives(folder)) ADD_FAILURE() << name << " left behind in " << folder;
}

// An existing archive of one small member, and its bytes.
std::vector<uint8_t> SmallArchive() {
  WriteText("a.txt", "alpha alpha alpha\n");
  RunResult r = RunVark(Args("a /q arc a.txt"));
  EXPECT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  return ReadBytes("arc.zq");
}

using Faults = InTempDir;

TEST_F(Faults, DiskFullKeepsOldArchiveAndLeavesNothingHalfMade) {
  enum Kind { New, WithMembers, WithoutMembers };
  for (Kind kind : {New, WithMembers, WithoutMembers}) {
    SCOPED_TRACE(kind == New ? "new archive" : kind == WithMembers ? "existing archive" : "archive without members");
    TempDir fresh;
    if (kind == WithoutMembers) WriteBytes("arc.zq", {'Z', 'Q', 0, 0});
    const bool existing = kind != New;
    const std::vector<uint8_t> before = kind == WithMembers ? SmallArchive() : ReadBytes("arc.zq");
    WriteBytes("big.bin", NoisyBytes(300000));
    Child vark(Args("a arc big.bin"), 100000);
    ASSERT_TRUE(vark.Started());
    EXPECT_EQ(vark.Finish(), 4) << vark.out();
    EXPECT_NE(vark.out().find("Write error.Disk full?\n"), std::string::npos) << vark.out();
    if (existing) {
      EXPECT_EQ(ReadBytes("arc.zq"), before);
    } else {
      EXPECT_FALSE(fs::exists("arc.zq"));
    }
    ExpectNoTemporaryArchive();
    EXPECT_EQ(fs::file_size("big.bin"), 300000u);
  }
}

TEST_F(Faults, DiskFullWhileDeletingKeepsOldArchive) {
  WriteText("a.txt", "alpha");
  WriteBytes("big.bin", NoisyBytes(300000));
  RunResult made = RunVark(Args("a /q /0 arc a.txt big.bin"));
  ASSERT_TRUE(made.Exited() && made.exitCode == 0) << made.Describe();
  const std::vector<uint8_t> before = ReadBytes("arc.zq");
  Child vark(Args("d arc a.txt"), 100000);
  ASSERT_TRUE(vark.Started());
  EXPECT_EQ(vark.Finish(), 4) << vark.out();
  EXPECT_NE(vark.out().find("Write error.Disk full?\n"), std::string::npos) << vark.out();
  EXPECT_EQ(ReadBytes("arc.zq"), before);
  ExpectNoTemporaryArchive();
}

TEST_F(Faults, NewArchiveThatCannotBeCreatedEndsBeforePacking) {
  WriteText("a.txt", "alpha");
  RunResult r = RunVark(Args("a nodir\\arc a.txt"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 4) << r.Describe();
  EXPECT_NE(r.out.find("Write error.Disk full?\n"), std::string::npos) << r.Describe();
  // The DOS message stays, also on standard error; the host says what
  // really went wrong.
  EXPECT_EQ(r.err, "vark: Write error.Disk full?\nvark: cannot create nodir/arc.zq: No such file or directory\n")
      << r.Describe();
  EXPECT_EQ(r.out.find("Packing"), std::string::npos) << r.Describe();
  EXPECT_FALSE(fs::exists("nodir"));
  EXPECT_TRUE(fs::exists("a.txt"));
}

TEST_F(Faults, CtrlCWhilePackingCleansUp) {
  const std::vector<uint8_t> big = NoisyBytes(20u << 20);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    TempDir fresh;
    const std::vector<uint8_t> before = existing ? SmallArchive() : std::vector<uint8_t>{};
    WriteBytes("big.bin", big);
    Child vark(Args("a arc big.bin"));
    ASSERT_TRUE(vark.Started());
    // A log shows a member's line once it is packed; the line before it
    // says that packing begins.
    ASSERT_TRUE(vark.WaitFor(existing ? "Archive: " : "Creating archive")) << vark.out();
    ::kill(vark.pid(), SIGINT);
    EXPECT_EQ(vark.Finish(), 27) << vark.out();
    EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos) << vark.out();
    if (existing) {
      EXPECT_EQ(ReadBytes("arc.zq"), before);
    } else {
      EXPECT_FALSE(fs::exists("arc.zq"));
    }
    ExpectNoTemporaryArchive();
  }
}

TEST_F(Faults, MissingTemporaryFolderIsErrorTen) {
  const std::vector<uint8_t> before = SmallArchive();
  WriteText("b.txt", "bravo");
  for (const char* line : {"a /wnosuch arc b.txt", "u /wnosuch arc b.txt", "d /wnosuch arc a.txt"}) {
    SCOPED_TRACE(line);
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 10) << r.Describe();
    EXPECT_NE(r.out.find("Can't open temporary file\n"), std::string::npos) << r.Describe();
    EXPECT_EQ(ReadBytes("arc.zq"), before);
    EXPECT_FALSE(fs::exists("nosuch"));
  }
}

// Root reads files without read permission, so there the run is made as
// an ordinary user, in a folder that user may write.
TEST_F(Faults, UnreadableFileIsReadingError) {
  fs::path unreachable;
  const uid_t user = UserWhoFeelsModes(unreachable);
  if (!unreachable.empty()) GTEST_SKIP() << "another user cannot reach " << unreachable;
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    TempDir fresh;
    ASSERT_EQ(::chmod(".", 0777), 0);
    const std::vector<uint8_t> before = existing ? SmallArchive() : std::vector<uint8_t>{};
    WriteText("b.txt", "bravo bravo bravo");
    ASSERT_EQ(::chmod("b.txt", 0), 0);
    Child run(Args("a arc b.txt"), ChildOptions{{}, 0, user});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Finish(), 3) << run.out();
    EXPECT_NE(run.out().find("\nReading error\n"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("vark: Reading error\n"), std::string::npos) << run.out();
    if (existing) {
      EXPECT_EQ(ReadBytes("arc.zq"), before);
    } else {
      EXPECT_FALSE(fs::exists("arc.zq"));
    }
    ExpectNoTemporaryArchive();
  }
}

// A folder for the temporary archive on another file system than the
// test's own (/dev/shm), removed at the end; empty when there is none.
class SecondFileSystem {
 public:
  SecondFileSystem() {
    struct stat here {}, shm {};
    if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) return;
    folder_ = "/dev/shm/varkw" + std::to_string(::getpid());
    if (!fs::create_directory(folder_)) folder_.clear();
  }
  ~SecondFileSystem() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

TEST_F(Faults, TemporaryArchiveOnAnotherFileSystemIsCopiedBack) {
  SecondFileSystem second;
  if (second.folder().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string& folder = second.folder();

  SmallArchive();
  WriteText("b.txt", "bravo bravo bravo");
  RunResult r = RunVark({"a", "/w" + folder, "arc", "b.txt"});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_NE(r.out.find("Copying TMP to ZQ"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find("Done\n"), std::string::npos) << r.Describe();
  ExpectNoTemporaryArchive();
  ExpectNoTemporaryArchive(folder);

  RunResult t = RunVark(Args("t arc"));
  ASSERT_TRUE(t.Exited()) << t.Describe();
  EXPECT_EQ(t.exitCode, 0) << t.Describe();
  EXPECT_NE(t.out.find("Archive: ARC.ZQ (2 files)"), std::string::npos) << t.Describe();
  EXPECT_NE(t.out.find(" B.TXT"), std::string::npos) << t.Describe();
  size_t ok = 0;
  for (size_t at = t.out.find("CRC OK"); at != std::string::npos; at = t.out.find("CRC OK", at + 1)) ++ok;
  EXPECT_EQ(ok, 2u) << t.Describe();
}

// The copy made beside the archive must reach the disk before it takes the
// archive's name: when its flush fails, the run ends with the write error
// and the old archive stays, with no temporary file on either side.
TEST_F(Faults, CopyBackThatCannotBeFlushedKeepsTheOldArchive) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a preloaded library cannot come before this sanitizer's runtime";
#endif
  SecondFileSystem second;
  if (second.folder().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::vector<uint8_t> old = SmallArchive();
  WriteText("b.txt", "bravo bravo bravo");
  const std::string here = fs::current_path().string() + "/";
  ::setenv("LD_PRELOAD", VARK_FSYNC_FAULT, 1);
  ::setenv("VARK_FAIL_FSYNC_BELOW", here.c_str(), 1);
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  RunResult r = RunVark({"a", "/w" + second.folder(), "arc", "b.txt"});
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("VARK_FAIL_FSYNC_BELOW");
  ::unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 4) << r.Describe();
  EXPECT_NE(r.out.find("Copying TMP to ZQ"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find("Write error"), std::string::npos) << r.Describe();
  EXPECT_TRUE(ReadBytes("arc.zq") == old);
  ExpectNoTemporaryArchive();
  ExpectNoTemporaryArchive(second.folder());
}

// However the timing falls, the member describes exactly the bytes it holds:
// it tests OK and unpacks to a prefix of what the file held.
TEST_F(Faults, FileCutShortWhilePackedGivesConsistentMember) {
  const std::vector<uint8_t> big = TextBytes(20u << 20, 3);
  WriteBytes("big.bin", big);
  Child vark(Args("a /1 arc big.bin"));
  ASSERT_TRUE(vark.Started());
  ASSERT_TRUE(vark.WaitFor("Creating archive")) << vark.out();
  ASSERT_EQ(::truncate("big.bin", 1 << 20), 0);
  const int code = vark.Finish(120);
  ASSERT_EQ(code, 0) << vark.out();
  ExpectNoTemporaryArchive();

  fs::create_directory("out");
  ASSERT_EQ(::chdir("out"), 0);
  RunResult e = RunVark(Args("e ..\\arc"));
  ASSERT_EQ(::chdir(".."), 0);
  ASSERT_TRUE(e.Exited()) << e.Describe();
  EXPECT_EQ(e.exitCode, 0) << e.Describe();
  EXPECT_NE(e.out.find("CRC OK"), std::string::npos) << e.Describe();
  const std::vector<uint8_t> got = ReadBytes("out/big.bin");
  ASSERT_LE(got.size(), big.size());
  EXPECT_GE(got.size(), size_t{1} << 20);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin())) << "not a prefix of the file";
}

// With m a file is deleted only while it is what was stored: one that
// changed while it was packed stays, with a warning and exit status 14.
// A change that keeps the size and falls in the same 2-second DOS time is
// still a change: the file stays, its member holds the bytes read before.
TEST_F(Faults, MovedFileRewrittenInTheSameDosSecondIsKept) {
  const struct timespec even = {1577836800, 0};  // an even second
  WriteText("a.txt", "the old text");
  const struct timespec times[2] = {even, even};
  ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", times, 0), 0);
  // A log line comes whole when its member is done: the change follows the
  // line of A.TXT, while the run packs a file large enough to take a while
  // on a loaded machine too.
  WriteBytes("big.bin", TextBytes(24u << 20, 3));
  UseThreads(1);
  Child vark(Args("a /m /1 arc a.txt big.bin"));
  ASSERT_TRUE(vark.Started());
  ASSERT_TRUE(vark.WaitFor("A.TXT")) << vark.out();
  WriteText("a.txt", "the NEW text");
  const struct timespec later = {even.tv_sec + 1, 0};
  const struct timespec laterTimes[2] = {later, later};
  ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", laterTimes, 0), 0);
  ASSERT_EQ(vark.Finish(120), 14) << vark.out();
  EXPECT_NE(vark.out().find("vark: warning: kept A.TXT"), std::string::npos) << vark.out();
  EXPECT_EQ(ReadText("a.txt"), "the NEW text");
  EXPECT_FALSE(fs::exists("big.bin"));
  ExpectNoTemporaryArchive();
}

TEST_F(Faults, MovedFileThatChangedWhilePackedIsKept) {
  WriteBytes("big.bin", TextBytes(24u << 20, 3));
  WriteText("small.txt", "small");
  // The cut follows the line of SMALL.TXT, while the run packs BIG.BIN.
  UseThreads(1);
  Child vark(Args("a /m /1 arc small.txt big.bin"));
  ASSERT_TRUE(vark.Started());
  ASSERT_TRUE(vark.WaitFor("SMALL.TXT")) << vark.out();
  ASSERT_EQ(::truncate("big.bin", 1 << 20), 0);
  ASSERT_EQ(vark.Finish(120), 14) << vark.out();
  EXPECT_NE(vark.out().find("vark: warning: kept BIG.BIN"), std::string::npos) << vark.out();
  EXPECT_EQ(vark.out().find("Deleting BIG.BIN"), std::string::npos) << vark.out();
  EXPECT_EQ(fs::file_size("big.bin"), size_t{1} << 20);
  EXPECT_FALSE(fs::exists("small.txt"));
  ExpectNoTemporaryArchive();
}

}  // namespace
