// The s command and the self-extracting program it writes, run as the real
// binaries on stored (CPY) archives.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

// Serves as the cue that makes the runner send a key, and as the text looked up in captured
// output, so a change of wording also shows up as runs that get no answer.
constexpr const char* kQuestion = "Proceed with extraction(y/n)?";
// The usage text as it reaches standard output ("\n" line ends).
constexpr const char* kUsage =
    "Usage:  SFX [/|-<switch>] [mask..] [path\\]\n"
    "\n"
    "Switches:\n"
    "\n"
    "\tt  - test files\t\t\tl  - list sfx contents\n"
    "\tf  - full listing\t\te  - don't use path\n"
    "\tq  - quiet work\t\t\td  - touch files\n"
    "\t-  - no further options\t\to  - overwrite existing files\n"
    "\tp  - pause after screenfull\ty  - extract without asking\n"
    "\tk  - keep going past damaged members\n"
    "\n"
    "\tpath - extraction path (MUST ends with \\ or :)\n";

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The members cover a plain name, a name with a stored path, and a name starting with @. Tests
// below rely on the numbers: three files, and 5 + 5 = 10 bytes for the two .TXT members.
std::vector<uint8_t> SampleArchive() {
  return BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", "bravo", "SUB\\"), StoredMember("@NAMES", "names")});
}

// A test calls MakeExe first and then runs arc.exe by a relative name, so the current folder is
// shared state: it holds the program and is where members land when no extraction path is given.
class Sfx : public InTempDir {
 protected:
  // A skip here keeps the test body from running, which is why the bodies may read SfxBinary()
  // without checking that it exists.
  void SetUp() override {
    if (SfxBinary().empty()) GTEST_SKIP() << "the self-extractor is not built";
  }
  // ARC.ZQ holding archive, converted to ARC.EXE by the archiver.
  void MakeExe(const std::vector<uint8_t>& archive) {
    WriteBytes("ARC.ZQ", archive);
    RunResult r = RunVark(Args("s /q arc"));
    // A fatal assertion needs a function that returns void, so this helper leaves its result on
    // disk instead of handing back the bytes.
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
    // With the source gone, arc.exe can take members only from its own tail, and the folder trees
    // compared later list nothing but the program and what it extracted.
    ASSERT_EQ(::unlink("ARC.ZQ"), 0);
  }
  // A new arc.exe in place of one that has just run: the kernel may hold a
  // program of several threads busy for writing a moment after its exit, so
  // the old file is removed rather than written over.
  static void ReplaceExe(const std::vector<uint8_t>& bytes) {
    // The mode has to be read before the removal, because the file written next is a new one and
    // would not carry the execute permission over by itself.
    const fs::perms mode = fs::status("arc.exe").permissions();
    fs::remove("arc.exe");
    WriteBytes("arc.exe", bytes);
    fs::permissions("arc.exe", mode);
  }
  // The defaults give a run with no terminal and no keys, which suits listings and usage errors.
  // Extraction asks a question, so it goes through Confirmed.
  static RunResult RunExe(const std::string& line, Console console = Console::None,
                          const std::vector<KeyStep>& keys = {}, const std::string& exe = "arc.exe") {
    RunSpec request;
    // The name is resolved against the folder that is current at the time of the call, so a test
    // that changes folder must do so before running the program.
    request.binary = fs::absolute(exe).string();
    request.args = Args(line);
    request.console = console;
    request.keys = keys;
    return RunProgram(request);
  }
  // Extraction after answering the question with y.
  static RunResult Confirmed(const std::string& line, const std::string& exe = "arc.exe") {
    // With the terminal aside, standard output is captured apart from the screen: the question and
    // the progress lines land in r.terminal and leave r.out for what is really written there.
    return RunExe(line, Console::TerminalAside, {{kQuestion, "y"}}, exe);
  }
};

TEST_F(Sfx, ConversionPutsTheStubBeforeTheUnchangedArchive) {
  const std::vector<uint8_t> stub = ReadBytes(SfxBinary());
  // The two names cover both ways to address the source: "arc" relies on the default extension,
  // while "arc.dat" must be taken as given. Both are expected to produce arc.exe.
  for (const char* name : {"ARC.ZQ", "ARC.DAT"}) {
    SCOPED_TRACE(name);
    TempDir fresh;
    // The second archive is four bytes long and holds no members, so conversion must not depend on
    // there being one. Each round deletes arc.exe at its end, since a leftover would bring up the
    // overwrite question in the next.
    for (const std::vector<uint8_t>& archive : {SampleArchive(), std::vector<uint8_t>{'Z', 'Q', 0, 0}}) {
      WriteBytes(name, archive);
      RunResult r = RunVark({"s", std::string(name) == "ARC.ZQ" ? "arc" : "arc.dat"});
      ASSERT_TRUE(r.Exited()) << r.Describe();
      EXPECT_EQ(r.exitCode, 0) << r.Describe();
      std::vector<uint8_t> exe = ReadBytes("arc.exe");
      // This must be fatal: the second comparison below starts at stub.size() and runs for the
      // archive's length, which would read past the end of a shorter file.
      ASSERT_EQ(exe.size(), stub.size() + archive.size());
      EXPECT_TRUE(std::equal(stub.begin(), stub.end(), exe.begin()));
      EXPECT_TRUE(std::equal(archive.begin(), archive.end(), exe.begin() + static_cast<long>(stub.size())));
      EXPECT_EQ(ReadBytes(name), archive);
      EXPECT_EQ(::access("arc.exe", X_OK), 0);
      ::unlink("arc.exe");
    }
  }
}

// The stages build on each other. ARC.EXE holds "old" until the /o run replaces it, and it is then
// set back so that the final y has something to replace.
TEST_F(Sfx, ExistingExeIsReplacedOnlyAfterY) {
  const std::string question = "\rOverwrite file ARC.EXE(Y/N)?";
  WriteBytes("ARC.ZQ", SampleArchive());
  // The x stands for a key that is neither y nor n: it must count as a refusal and be echoed like
  // one.
  for (const char* key : {"n", "x"}) {
    WriteText("ARC.EXE", "old");
    RunResult r = RunVark(Args("s /q arc"), Console::Terminal, {{question, key}});
    ASSERT_TRUE(r.Exited()) << r.Describe();
    // A refusal by the user is a normal end with code 0, unlike the run further down where nobody
    // can be asked, which ends with 15.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.terminal, question + key) << "no line end after a declined question";
    EXPECT_EQ(ReadText("ARC.EXE"), "old");
  }
  // Nobody can answer: kept, the log line ends, and the run is incomplete.
  RunResult none = RunVark(Args("s /q arc"));
  ASSERT_TRUE(none.Exited()) << none.Describe();
  EXPECT_EQ(none.exitCode, 15) << none.Describe();
  // Without a terminal the question goes to standard output, without the leading carriage return,
  // and an n and a line end are supplied for the missing answer, even under /q.
  EXPECT_EQ(none.out, "Overwrite file ARC.EXE(Y/N)?n\n") << none.Describe();
  EXPECT_EQ(ReadText("ARC.EXE"), "old");
  // o replaces it without asking.
  RunResult replaced = RunVark(Args("s /q /o arc"));
  ASSERT_TRUE(replaced.Exited()) << replaced.Describe();
  EXPECT_EQ(replaced.exitCode, 0) << replaced.Describe();
  EXPECT_EQ(replaced.out, "") << replaced.Describe();
  // Comparing sizes is enough here, because the old content is three bytes long. The exact bytes
  // are checked in the conversion test.
  EXPECT_EQ(ReadBytes("ARC.EXE").size(), ReadBytes(SfxBinary()).size() + SampleArchive().size());
  WriteText("ARC.EXE", "old");

  RunResult yes = RunVark(Args("s /q arc"), Console::Terminal, {{question, "y"}});
  ASSERT_TRUE(yes.Exited()) << yes.Describe();
  EXPECT_EQ(yes.exitCode, 0);
  // An accepted question is closed with a line end, while the declined one above stops right after
  // the echoed key.
  EXPECT_EQ(yes.terminal, question + "y\n");
  EXPECT_EQ(ReadBytes("ARC.EXE").size(), ReadBytes(SfxBinary()).size() + SampleArchive().size());
}

TEST_F(Sfx, FailedWriteLeavesNoHalfWrittenExeAndTheOldOneIntact) {
  WriteBytes("ARC.ZQ", SampleArchive());
  // The shell sets the limit and then becomes the archiver through exec. XFSZ is ignored first,
  // and an ignored signal stays ignored across exec, so the oversized write returns an error
  // instead of killing the process. The argument after the script text becomes $0, here the
  // archiver's path.
  RunSpec request;
  request.binary = "/bin/sh";
  // A file-size limit far below the stub's size; the write then comes up short.
  request.args = {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" s /q arc", VarkBinary()};
  RunResult r = RunProgram(request);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 4) << r.Describe();
  EXPECT_EQ(r.out, "\nWrite error.Disk full?\n");
  EXPECT_FALSE(fs::exists("arc.exe"));
  // The failed run must also clear away its temporary file, not merely avoid creating arc.exe.
  EXPECT_TRUE(TemporaryArchives().empty());
  EXPECT_EQ(ReadBytes("ARC.ZQ"), SampleArchive());

  // Replacing an old program after y: the old one stays as it was.
  WriteText("arc.exe", "old program");
  ASSERT_EQ(::chmod("arc.exe", 0700), 0);
  // The same request is used again, so the size limit still applies. The cue is just the tail of
  // the question, and y lets the run get as far as the failing write.
  request.console = Console::Terminal;
  request.keys = {{"(Y/N)?", "y"}};
  RunResult replacing = RunProgram(request);
  ASSERT_TRUE(replacing.Exited()) << replacing.Describe();
  EXPECT_EQ(replacing.exitCode, 4) << replacing.Describe();
  EXPECT_EQ(ReadText("arc.exe"), "old program");
  EXPECT_TRUE(TemporaryArchives().empty());
}

// The program must appear under its final name in one step. Killing the conversion at random
// moments may therefore show no arc.exe or a complete one, but not a part of it.
TEST_F(Sfx, KilledConversionLeavesNoPartialExe) {
  // 24u << 20 is 25,165,824 bytes, which makes the conversion long enough for a kill to land in
  // the middle of it.
  const std::vector<uint8_t> noise = NoisyBytes(24u << 20);
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("BIG.BIN", std::string(noise.begin(), noise.end()))}));
  // One undisturbed run is timed to get the upper bound for the random delays, and its result is
  // the reference for a complete program.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunVark(Args("s /q arc")).exitCode, 0);
  const long took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::vector<uint8_t> complete = ReadBytes("arc.exe");
  std::mt19937 random(2024);
  int partialSeen = 0;
  for (int round = 0; round < 12; ++round) {
    fs::remove("arc.exe");
    Child run(Args("s /q arc"));
    ASSERT_TRUE(run.Started());
    // The range includes 0 and the full measured time, so kills fall from just after the start to
    // around the end. The seed is fixed, but the delays still scale with the speed of the machine.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, took)(random)));
    run.Kill();
    if (fs::exists("arc.exe")) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing two vectors of over 24 million
      // bytes, as EXPECT_EQ would try to do.
      EXPECT_TRUE(ReadBytes("arc.exe") == complete) << "round " << round << ": a partial program";
    }
    // What a kill may leave is only a file of the run's own, never the name.
    for (const std::string& name : TemporaryArchives()) {
      ++partialSeen;
      fs::remove(name);
    }
  }
  // The count is recorded and not asserted, since timing alone decides how many rounds are cut
  // short before the rename.
  RecordProperty("runs killed before the rename", partialSeen);
}

TEST_F(Sfx, QuestionYesExtractsEveryMemberWithItsPath) {
  MakeExe(SampleArchive());
  RunResult r = Confirmed("");
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  // Stored upper-case names are created in lower case, and the @ member comes out like the others.
  // Folders are listed with a trailing slash.
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"@names", "a.txt", "arc.exe", "sub/", "sub/b.txt"}));
  EXPECT_EQ(ReadText("sub/b.txt"), "bravo");
  // Screen lines go to the terminal, not to standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.terminal, "VARKSFX v1.1f")) << r.Describe();
  // The y is not echoed: the blanking sequence follows the question directly, leaving the cursor
  // at the start of the line.
  EXPECT_TRUE(Contains(r.terminal, std::string(kQuestion) + "\r                \r")) << r.Describe();
  EXPECT_TRUE(Contains(r.terminal, "Unpacking CPY SUB\\B.TXT")) << r.Describe();
  EXPECT_TRUE(Contains(r.terminal, "CRC OK\n")) << r.Describe();
}

TEST_F(Sfx, UnpacksBothPackingMethods) {
  std::string numbers, words;
  // 37 and 1000 share no factor, so the values run through all of 0 to 999 before repeating, and
  // 6000 lines make six such passes.
  for (int i = 0; i < 6000; ++i) numbers += std::to_string(i * 37 % 1000) + "\n";
  for (int i = 0; i < 400; ++i) words += "the quick brown fox jumps over the lazy dog " + std::to_string(i % 7) + "\n";
  WriteText("NUMS.TXT", numbers);
  WriteText("WORDS.TXT", words);
  // /1 and /2 force one method per file, so that a single archive ends up with a member of each
  // kind before it is converted.
  for (const char* line : {"a /q /1 arc nums.txt", "a /q /2 arc words.txt", "s /q arc"}) {
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << line << r.Describe();
  }
  // The sources are still in the current folder under the same names, so extraction goes elsewhere
  // to avoid the overwrite question and a comparison of a source with itself.
  fs::create_directory("OUT");
  RunResult r = Confirmed("/q out\\");
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadText("OUT/nums.txt"), numbers);
  EXPECT_EQ(ReadText("OUT/words.txt"), words);
  RunResult listed = RunExe("/l /q");
  // The last letter of the attribute column shows the method, A for /1 and H for /2. Stored
  // members show C, so these checks prove that the unpackers really had work to do.
  EXPECT_TRUE(Contains(listed.out, "----aA ")) << listed.Describe();
  EXPECT_TRUE(Contains(listed.out, "----aH ")) << listed.Describe();
}

// Running with one thread gives the reference. Eight threads must yield the same files and also
// the same screen text, so progress lines have to come out in archive order however the work is
// shared.
TEST_F(Sfx, ManyThreadsExtractAsOne) {
  fs::create_directories("T/SUB");
  for (unsigned i = 0; i < 24; ++i)
    WriteBytes("T/" + std::string(i < 12 ? "" : "SUB/") + "F" + std::to_string(i) + ".TXT", TextBytes(500 + i * 1500, i + 1));
  for (const char* line : {"a /r /q arc t\\*.*", "s /q arc"}) {
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited() && r.exitCode == 0) << line << r.Describe();
  }
  std::vector<RunResult> runs;
  std::vector<std::vector<std::string>> trees;
  for (int threads : {1, 8}) {
    // OUT is emptied before each run, otherwise the second one would meet the files of the first
    // and ask about overwriting them.
    fs::remove_all("OUT");
    fs::create_directory("OUT");
    UseThreads(threads);
    runs.push_back(Confirmed("out\\"));
    ASSERT_TRUE(runs.back().Exited()) << runs.back().Describe();
    EXPECT_EQ(runs.back().exitCode, 0) << runs.back().Describe();
    trees.push_back(FolderTree("OUT"));
    for (const std::string& entry : trees.back())
      if (entry.back() != '/') {
        // For example, "t/sub/f13.txt" under OUT is compared with the original "T/SUB/F13.TXT".
        std::string source = entry;  // created in lower case from the upper-case tree
        for (char& c : source) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(ReadBytes("OUT/" + entry), ReadBytes(source)) << entry;
      }
  }
  // 24 files plus the folders t/ and t/sub/.
  EXPECT_EQ(trees[0].size(), 26u);
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_EQ(runs[1].terminal, runs[0].terminal);
}

TEST_F(Sfx, AnythingButYShowsTheUsage) {
  MakeExe(SampleArchive());
  RunResult no = RunExe("", Console::TerminalAside, {{kQuestion, "n"}});
  ASSERT_TRUE(no.Exited()) << no.Describe();
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_EQ(no.out, kUsage) << "only the usage text goes to standard output";
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"arc.exe"});
}

TEST_F(Sfx, ArchiverSwitchesShowTheUsage) {
  MakeExe(SampleArchive());
  // The set mixes archiver switches, a bare slash and double-dash words. In "/l /x" the valid
  // switch comes first, yet no "Archive: " line may appear, so the whole command line has to be
  // checked before the listing starts.
  for (const char* line : {"/x", "/1", "/", "/l /x", "--help", "-l --version"}) {
    RunResult r = RunExe(line);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_TRUE(Contains(r.out, kUsage)) << line << r.Describe();
    EXPECT_FALSE(Contains(r.out, "Archive: ")) << line;
  }
}

TEST_F(Sfx, ListingNeedsNoAnswerAndKeepsTheArchiveLineWhenQuiet) {
  MakeExe(SampleArchive());
  const std::string own = "C:" + fs::current_path().string() + "/ARC.EXE";
  std::string dosOwn;
  // Rebuilds the name as the program prints it: slashes turn into backslashes and a to z into
  // capitals, so /tmp/x gives C:\TMP\X\ARC.EXE. Other bytes stay as they are.
  for (char c : own) dosOwn += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  const std::string archiveLine = "Archive: " + dosOwn + " (    3 files)\n\n";
  RunResult full = RunExe("/l");
  ASSERT_TRUE(full.Exited()) << full.Describe();
  EXPECT_EQ(full.exitCode, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The quiet run below uses it to show that the archive line comes first, with no banner
  // before it.
  EXPECT_EQ(full.out.rfind("VARKSFX v1.1f", 0), 0u) << full.Describe();
  EXPECT_TRUE(Contains(full.out, archiveLine)) << full.Describe();
  EXPECT_TRUE(Contains(full.out, "B.TXT                 5          5 100.0% 1998-12-25 00:00:00 ----aC")) << full.Describe();
  EXPECT_FALSE(Contains(full.out, kQuestion));

  RunResult quiet = RunExe("/l /q *.txt");
  ASSERT_TRUE(quiet.Exited()) << quiet.Describe();
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out.rfind(archiveLine, 0), 0u) << quiet.Describe();
  // A wildcard mask looks into every path when listing.
  EXPECT_TRUE(Contains(quiet.out, "\n           2         10         10 100.0%\n")) << quiet.Describe();
}

TEST_F(Sfx, PauseAfterAScreenful) {
  std::vector<MemberSpec> members;
  // Thirty members leave 13 lines after the pause, too few for a second one. Names start at F0, so
  // the 17th member is F16: 3 + 2 + 2 + 17 = 24 lines.
  for (int i = 0; i < 30; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "x"));
  MakeExe(BuildArchive(members));
  RunResult r = RunExe("/l /p", Console::Terminal, {{"Press any key...", " "}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.keysSent, 1u);
  // 3 banner, 2 archive and 2 head lines are counted first: the pause comes
  // after the 17th member line and is erased with 16 blanks.
  EXPECT_TRUE(Contains(r.terminal, "F16.TXT")) << r.Describe();
  const size_t prompt = r.terminal.find("Press any key...\r                \r");
  ASSERT_NE(prompt, std::string::npos) << r.Describe();
  EXPECT_LT(r.terminal.find("F16.TXT"), prompt);
  EXPECT_GT(r.terminal.find("F17.TXT"), prompt);
}

TEST_F(Sfx, TestWritesNothing) {
  MakeExe(SampleArchive());
  // A terminal is present but no key is planned, so the absent question is due to /t and not to
  // the lack of a screen. The out folder named on the line must not be created either.
  RunResult r = RunExe("/t out\\", Console::TerminalAside);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Contains(r.terminal, kQuestion)) << "testing writes nothing, so it does not ask";
  EXPECT_TRUE(Contains(r.terminal, "Testing CPY SUB\\B.TXT")) << r.Describe();
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"arc.exe"});
}

TEST_F(Sfx, PathsMasksAndExtractionFolders) {
  struct Case {
    const char* line;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {"/e", {"@names", "a.txt", "arc.exe", "b.txt"}},
      {"out\\", {"arc.exe", "out/", "out/@names", "out/a.txt", "out/sub/", "out/sub/b.txt"}},
      {"/e c:", {"@names", "a.txt", "arc.exe", "b.txt"}},
      {"@names", {"@names", "arc.exe"}},  // an ordinary mask, no list file
      {"b.txt", {"arc.exe"}},              // no wildcard: only the stored path + name
      {"*.txt /e", {"a.txt", "arc.exe", "b.txt"}},
  };
  // The conversion runs once, in the test's own folder, and the bytes are kept so that each case
  // can put the same program into a new folder.
  const std::vector<uint8_t> exe = [this] {
    MakeExe(SampleArchive());
    return ReadBytes("arc.exe");
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir fresh;
    // A new folder has no earlier arc.exe whose mode could be carried over, hence the explicit
    // chmod after this call.
    ReplaceExe(exe);
    ::chmod("arc.exe", 0755);
    RunResult r = Confirmed(c.line);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(FolderTree(), c.tree) << r.Describe();
  }
  // An absolute host folder is a path, not a switch.
  TempDir fresh;
  ReplaceExe(exe);
  ::chmod("arc.exe", 0755);
  fs::create_directory("out");
  // The argument starts with the same slash that introduces a switch. The slash at its end marks
  // it as an extraction folder, the host form of the trailing backslash.
  RunResult absolute = Confirmed("/q " + fs::absolute("out").string() + "/");
  ASSERT_TRUE(absolute.Exited()) << absolute.Describe();
  EXPECT_EQ(absolute.exitCode, 0) << absolute.Describe();
  EXPECT_EQ(ReadText("out/sub/b.txt"), "bravo") << absolute.Describe();
}

TEST_F(Sfx, ClosedOutputPipeEndsThroughTheIoErrorExit) {
  // A listing longer than a pipe holds, so writes go on after the reader left.
  std::vector<MemberSpec> members;
  // A listing line takes at least 68 characters, so 3000 of them come to over 200,000 bytes, well
  // beyond the usual 64 KiB of a Linux pipe.
  for (int i = 0; i < 3000; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "x"));
  MakeExe(BuildArchive(members));
  // The pipeline's own status is that of head, so the inner group saves the program's code in a
  // file. Death by SIGPIPE would leave 141 there instead of 12.
  Child shell({"-c", "{ \"$0\" /l; echo $? > status; } | head -c 100 > /dev/null", fs::absolute("arc.exe").string()},
              ChildOptions{"/bin/sh"});
  ASSERT_TRUE(shell.Started());
  EXPECT_EQ(shell.Finish(), 0) << shell.out();
  EXPECT_EQ(ReadText("status"), "12\n") << shell.out();
  EXPECT_TRUE(Contains(shell.out(), "I/O error: cannot write standard output")) << shell.out();
}

TEST_F(Sfx, StoredTimeUnlessTouched) {
  MakeExe(SampleArchive());
  struct stat stored {}, touched {};
  ASSERT_TRUE(Confirmed("/q").Exited());
  ASSERT_EQ(::stat("a.txt", &stored), 0);
  // 914558400 is 04:00 UTC on 25 December 1998. Taking off 14400 seconds, four hours, gives the
  // midnight that the listing shows for these members.
  EXPECT_EQ(stored.st_mtime, 914558400 - 14400);  // the stored time, in UTC
  // a.txt is left over from the first run, so /o is needed to replace it without a second
  // question. /d then gives it the current time, checked with ten minutes of slack.
  ASSERT_TRUE(Confirmed("/q /o /d").Exited());
  ASSERT_EQ(::stat("a.txt", &touched), 0);
  EXPECT_GT(touched.st_mtime, std::time(nullptr) - 600);
}

TEST_F(Sfx, CopiedAloneToAnotherFolderStillRuns) {
  MakeExe(SampleArchive());
  fs::create_directory("ELSE");
  fs::copy_file("arc.exe", "ELSE/COPY.EXE");
  ::unlink("arc.exe");
  // From here on COPY.EXE is found, and sub/b.txt created, inside ELSE.
  ASSERT_EQ(::chdir("ELSE"), 0);
  RunResult r = Confirmed("/q", "COPY.EXE");
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  RunResult listed = RunExe("/l /q", Console::None, {}, "COPY.EXE");
  // The listing shows the new name, so it comes from the file being run and not from anything
  // fixed at conversion.
  EXPECT_TRUE(Contains(listed.out, "COPY.EXE (    3 files)")) << listed.Describe();
  EXPECT_EQ(ReadText("sub/b.txt"), "bravo");
  ASSERT_EQ(::chdir(".."), 0);
}

TEST_F(Sfx, DamagedAppendedArchive) {
  MakeExe(SampleArchive());
  const std::vector<uint8_t> good = ReadBytes("arc.exe");
  // The archive begins right where the stub ends, so the stub's size is the offset of its first
  // byte.
  const size_t start = ReadBytes(SfxBinary()).size();
  std::vector<uint8_t> changed = good;
  // Turns the leading "ZQ" into "ZX". The other variant ends after the "Z", so the signature
  // cannot even be read in full.
  changed[start + 1] = 'X';
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(start + 1));
  for (const std::vector<uint8_t>* bytes : std::vector<const std::vector<uint8_t>*>{&changed, &cut}) {
    ReplaceExe(*bytes);
    for (const char* line : {"/l", "/l /q"}) {
      RunResult r = RunExe(line);
      ASSERT_TRUE(r.Exited()) << r.Describe();
      // Code 6 is also what the archiver returns for a file that is not an archive. The message
      // must appear under /q as well.
      EXPECT_EQ(r.exitCode, 6) << line;
      EXPECT_TRUE(Contains(r.out, "\n SFX is damaged\n")) << r.Describe();
    }
    RunResult e = Confirmed("");
    ASSERT_TRUE(e.Exited()) << e.Describe();
    EXPECT_EQ(e.exitCode, 6);
    EXPECT_TRUE(Contains(e.terminal, "\n SFX is damaged\n")) << e.Describe();
  }
}

TEST_F(Sfx, TruncatedMemberEndsCleanly) {
  MakeExe(BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("B.TXT", std::string(3000, 'b'))}));
  const std::vector<uint8_t> good = ReadBytes("arc.exe");
  // Cut inside the second member's header, then inside its data (which
  // the listing does not read).
  for (size_t drop : {size_t{3000 + 10}, size_t{1000}}) {
    SCOPED_TRACE(drop);
    ReplaceExe(std::vector<uint8_t>(good.begin(), good.end() - static_cast<long>(drop)));
    RunResult list = RunExe("/l /q");
    ASSERT_TRUE(list.Exited()) << list.Describe();
    // With the header intact the listing has what it needs and succeeds. With the header cut it
    // must report the error and return 7.
    EXPECT_EQ(list.exitCode, drop == 1000 ? 0 : 7) << list.Describe();
    EXPECT_EQ(Contains(list.out, "\nError in archive\n"), drop != 1000) << list.Describe();
    // The second round finds a.txt from the first, so /o keeps the overwrite question away.
    RunResult r = Confirmed("/q /o");
    ASSERT_TRUE(r.Exited()) << r.Describe();
    // Never a success: a lost member ends with "Error in archive" and 7.
    if (drop == 1000) {
      // Two outcomes are accepted for short data: a CRC error or a reading error, with code 7 or
      // 3.
      EXPECT_TRUE(r.exitCode == 7 || r.exitCode == 3) << r.Describe();
      EXPECT_TRUE(Contains(r.terminal, "CRC Error") || Contains(r.terminal, "Reading error")) << r.Describe();
    } else {
      EXPECT_EQ(r.exitCode, 7) << r.Describe();
      EXPECT_TRUE(Contains(r.terminal, "Error in archive\n")) << r.Describe();
    }
    // The member in front of the damage must be extracted in both cases.
    EXPECT_EQ(ReadText("a.txt"), "alpha");
  }
}

}  // namespace
