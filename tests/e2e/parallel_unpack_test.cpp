// Testing and extracting with several threads: the console, the verdicts,
// the files made and the exit status are those of one thread, for a sound
// archive and for damaged ones, with the overwrite questions in member
// order; Ctrl-C ends the run as it ends one of one thread.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "support/archive_builder.h"
#include "e2e/vark_runner.h"

namespace fs = std::filesystem;

namespace {

// Letters at random: packs, but slowly unpacks.
std::string Letters(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = "abcdefghij klmnop\n"[random() % 18];
  return text;
}

// Members of every method (ASC, HSC, CPY), an empty one, folders, and one
// large enough to show percentages on a terminal.
void MakeArchive() {
  fs::create_directories("t/sub/empty");
  for (unsigned i = 0; i < 30; ++i) WriteBytes("t/f" + std::to_string(i) + ".txt", TextBytes(100 + i * 997, i + 1));
  WriteBytes("t/noise.bin", NoisyBytes(70000));
  WriteText("t/sub/zero.txt", "");
  WriteText("t/sub/large.txt", Letters(600000, 3));
  UseThreads(1);
  RunResult r = RunVark(Args("a /r /q arc t\\*.*"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
}

// Where a member's packed bytes are: past its name in the archive.
size_t InsideMember(const std::vector<uint8_t>& archive, const std::string& name) {
  const auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
  return static_cast<size_t>(at - archive.begin()) + name.size() + 40;
}

// What a folder holds: every file's bytes by its path, folders empty.
std::map<std::string, std::vector<uint8_t>> Contents(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> contents;
  for (const std::string& entry : FolderTree(root))
    contents[entry] = entry.back() == '/' ? std::vector<uint8_t>{} : ReadBytes(root + "/" + entry);
  return contents;
}

// The damaged copies of arc.zq: flip.zq with one member's bytes changed,
// cut.zq ending a third of the way before its end.
void MakeDamagedCopies() {
  std::vector<uint8_t> flipped = ReadBytes("arc.zq");
  flipped[InsideMember(flipped, "F17.TXT")] ^= 0x5A;
  WriteBytes("flip.zq", flipped);
  const std::vector<uint8_t> sound = ReadBytes("arc.zq");
  WriteBytes("cut.zq", std::vector<uint8_t>(sound.begin(), sound.begin() + sound.size() * 2 / 3));
}

using ParallelTest = InTempDir;

TEST_F(ParallelTest, ConsoleAndStatusAreThoseOfOneThread) {
  MakeArchive();
  MakeDamagedCopies();
  struct Case {
    const char* args;
    int status;
    const char* shows;
  };
  for (const Case& c : {Case{"t arc", 0, "CRC OK\n"}, Case{"t flip", 7, "CRC Error\n"},
                        Case{"t cut", 7, "Error in archive\n"}, Case{"t /q flip", 7, "CRC Error\n"},
                        Case{"t arc t\\sub\\*.*", 0, "LARGE.TXT"}}) {
    for (Console console : {Console::None, Console::Terminal}) {
      SCOPED_TRACE(std::string(c.args) + (console == Console::None ? " pipe" : " terminal"));
      std::vector<RunResult> runs;
      for (int threads : {1, 8}) {
        UseThreads(threads);
        runs.push_back(RunVark(Args(c.args), console));
        ASSERT_TRUE(runs.back().Exited()) << runs.back().Describe();
        EXPECT_EQ(runs.back().exitCode, c.status) << runs.back().Describe();
      }
      const std::string shown = console == Console::None ? runs[0].out + runs[0].err : runs[0].terminal;
      EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
      EXPECT_EQ(runs[1].out, runs[0].out);
      EXPECT_EQ(runs[1].err, runs[0].err);
      EXPECT_EQ(runs[1].terminal, runs[0].terminal);
    }
  }
}

TEST_F(ParallelTest, ExtractionIsThatOfOneThread) {
  MakeArchive();
  MakeDamagedCopies();
  struct Case {
    const char* args;
    int status;
  };
  for (const Case& c : {Case{"x /o arc out/", 0}, Case{"e /o arc out/", 0}, Case{"x /o flip out/", 7},
                        Case{"x /o cut out/", 7}, Case{"x /o arc out/ t\\sub\\*.*", 0}}) {
    for (Console console : {Console::None, Console::Terminal}) {
      SCOPED_TRACE(std::string(c.args) + (console == Console::None ? " pipe" : " terminal"));
      std::vector<RunResult> runs;
      std::vector<std::map<std::string, std::vector<uint8_t>>> made;
      for (int threads : {1, 8}) {
        fs::remove_all("out");
        UseThreads(threads);
        runs.push_back(RunVark(Args(c.args), console));
        ASSERT_TRUE(runs.back().Exited()) << runs.back().Describe();
        EXPECT_EQ(runs.back().exitCode, c.status) << runs.back().Describe();
        made.push_back(Contents("out"));
      }
      EXPECT_FALSE(made[0].empty());
      EXPECT_TRUE(made[0] == made[1]);
      EXPECT_EQ(runs[1].out, runs[0].out);
      EXPECT_EQ(runs[1].err, runs[0].err);
      EXPECT_EQ(runs[1].terminal, runs[0].terminal);
    }
  }
  // The damaged member is still placed, with the bytes it unpacked to.
  fs::remove_all("out");
  ASSERT_EQ(RunVark(Args("x /o flip out/")).exitCode, 7);
  EXPECT_TRUE(fs::exists("out/t/f17.txt"));
}

TEST_F(ParallelTest, OverwriteQuestionsKeepTheirOrder) {
  MakeArchive();
  const std::vector<uint8_t> old = Bytes("old\n");
  struct Case {
    const char* label;
    std::vector<KeyStep> keys;
  };
  const std::string question = "? (y/n/a/q) ";
  for (const Case& c : {Case{"n then y", {{question, "n"}, {question, "y"}}},
                        Case{"q", {{question, "q"}}},
                        Case{"a", {{question, "a"}}}}) {
    SCOPED_TRACE(c.label);
    std::vector<RunResult> runs;
    std::vector<std::map<std::string, std::vector<uint8_t>>> made;
    for (int threads : {1, 8}) {
      fs::remove_all("out");
      fs::create_directories("out/t");
      WriteBytes("out/t/f3.txt", old);
      WriteBytes("out/t/f20.txt", old);
      UseThreads(threads);
      runs.push_back(RunVark(Args("x arc out/"), Console::Terminal, c.keys));
      ASSERT_TRUE(runs.back().Exited()) << runs.back().Describe();
      EXPECT_EQ(runs.back().exitCode, 0) << runs.back().Describe();
      EXPECT_EQ(runs.back().keysSent, c.keys.size()) << runs.back().Describe();
      made.push_back(Contents("out"));
    }
    EXPECT_EQ(runs[1].terminal, runs[0].terminal);
    EXPECT_TRUE(made[0] == made[1]);
    // Each answer went to its own member: F20.TXT is asked first, F3.TXT after.
    const std::string answer = c.keys[0].send;
    EXPECT_EQ(made[0]["t/f20.txt"] == old, answer == "n" || answer == "q") << c.label;
    EXPECT_EQ(made[0]["t/f3.txt"] == old, answer == "q") << c.label;
    EXPECT_LT(runs[0].terminal.find("F20.TXT ?"), runs[0].terminal.find("F3.TXT ?"));
    EXPECT_EQ(made[0].count("t/f25.txt"), c.keys[0].send == "q" ? 0u : 1u) << c.label;
  }
}

TEST_F(ParallelTest, LargeMemberIsNotHeldInMemory) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory says nothing about the program's";
#endif
  {
    // Freed before the run: a child's peak counts what it shared at the fork.
    std::vector<MemberSpec> members;
    for (unsigned i = 0; i < 40; ++i) members.push_back(StoredMember("S" + std::to_string(i) + ".TXT", "small"));
    members.insert(members.begin() + 20, MemberSpec{"HUGE.BIN", NoisyBytes(64u << 20)});
    WriteBytes("arc.zq", BuildArchive(members));
  }
  UseThreads(8);
  RunResult r = RunVark(Args("x /q arc out/"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  EXPECT_EQ(fs::file_size("out/huge.bin"), 64u << 20);
  EXPECT_EQ(FolderTree("out").size(), 41u);
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB";
}

TEST_F(ParallelTest, CtrlCEndsTheRunAsWithOneThread) {
  // Three times as many members as threads: when the first line is out,
  // most of them are still to be unpacked.
  for (unsigned i = 0; i < 24; ++i) WriteText("slow" + std::to_string(i) + ".txt", Letters(256u << 10, i + 1));
  UseThreads(8);
  ASSERT_EQ(RunVark(Args("a /q arc slow*.txt")).exitCode, 0);
  struct Case {
    const char* args;
    const char* shows;
  };
  for (const Case& c : {Case{"t arc", "Testing"}, Case{"x /o arc out/", "Unpacking"}}) {
    SCOPED_TRACE(c.args);
    fs::remove_all("out");
    Child vark(Args(c.args));
    ASSERT_TRUE(vark.Started());
    ASSERT_TRUE(vark.WaitFor(c.shows)) << vark.out();
    ::kill(vark.pid(), SIGINT);
    EXPECT_EQ(vark.Finish(), 27) << vark.out();
    EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos) << vark.out();
    EXPECT_LT(Count(vark.out(), "CRC OK"), 24u) << vark.out();
    // Nothing half made: only members that were complete, no temporary file.
    if (fs::exists("out")) {
      for (const std::string& entry : FolderTree("out")) EXPECT_EQ(ReadBytes("out/" + entry), ReadBytes(entry)) << entry;
    }
  }
}

}  // namespace
