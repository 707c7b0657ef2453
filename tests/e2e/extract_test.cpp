// Extract and test commands on stored (CPY) archives, run as the real binary.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

// A file A.TXT, a file in SUB and an empty directory member in SUB.
std::vector<uint8_t> TreeArchive() {
  // SUB has no member of its own, so it can come into being only through the paths of B.TXT and
  // EMPTY. Paths use backslashes and end in one.
  return BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo", "SUB\\"), DirectoryMember("EMPTY", "SUB\\")});
}

using Extract = InTempDir;

// Each row unpacks the same archive in a folder of its own and compares the whole tree, so a
// missing, extra or misplaced entry fails the row.
TEST_F(Extract, PathsAreRecreatedOrDropped) {
  struct Case {
    const char* line;
    // Compared element by element, so the order counts. Folders end in "/", and new names are
    // lower case although the archive stores upper case.
    std::vector<std::string> tree;
    // Messages use DOS spelling, upper case with backslashes, unlike the names in tree. Each must
    // appear exactly once, even when two members share the folder.
    std::vector<std::string> created;
  };
  const Case cases[] = {
      {"x arc", {"ARC.ZQ", "a.txt", "sub/", "sub/b.txt", "sub/empty/"}, {"Creating SUB\n", "Creating SUB\\EMPTY\n"}},
      {"e /r arc", {"ARC.ZQ", "a.txt", "sub/", "sub/b.txt", "sub/empty/"}, {"Creating SUB\n", "Creating SUB\\EMPTY\n"}},
      {"e arc", {"ARC.ZQ", "a.txt", "b.txt", "empty/"}, {"Creating EMPTY\n"}},
      {"x arc out\\",
       {"ARC.ZQ", "out/", "out/a.txt", "out/sub/", "out/sub/b.txt", "out/sub/empty/"},
       {"Creating OUT\n", "Creating OUT\\SUB\n", "Creating OUT\\SUB\\EMPTY\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Files left by an earlier row would show up in the tree and could bring up the overwrite
    // question, hence a new folder per row.
    TempDir fresh;
    WriteBytes("ARC.ZQ", TreeArchive());
    RunResult r = RunVark(Args(c.line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(FolderTree(), c.tree) << r.Describe();
    for (const std::string& line : c.created) EXPECT_EQ(Count(r.out, line), 1u) << line << r.Describe();
    // Three members but two verdicts: the directory member gets no CRC line.
    EXPECT_EQ(Count(r.out, "CRC OK\n"), 2u) << r.Describe();
  }
  // The bytes themselves, for one of the runs.
  WriteBytes("ARC.ZQ", TreeArchive());
  ASSERT_TRUE(RunVark(Args("x /q arc")).Exited());
  EXPECT_EQ(ReadText("a.txt"), "alpha");
  EXPECT_EQ(ReadText("sub/b.txt"), "bravo");
}

TEST_F(Extract, TestWritesNothingAndShowsStoredPaths) {
  WriteBytes("ARC.ZQ", TreeArchive());
  RunResult r = RunVark(Args("t arc out\\"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"ARC.ZQ"}) << r.Describe();
  EXPECT_NE(r.out.find("Testing CPY A.TXT"), std::string::npos) << r.Describe();
  EXPECT_NE(r.out.find("Testing CPY SUB\\B.TXT"), std::string::npos) << r.Describe();
  EXPECT_EQ(Count(r.out, "CRC OK\n"), 2u) << r.Describe();
  EXPECT_EQ(r.out.find("Creating"), std::string::npos) << r.Describe();
}

// A log names the damaged member even with q; the run goes on, and ends
// with status 7.
TEST_F(Extract, DamagedMemberSaysCrcErrorEvenWhenQuiet) {
  MemberSpec bad = StoredMember("A.TXT", "alpha");
  // Only the checksum is changed after the member is made. The data stays "alpha", so the
  // extracted file can still be compared.
  bad.crc = 0x12345678;
  WriteBytes("ARC.ZQ", BuildArchive({bad, StoredMember("B.TXT", "bravo")}));
  RunResult quiet = RunVark(Args("x /q arc"));
  ASSERT_TRUE(quiet.Exited()) << quiet.Describe();
  EXPECT_EQ(quiet.exitCode, 7);
  // The whole output is compared, which also shows that the intact B.TXT prints nothing under q.
  EXPECT_EQ(quiet.out, "Unpacking CPY A.TXT CRC Error\n") << quiet.Describe();
  EXPECT_EQ(ReadText("a.txt"), "alpha");  // the file stays as written
  EXPECT_EQ(ReadText("b.txt"), "bravo");

  RunResult test = RunVark(Args("t /q arc"));
  ASSERT_TRUE(test.Exited()) << test.Describe();
  EXPECT_EQ(test.exitCode, 7);
  EXPECT_EQ(test.out, "Testing CPY A.TXT CRC Error\n") << test.Describe();
}

TEST_F(Extract, StoredTimeUnlessTouched) {
  struct Case {
    const char* line;
    bool touched;
  };
  for (const Case& c : {Case{"x /q arc", false}, Case{"x /q /t arc", true}}) {
    SCOPED_TRACE(c.line);
    TempDir fresh;
    WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha")}));
    // Taken before the run, so that together with the clock read afterwards it brackets the time a
    // touched file may carry.
    const time_t before = std::time(nullptr);
    RunResult r = RunVark(Args(c.line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat("a.txt", &st), 0);
    if (c.touched) {
      // Two seconds of slack on either side let a time rounded to the 2-second DOS step pass.
      EXPECT_GE(st.st_mtime, before - 2);
      EXPECT_LE(st.st_mtime, std::time(nullptr) + 2);
    } else {
      // 914558400 is 04:00 UTC on that day; less 14400 seconds, which is four hours, it gives
      // 914544000, midnight UTC. The stored time must come back exactly, so there is no slack
      // here.
      EXPECT_EQ(st.st_mtime, 914558400 - 14400);  // 1998-12-25 00:00:00 in the fixed zone
    }
  }
}

TEST_F(Extract, FileThatCannotBeCreatedGivesExitElevenAndTheRunGoesOn) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo")}));
  // A folder already holding the member's name makes opening the output file fail. The /o below
  // keeps the overwrite question out of the way.
  fs::create_directory("A.TXT");
  RunResult r = RunVark(Args("e /o /q arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 11);
  // Standard output carries the program's own message, standard error the reason given by the
  // system. B.TXT is still unpacked, yet the status stays 11.
  EXPECT_EQ(Count(r.out, "Could not create A.TXT\n"), 1u) << r.Describe();
  EXPECT_EQ(r.err, "vark: cannot create A.TXT: Is a directory\n") << r.Describe();
  EXPECT_EQ(ReadText("b.txt"), "bravo");
}

TEST_F(Extract, UnsafeMemberPathsAreRefused) {
  struct Case {
    const char* line;
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {"x /q arc", "..\\", "EVIL.TXT"},
      {"x /q arc", "SUB\\..\\..\\", "EVIL.TXT"},
      {"x /q arc", "C:..\\", "EVIL.TXT"},
      {"e /q arc", "", ".."},
      {"x /q arc", "SUB\\", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.path + c.name);
    TempDir outer;
    fs::create_directory("INNER");
    // The run starts one level below the outer folder, so a member that climbed out would land
    // where the last check of the loop lists it.
    ASSERT_EQ(::chdir("INNER"), 0);
    WriteBytes("ARC.ZQ", BuildArchive({StoredMember(c.name, "evil", c.path), StoredMember("GOOD.TXT", "good")}));
    RunResult r = RunVark(Args(c.line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 11) << r.Describe();
    // One line, naming the member.
    EXPECT_EQ(Count(r.out, "\n"), 1u) << r.Describe();
    EXPECT_NE(r.out.find(c.path + c.name), std::string::npos) << r.Describe();
    EXPECT_EQ(ReadText("good.txt"), "good");
    // There is no sub/ here, although two rows lead through SUB: a refused member leaves no folder
    // behind either.
    EXPECT_EQ(FolderTree(), (std::vector<std::string>{"ARC.ZQ", "good.txt"})) << r.Describe();
    ASSERT_EQ(::chdir(".."), 0);
    EXPECT_EQ(FolderTree(), (std::vector<std::string>{"INNER/", "INNER/ARC.ZQ", "INNER/good.txt"})) << r.Describe();
  }
}

TEST_F(Extract, StoredDriveAndRootLandBelowTheCurrentFolder) {
  // The drive and the leading backslash are dropped, so C:\PAS\X.ASM becomes pas/x.asm. The status
  // of the x run is not compared, as E.TXT has the kind of path that x refuses.
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("X.ASM", "asm", "C:\\PAS\\"), StoredMember("E.TXT", "e", "..\\")}));
  RunResult r = RunVark(Args("x /q arc"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(ReadText("pas/x.asm"), "asm") << r.Describe();
  // Without paths a member's ".." path is dropped, so it is harmless.
  RunResult e = RunVark(Args("e /q /o arc"));
  ASSERT_TRUE(e.Exited()) << e.Describe();
  EXPECT_EQ(e.exitCode, 0) << e.Describe();
  EXPECT_EQ(ReadText("e.txt"), "e");
  EXPECT_EQ(ReadText("x.asm"), "asm");
}

TEST_F(Extract, ProgressGoesToTheTerminalAndMessagesToStandardOutput) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "alpha")}));
  RunResult r = RunVark(Args("x arc"), Console::TerminalAside);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  // Standard output is a log here: the verdict follows its member on one line.
  const std::string tail = "Archive: ARC.ZQ (1 files)\n\nUnpacking CPY A.TXT CRC OK\n";
  // Guards the subtraction below: on a shorter output the unsigned difference would wrap around
  // and substr would throw.
  ASSERT_GE(r.out.size(), tail.size()) << r.Describe();
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.Describe();
  EXPECT_NE(r.terminal.find('\r'), std::string::npos) << "cursor moves go to the terminal\n" << r.Describe();
  EXPECT_EQ(r.terminal.find("CRC OK"), std::string::npos) << r.Describe();
}

// The overwrite question, answered through the terminal.
struct OverwriteCase {
  const char* name;
  // Each step pairs the text to wait for with the key that answers it.
  std::vector<KeyStep> keys;
  const char* a;  // A.TXT afterwards
  const char* b;  // B.TXT afterwards
  // Counts every time the question is shown, so a wrong key adds one: x, y, n for two files makes
  // 3.
  size_t questions;
};

// The leading carriage return puts a repeated question over the earlier one. Spacing matters,
// since one test compares the terminal text as a whole.
std::string Question(const std::string& file) { return "\rOverwrite file " + file + " ? (y/n/a/q) "; }

using Overwrite = InTempDir;

TEST_F(Overwrite, AnswersThroughTheTerminal) {
  const OverwriteCase cases[] = {
      {"y then n", {{Question("A.TXT"), "y"}, {Question("B.TXT"), "n"}}, "new-a", "old", 2},
      {"upper case N then Y", {{Question("A.TXT"), "N"}, {Question("B.TXT"), "Y"}}, "old", "new-b", 2},
      {"a replaces the rest silently", {{Question("A.TXT"), "a"}}, "new-a", "new-b", 1},
      {"q ends the run", {{Question("A.TXT"), "q"}}, "old", "old", 1},
      {"a wrong key asks again", {{Question("A.TXT"), "x"}, {Question("A.TXT"), "y"}, {Question("B.TXT"), "n"}},
       "new-a", "old", 3},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "new-a"), StoredMember("B.TXT", "new-b"), StoredMember("C.TXT", "c")}));
    WriteText("A.TXT", "old");
    WriteText("B.TXT", "old");
    RunResult r = RunVark(Args("e /q arc"), Console::Terminal, c.keys);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    // Declining with n or q is a normal end with status 0, unlike a question that nobody could
    // answer, which gives 15.
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Fewer keys sent would mean that an expected question never came.
    EXPECT_EQ(r.keysSent, c.keys.size()) << r.Describe();
    EXPECT_EQ(Count(r.terminal, "Overwrite file"), c.questions) << r.Describe();
    EXPECT_TRUE(r.terminalModeKept) << r.Describe();
    EXPECT_EQ(ReadText("A.TXT"), c.a);
    EXPECT_EQ(ReadText("B.TXT"), c.b);
    // q stops before the last member; every other answer lets it through.
    EXPECT_EQ(fs::exists("c.txt"), std::string(c.a) != "old" || std::string(c.b) != "old");
  }
}

TEST_F(Overwrite, WrongKeyRewritesTheQuestionOnTheSameLine) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "new")}));
  WriteText("A.TXT", "old");
  RunResult r = RunVark(Args("e /q arc"), Console::Terminal, {{Question("A.TXT"), "x"}, {Question("A.TXT"), "y"}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  // No newline follows the rejected x; only the accepted y ends the line.
  EXPECT_EQ(r.terminal, Question("A.TXT") + "x" + Question("A.TXT") + "y\n") << r.Describe();
}

TEST_F(Overwrite, InterruptWhileWaitingEndsTheRunAndRestoresTheTerminal) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "new"), StoredMember("B.TXT", "b")}));
  WriteText("A.TXT", "old");
  RunResult r = RunVark(Args("e /q arc"), Console::Terminal, {{Question("A.TXT"), "\x03"}});  // Ctrl-C
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 27) << r.Describe();
  EXPECT_NE(r.terminal.find("\nInterrupted by user\n"), std::string::npos) << r.Describe();
  EXPECT_TRUE(r.terminalModeKept) << r.Describe();
  EXPECT_EQ(ReadText("A.TXT"), "old");
  EXPECT_FALSE(fs::exists("b.txt"));
}

TEST_F(Overwrite, WithoutTerminalTheFileIsKept) {
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "new")}));
  WriteText("A.TXT", "old");
  // The request is filled in by hand because this run needs data on standard input.
  RunSpec request;
  request.args = Args("e /q arc");
  request.input = "yyyy";  // keys never come from standard input
  RunResult r = RunProgram(request);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  // Kept, and the status and standard error say that a member was left out.
  EXPECT_EQ(r.exitCode, 15) << r.Describe();
  EXPECT_EQ(r.err, "vark: 1 member not extracted (no terminal to answer; run with -o)\n") << r.Describe();
  EXPECT_EQ(ReadText("A.TXT"), "old");
}

TEST_F(Overwrite, ReadOnlyFileIsReplacedAfterYesAndGetsTheMemberAttributes) {
  // In DOS attributes 0x20 is the archive bit and 0x01 read-only, so only A.TXT is a read-only
  // member. Both files on disk start as 0444, which shows that the final mode follows the member
  // and not the replaced file.
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("A.TXT", "new-a", "", 0x21), StoredMember("B.TXT", "new-b", "", 0x20)}));
  WriteText("A.TXT", "old");
  WriteText("B.TXT", "old");
  ::chmod("A.TXT", 0444);
  ::chmod("B.TXT", 0444);
  RunResult r = RunVark(Args("e /q arc"), Console::Terminal, {{Question("A.TXT"), "y"}, {Question("B.TXT"), "y"}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadText("A.TXT"), "new-a");
  EXPECT_EQ(ReadText("B.TXT"), "new-b");
  struct stat a {}, b {};
  ASSERT_EQ(::stat("A.TXT", &a), 0);
  ASSERT_EQ(::stat("B.TXT", &b), 0);
  EXPECT_EQ(a.st_mode & 0222, 0u) << "read-only member stays read-only";
  // Only the owner's bit is checked, because write permission for group and others depends on the
  // umask.
  EXPECT_NE(b.st_mode & 0200, 0u) << "owner may write again";
}

}  // namespace
