// Adding with several packing threads: the archive, the console and every
// way a run can fail are those of one thread; nothing is left behind and a
// large member is not held in memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"

namespace fs = std::filesystem;

namespace {

// Small files of every method's liking, one past the whole-file limit, one
// beyond the in-memory limit that does not pack, an empty file and a folder.
void MakeTree() {
  fs::create_directories("t/sub/empty");
  for (unsigned i = 0; i < 24; ++i) WriteBytes("t/f" + std::to_string(i) + ".txt", TextBytes(100 + i * 997, i + 1));
  WriteBytes("t/noise.bin", NoisyBytes(3000));
  WriteBytes("t/sub/mid.txt", TextBytes(200000, 7));
  WriteBytes("t/sub/big.bin", NoisyBytes(1500000));
  WriteBytes("t/sub/bigtext.txt", TextBytes(900000, 3));
  WriteText("t/sub/zero.txt", "");
}

struct Made {
  std::vector<uint8_t> archive;
  std::string console;
};

Made AddTree(int threads, const std::string& switches, Console console) {
  UseThreads(threads);
  fs::remove("arc.zq");
  RunResult r = RunVark(Args("a /r " + switches + "arc t\\*.*"), console);
  EXPECT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
  return Made{ReadBytes("arc.zq"), console == Console::None ? r.out + r.err : r.terminal};
}

using ParallelAdd = InTempDir;

TEST_F(ParallelAdd, ArchiveAndConsoleAreThoseOfOneThread) {
  MakeTree();
  for (const std::string switches : {"", "/12 ", "/2 "}) {
    for (Console console : {Console::None, Console::Terminal}) {
      SCOPED_TRACE("switches '" + switches + "'" + (console == Console::None ? " pipe" : " terminal"));
      const Made one = AddTree(1, switches, console);
      for (int threads : {2, 8}) {
        const Made many = AddTree(threads, switches, console);
        EXPECT_EQ(many.archive, one.archive) << threads << " threads";
        EXPECT_EQ(many.console, one.console) << threads << " threads";
      }
    }
  }
}

TEST_F(ParallelAdd, UpdateOfAnExistingArchiveIsThatOfOneThread) {
  MakeTree();
  UseThreads(1);
  ASSERT_EQ(RunVark(Args("a /r /q old t\\*.*")).exitCode, 0);
  WriteBytes("t/f3.txt", TextBytes(5000, 99));
  WriteBytes("t/sub/new.txt", TextBytes(7000, 5));
  ::utimensat(AT_FDCWD, "t/f7.txt", nullptr, 0);
  std::vector<std::vector<uint8_t>> archives;
  std::vector<std::string> outs;
  for (int threads : {1, 8}) {
    UseThreads(threads);
    fs::copy_file("old.zq", "arc.zq", fs::copy_options::overwrite_existing);
    RunResult r = RunVark(Args("u /r arc t\\*.*"));
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
    archives.push_back(ReadBytes("arc.zq"));
    outs.push_back(r.out);
  }
  EXPECT_EQ(archives[1], archives[0]);
  EXPECT_EQ(outs[1], outs[0]);
}

// Disk full and Ctrl-C end a run of many threads as they end one of one.
TEST_F(ParallelAdd, FailuresEndTheRunAsWithOneThread) {
  MakeTree();
  WriteBytes("t/huge.bin", NoisyBytes(12u << 20));
  for (int threads : {1, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    UseThreads(threads);
    {
      Child vark(Args("a /r arc t\\*.*"), 400000);
      ASSERT_TRUE(vark.Started());
      EXPECT_EQ(vark.Finish(), 4) << vark.out();
      EXPECT_NE(vark.out().find("Write error.Disk full?\n"), std::string::npos) << vark.out();
    }
    {
      Child vark(Args("a /r arc t\\*.*"));
      ASSERT_TRUE(vark.Started());
      ASSERT_TRUE(vark.WaitFor("Creating archive")) << vark.out();
      ::kill(vark.pid(), SIGINT);
      EXPECT_EQ(vark.Finish(), 27) << vark.out();
      EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos) << vark.out();
    }
    EXPECT_FALSE(fs::exists("arc.zq"));
    for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
  }
}

// A file that is gone when its turn comes: the same reading error, after
// the same members.
TEST_F(ParallelAdd, FileThatVanishesEndsTheRunAsWithOneThread) {
  std::string list;
  WriteBytes("first.bin", NoisyBytes(6u << 20));
  for (int i = 0; i < 40; ++i) {
    WriteBytes("m" + std::to_string(i) + ".txt", TextBytes(2000, i + 1));
    list += " m" + std::to_string(i) + ".txt";
  }
  std::vector<std::string> outs;
  for (int threads : {1, 8}) {
    UseThreads(threads);
    WriteText("gone.txt", "soon gone\n");
    Child vark(Args("a arc first.bin" + list + " gone.txt"));
    ASSERT_TRUE(vark.Started());
    ASSERT_TRUE(vark.WaitFor("Creating archive")) << vark.out();
    fs::remove("gone.txt");
    EXPECT_EQ(vark.Finish(), 3) << vark.out();
    EXPECT_FALSE(fs::exists("arc.zq"));
    for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
    outs.push_back(vark.out());
  }
  EXPECT_EQ(outs[1], outs[0]);
  EXPECT_NE(outs[0].find("Reading error"), std::string::npos) << outs[0];
}

// A member far larger than the in-memory limit goes through a temporary
// file: the run's peak memory stays far below the member's size.
TEST_F(ParallelAdd, LargeMemberIsNotHeldInMemory) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory says nothing about the program's";
#endif
  MakeTree();
  WriteBytes("t/huge.bin", NoisyBytes(64u << 20));
  UseThreads(8);
  RunResult r = RunVark(Args("a /r /q arc t\\*.*"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB";
  for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
}

}  // namespace
