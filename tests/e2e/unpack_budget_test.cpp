// Unpacking ahead past its byte budget: an archive whose members hold more
// unpacked bytes than the budget of 2, 3 and 4 threads (4 MiB a thread, 8
// MiB at least), through stored members just below, at and just above the
// 8 MiB that one member may hold in memory, so that posting a member must
// first take earlier ones; the packed members between them change method
// from one to the next. x, e, t and the self-extractor give at every
// thread count the trees, lines and exit status of one thread; 8 threads
// never meet the budget, the other side of it.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMiB = 1u << 20;

// Lines of numbers: they pack well and fast with either method.
std::vector<uint8_t> Numbers(size_t size, unsigned start) {
  std::string text;
  for (unsigned i = start; text.size() < size; ++i) text += std::to_string(i) + "\n";
  text.resize(size);
  return {text.begin(), text.end()};
}

// The archive, in member order: a folder member, then method pairs that
// change from member to member (HSC then ASC, ASC then CPY, CPY then HSC
// ...), a damaged ASC member, and stored members around 8 MiB.
void MakeArchive() {
  struct Piece {
    const char* file;
    const char* method;  // the digit switch
    std::vector<uint8_t> bytes;
  };
  fs::create_directories("d/e");
  fs::create_directories("p/q");
  const std::vector<Piece> pieces = {
      {"p/a.txt", "/2", Numbers(kMiB / 2, 1)},
      {"p/b.txt", "/1", Numbers(kMiB / 4, 7)},
      {"c1.bin", "/0", NoisyBytes(8 * kMiB - 1, 3)},
      {"s1.txt", "/1", TextBytes(10000, 4)},
      {"s2.txt", "/2", TextBytes(12000, 5)},
      {"s3.txt", "/0", TextBytes(5000, 6)},
      {"z.txt", "/0", {}},
      {"p/q/h.txt", "/2", Numbers(kMiB / 4, 900000)},
      {"bad.txt", "/1", Numbers(kMiB / 8, 5000)},
      {"c2.bin", "/0", NoisyBytes(8 * kMiB, 8)},
      {"f.txt", "/2", Numbers(kMiB / 8, 123456)},
      {"g.txt", "/1", Numbers(kMiB / 4, 2000000)},
      {"c3.bin", "/0", NoisyBytes(8 * kMiB + 1, 9)},
      {"k.txt", "/1", TextBytes(64 * 1024, 10)},
  };
  UseThreads(1);
  RunResult r = RunVark(Args("a /q /r /d arc d/*.*"));  // the folder member D\E
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  for (const Piece& piece : pieces) {
    WriteBytes(piece.file, piece.bytes);
    r = RunVark({"a", "/q", "/r", piece.method, "arc", piece.file});
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << piece.file << r.Describe();
  }
  // One byte of BAD.TXT's packed stream changed: its run ends damaged.
  std::vector<uint8_t> archive = ReadBytes("arc.zq");
  const std::string name = "BAD.TXT";
  const auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
  ASSERT_NE(at, archive.end());
  archive[static_cast<size_t>(at - archive.begin()) + name.size() + 500] ^= 0x5A;
  WriteBytes("arc.zq", archive);
  r = RunVark(Args("s /q arc"));
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
}

std::map<std::string, std::vector<uint8_t>> Contents(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> contents;
  for (const std::string& entry : FolderTree(root))
    contents[entry] = entry.back() == '/' ? std::vector<uint8_t>{} : ReadBytes(root + "/" + entry);
  return contents;
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::vector<uint8_t>> tree;
};

using UnpackBudget = InTempDir;

TEST_F(UnpackBudget, EveryThreadCountGivesWhatOneThreadGives) {
  MakeArchive();
  if (HasFatalFailure()) return;
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool sfx;
  };
  const std::vector<Case> cases = {
      {"x", Args("x /o arc out/"), false},
      {"e", Args("e /o arc out/"), false},
      {"t", Args("t arc"), false},
      {"sfx", Args("/o out\\"), true},
  };
  for (const Case& c : cases) {
    if (c.sfx && SfxBinary().empty()) continue;
    std::vector<Outcome> outcomes;
    for (int threads : {1, 2, 3, 4, 8}) {
      SCOPED_TRACE(std::string(c.label) + " at " + std::to_string(threads) + " threads");
      fs::remove_all("out");
      fs::create_directory("out");
      UseThreads(threads);
      RunSpec request;
      request.args = c.args;
      if (c.sfx) {
        request.binary = fs::absolute("arc.exe").string();
        request.console = Console::TerminalAside;
        request.keys = {{"Proceed with extraction(y/n)?", "y"}};
      }
      request.timeoutSeconds = 300;
      Outcome outcome{RunProgram(request), Contents("out")};
      ASSERT_TRUE(outcome.run.Exited()) << outcome.run.Describe();
      EXPECT_EQ(outcome.run.exitCode, 7) << outcome.run.Describe();  // BAD.TXT
      if (outcomes.empty()) {
        outcomes.push_back(std::move(outcome));
        continue;
      }
      const Outcome& one = outcomes.front();
      EXPECT_EQ(outcome.run.exitCode, one.run.exitCode);
      EXPECT_EQ(outcome.run.out, one.run.out);
      EXPECT_EQ(outcome.run.err, one.run.err);
      EXPECT_EQ(outcome.run.terminal, one.run.terminal);
      EXPECT_TRUE(outcome.tree == one.tree);
    }
    // One thread's result is the sound one: every member but the damaged
    // one comes back as it went in.
    const Outcome& one = outcomes.front();
    EXPECT_EQ(Count(one.run.out + one.run.terminal, "CRC Error"), 1u) << c.label;
    if (std::string(c.label) == "t") continue;
    const std::string prefix = std::string(c.label) == "e" ? "" : "p/";
    EXPECT_TRUE(one.tree.at(prefix + "a.txt") == ReadBytes("p/a.txt")) << c.label;
    EXPECT_TRUE(one.tree.at("c2.bin") == ReadBytes("c2.bin")) << c.label;
    EXPECT_TRUE(one.tree.at("c3.bin") == ReadBytes("c3.bin")) << c.label;
    EXPECT_TRUE(one.tree.at("g.txt") == ReadBytes("g.txt")) << c.label;
  }
}

}  // namespace
