// Testing an archive with several threads: the console, the verdicts and
// the exit status are those of one thread, for a sound archive and for
// damaged ones; Ctrl-C ends the run as it ends one of one thread.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/child_process.h"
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

using ParallelTest = InTempDir;

TEST_F(ParallelTest, ConsoleAndStatusAreThoseOfOneThread) {
  MakeArchive();
  std::vector<uint8_t> flipped = ReadBytes("arc.zq");
  flipped[InsideMember(flipped, "F17.TXT")] ^= 0x5A;
  WriteBytes("flip.zq", flipped);
  const std::vector<uint8_t> sound = ReadBytes("arc.zq");
  WriteBytes("cut.zq", std::vector<uint8_t>(sound.begin(), sound.begin() + sound.size() * 2 / 3));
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

TEST_F(ParallelTest, CtrlCEndsTheRunAsWithOneThread) {
  for (unsigned i = 0; i < 3; ++i) WriteText("slow" + std::to_string(i) + ".txt", Letters(1u << 20, i + 1));
  UseThreads(8);
  ASSERT_EQ(RunVark(Args("a /q arc slow?.txt")).exitCode, 0);
  Child vark(Args("t arc"));
  ASSERT_TRUE(vark.Started());
  ASSERT_TRUE(vark.WaitFor("Testing")) << vark.out();
  ::kill(vark.pid(), SIGINT);
  EXPECT_EQ(vark.Finish(), 27) << vark.out();
  EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos) << vark.out();
  EXPECT_EQ(vark.out().find("CRC"), std::string::npos) << vark.out();
}

}  // namespace
