// Unpacking ahead at its edges: a Ctrl-C that comes when the workers are
// done, and members whose runs are dropped while a worker still unpacks
// them.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"
#include "support/archive_builder.h"
#include "vark/vark.h"

namespace fs = std::filesystem;

namespace {

// An HSC member of 4 MiB of text: long enough to unpack that the writing
// thread gets far ahead of the worker that unpacks it.
MemberSpec SlowMember(const std::string& name, const std::string& path = "") {
  const std::vector<uint8_t> text = TextBytes(4u << 20, 3);
  MemberSpec member{name};
  member.path = path;
  member.type = 0x22;
  member.originalSize = static_cast<uint32_t>(text.size());
  member.crc = TestCrc32(text);
  EXPECT_TRUE(vark::PackStream(vark::Method::Hsc, text, member.data));
  return member;
}

using InterruptAhead = InTempDir;

// Every member is already unpacked ahead and the writing thread waits on a
// full output pipe, so no worker will poll the break again: the run must
// still end as one thread ends it, "Interrupted by user" with status 27.

TEST_F(InterruptAhead, BreakAfterTheWorkersAreDoneEndsTheRun) {
  // A first member that takes a while, so that the writing thread has
  // posted all the others, and the workers unpacked them, by the time its
  // line comes out; then a thousand lines long enough (the longest path, 67
  // characters) to be more than a pipe holds.
  std::vector<MemberSpec> members = {SlowMember("FIRST.TXT")};
  const std::string path = "ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\ABCDEFGH\\IJK\\";
  ASSERT_EQ(path.size(), 67u);
  for (unsigned i = 0; i < 1000; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "small\n", path));
  WriteBytes("arc.zq", BuildArchive(members));
  UseThreads(4);
  for (const char* line : {"t arc", "x /o arc out/"}) {
    SCOPED_TRACE(line);
    fs::remove_all("out");
    Child vark(Args(line));
    ASSERT_TRUE(vark.Started());
    ASSERT_TRUE(vark.WaitFor("FIRST.TXT CRC OK\n", 300)) << vark.out();
    // Nothing more is read meanwhile: the pipe fills and stays full.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(vark.pid(), SIGINT);
    EXPECT_EQ(vark.Finish(), 27) << vark.out().substr(vark.out().size() > 500 ? vark.out().size() - 500 : 0);
    EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos);
    EXPECT_LT(Count(vark.out(), "CRC OK"), 1001u);
  }
}

using DroppedAhead = InTempDir;

// A member that is not written (its file exists and nobody can answer, or
// its path is unsafe) while its run is still going: the run must be left to
// end before it is dropped. A sanitizer build reports the use of a dropped
// run; any build shows a wrong verdict or file.
TEST_F(DroppedAhead, MemberRefusedWhileItsRunGoesOnIsLeftAlone) {
  WriteBytes("arc.zq", BuildArchive({SlowMember("KEPT.TXT"), SlowMember("EVIL.TXT", "..\\"),
                                     StoredMember("AFTER.TXT", "after\n")}));
  fs::create_directory("out");
  WriteText("out/kept.txt", "old\n");
  UseThreads(4);
  RunResult r = RunVark(Args("x arc out/"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 11) << r.Describe();
  EXPECT_EQ(ReadText("out/kept.txt"), "old\n");
  EXPECT_EQ(ReadText("out/after.txt"), "after\n");
  EXPECT_NE(r.out.find("Unsafe path, not extracted: ..\\EVIL.TXT\n"), std::string::npos) << r.Describe();
  EXPECT_EQ(FolderTree("."), (std::vector<std::string>{"arc.zq", "out/", "out/after.txt", "out/kept.txt"}));
}

}  // namespace
