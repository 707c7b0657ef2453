// Standard output that is not the terminal is a log: one complete line per
// member, no carriage returns, no prompt and no pause.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner =
    "VARK archiver v1.1g  Copyright (c) 2026 the VARK developers\n"
    "Free software: you may use, copy and pass it on.\n"
    "\n";

// What came after the banner.
std::string AfterBanner(const RunResult& r) {
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.Describe();
  return r.out.substr(std::min(r.out.size(), kBanner.size()));
}

// The run ended 0 and wrote, after the banner, lines that match `lines`.
void ExpectLog(const RunResult& r, const char* lines) {
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex(lines))) << r.Describe();
}

using LogLines = InTempDir;

TEST_F(LogLines, AddTestAndExtractWriteOneLinePerMember) {
  WriteBytes("a.txt", TextBytes(3000, 2));
  WriteBytes("b.txt", TextBytes(60000, 3));  // trial runs first
  WriteText("e.txt", "");
  fs::create_directory("sub");
  ExpectLog(RunVark(Args("a /d arc *.txt")),
            "Creating archive ARC\\.ZQ\n"
            "Packing (ASC|HSC) A\\.TXT [0-9]{2}\\.[0-9]%\n"
            "Packing (ASC|HSC) B\\.TXT [0-9]{2}\\.[0-9]%\n"
            "Packing CPY E\\.TXT 100\\.0%\n"
            "Storing SUB 100\\.0%\n");

  ExpectLog(RunVark(Args("t arc")),
            "Archive: ARC\\.ZQ \\(4 files\\)\n\n"
            "Testing (ASC|HSC) A\\.TXT CRC OK\n"
            "Testing (ASC|HSC) B\\.TXT CRC OK\n"
            "Testing CPY E\\.TXT CRC OK\n");

  const std::vector<uint8_t> archive = ReadBytes("arc.zq");
  TempDir fresh;
  WriteBytes("arc.zq", archive);
  ExpectLog(RunVark(Args("x arc")),
            "Archive: ARC\\.ZQ \\(4 files\\)\n\n"
            "Unpacking (ASC|HSC) A\\.TXT CRC OK\n"
            "Unpacking (ASC|HSC) B\\.TXT CRC OK\n"
            "Unpacking CPY E\\.TXT CRC OK\n"
            "Creating SUB\n");

  // A question nobody can answer is answered n, on its own line.
  RunResult again = RunVark(Args("e /q arc a.txt"));
  ASSERT_TRUE(again.Exited()) << again.Describe();
  EXPECT_EQ(again.out, "Overwrite file A.TXT ? (y/n/a/q) n\n") << again.Describe();
}

// "vark l /p arc | less": the pause would wait behind the pager for a key,
// so into a pipe nothing pauses, even with a terminal at hand.
TEST_F(LogLines, PauseOnlyOnTheScreen) {
  std::vector<MemberSpec> members;
  for (int i = 1; i <= 40; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "data"));
  WriteBytes("ARC.ZQ", BuildArchive(members));
  for (Console console : {Console::None, Console::TerminalAside}) {
    RunSpec request;
    request.args = Args("l /p arc");
    request.console = console;
    request.keys = {{"Press any key", " "}};
    request.timeoutSeconds = 10;
    RunResult r = RunProgram(request);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.keysSent, 0u) << r.Describe();
    EXPECT_EQ(r.out.find("Press any key"), std::string::npos) << r.Describe();
    EXPECT_EQ(r.terminal.find("Press any key"), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.Describe();
    EXPECT_NE(r.out.find("\nF40.TXT "), std::string::npos) << r.Describe();
  }
}

}  // namespace
