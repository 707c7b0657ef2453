// What a script, or a person with the habits of other archivers, relies on:
// one status for "not everything asked for was done" with a summary line,
// fatal messages on standard error when standard output is a log, the long
// options, command lines that cannot be misread, hints in the warnings, and
// an unattended self-extractor. Each command line runs in a fresh folder
// holding the same few files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The folder every line runs in: an archive, a tree with folders that have
// no DOS names, an existing folder, and a self-extracting program.
void MakeWorld() {
  WriteText("a.txt", "alpha");
  WriteBytes("arc.zq", BuildArchive({StoredMember("A.TXT", "alpha"), StoredMember("STDIO.H", "io", "INC\\")}));
  fs::create_directories("inc/Long Folder/deep");
  fs::create_directories("inc/Other Long");
  WriteText("inc/stdio.h", "stdio");
  WriteText("inc/io.h", "io");
  WriteText("inc/Long Folder/x.h", "x");
  WriteText("inc/Long Folder/deep/y.h", "y");
  WriteText("inc/Long Folder/notes.txt", "notes");
  WriteText("inc/Other Long/z.txt", "z");
  fs::create_directory("outdir");
  WriteText("big.dat", "big");
  WriteText("big.dat.gz", "gz");
  WriteText("big.dat.zst", "zst");
  WriteText("--x.txt", "dashes");
  fs::copy_file("arc.zq", "bk.zq");
  RunResult s = RunVark(Args("s /q bk"));
  ASSERT_TRUE(s.Exited() && s.exitCode == 0) << s.Describe();
}

struct Row {
  int row;           // the row of the table this answers
  std::string line;  // "$D" stands for the folder's absolute path
  int code;
  std::string err;   // all of standard error
  std::string out;   // a text standard output holds ("" = any)
  std::function<void()> check = [] {};  // what must be on disk afterwards
  bool self = false;  // run bk.exe instead of vark
};

std::string Expand(std::string line) {
  const std::string here = fs::current_path().string();
  for (size_t at = line.find("$D"); at != std::string::npos; at = line.find("$D", at + here.size()))
    line.replace(at, 2, here);
  return line;
}

RunResult RunRow(const Row& row) {
  RunSpec request;
  if (row.self) request.binary = fs::absolute("bk.exe").string();
  request.args = Args(Expand(row.line));
  return RunProgram(request);
}

const std::string kNoDot = " (a mask without a dot matches names without an extension: write ";
const std::string kUsageLine = "Usage :  vark <command> [/|-<switch>] archive [@list] [mask..] [path\\]\n";

using Scripts = InTempDir;

// Standard output is a pipe, there is no terminal: as under cron or CI.
TEST_F(Scripts, EveryHabitEndsWithAStatusAndALineThatSayWhy) {
  const auto exists = [](const char* name) { return [=] { EXPECT_TRUE(fs::exists(name)) << name; }; };
  const auto absent = [](const char* name) { return [=] { EXPECT_FALSE(fs::exists(name)) << name; }; };
  const std::vector<Row> rows = {
      // Files the walk skips: named, their folders' files counted, status 15.
      {1, "a -r e.zq inc/", 15,
       "vark: warning: skipped inc/Long Folder: not a DOS 8.3 name\n"
       "vark: warning: skipped inc/Other Long: not a DOS 8.3 name\n"
       "vark: 2 entries skipped (4 files inside skipped folders)\n",
       "INC\\STDIO.H", exists("e.zq")},
      // A folder holding nothing the mask meant is counted, not named.
      {1, "a -r h.zq inc/*.h", 15,
       "vark: warning: skipped inc/Long Folder: not a DOS 8.3 name\n"
       "vark: 1 entry skipped (2 files inside skipped folders; 1 more entry that no mask names)\n",
       "INC\\IO.H"},
      {1, "a -r c.zq inc/*.c", 8, "vark: warning: INC\\*.C matches no file\nvark: Nothing to add\n", "Nothing to add"},
      // Files an exclusion keeps out are not missing.
      {1, "a -r d.zq inc/*.h -x*x.h -x*y.h", 0, "", "INC\\STDIO.H"},
      {1, "a n.zq a.txt", 0, "", "A.TXT", exists("n.zq")},
      // A mask naming an existing folder, for an extraction.
      {2, "x arc outdir", 15,
       "vark: warning: OUTDIR selects no member (an extraction folder ends with /)\nvark: 1 mask matched nothing\n", "",
       [] { EXPECT_TRUE(fs::is_empty("outdir")); }},
      {2, "x arc -d outdir", 15,
       "vark: warning: OUTDIR selects no member (an extraction folder ends with /)\nvark: 1 mask matched nothing\n"},
      {2, "x arc outdir/", 0, "", "", exists("outdir/inc/stdio.h")},
      {2, "x arc nodir", 15,
       "vark: warning: NODIR selects no member" + kNoDot + "NODIR.* or NODIR/)\nvark: 1 mask matched nothing\n"},
      // Nobody to answer the overwrite question: the file is kept, and said.
      {3, "x arc", 15, "vark: 2 members not extracted (no terminal to answer; run with -o)\n",
       "Overwrite file A.TXT ? (y/n/a/q) n\n", [] { EXPECT_EQ(ReadText("inc/stdio.h"), "stdio"); }},
      {3, "x -o arc", 0, "", "Unpacking CPY INC\\STDIO.H CRC OK\n", [] { EXPECT_EQ(ReadText("inc/stdio.h"), "io"); }},
      // Fatal errors with standard output in a log.
      {4, "t nosuch.zq", 5, "vark: NOSUCH.ZQ not found\n", "Archive: NOSUCH.ZQ not found\n"},
      {4, "t a.txt", 6, "vark: A.TXT is not valid ZQ-archive\n", "A.TXT is not valid ZQ-archive\n"},
      // Help and version.
      {5, "--help", 0, "", "VARK archiver v1.1g"},
      {5, "-h", 0, "", "  w<path>   - folder for the temporary archive, by default - the archive's\n"},
      {5, "-?", 0, "", "extraction folder, ends with / or \\ (made when missing)\n"},
      {5, "--version", 0, "", "vark 1.1g\n"},
      {5, "a arc a.txt --nosuch", 1, "vark: unknown option --nosuch\n" + kUsageLine, ""},
      // Long options of other programs: refused, nothing done.
      {6, "a -r e.zq inc/ --exclude=*.h", 1, "vark: unknown option --exclude=*.h\n" + kUsageLine, "",
       absent("e.zq")},
      // "--" alone still ends the switches.
      {6, "a n.zq -- --x.txt", 0, "", "--X.TXT", exists("n.zq")},
      // The archive first: not a command.
      {7, "all.zq report", 1, "vark: unknown command all.zq; the command comes first: vark a ARC.ZQ files\n", "",
       [] { EXPECT_FALSE(fs::exists("report.zq") || fs::exists("all.zq")); }},
      {7, "add n a.txt", 0, "", "A.TXT", exists("n.zq")},
      // An absolute path still to be made is a path, not the t or m switch.
      {8, "x arc $D/new/d/", 0, "", "", exists("new/d/a.txt")},
      {8, "a $D/nodir/b.zq mydata a.txt", 4,
       "vark: warning: MYDATA matches no file" + kNoDot +
           "MYDATA.* or MYDATA/)\nvark: Write error.Disk full?\nvark: cannot create $D/nodir/b.zq: No such file or "
           "directory\n",
       "Write error.Disk full?\n", [] { EXPECT_FALSE(fs::exists("mydata.zq") || fs::exists("nodir")); }},
      // A mask without a dot, and a folder given without its "/".
      {9, "l arc *io*", 15, "vark: warning: *IO* selects no member" + kNoDot + "*IO*.* or *IO*/)\nvark: 1 mask matched nothing\n"},
      {9, "l arc *io*.*", 0, "", "\nSTDIO.H "},
      {9, "a -r n.zq inc", 8, "vark: warning: INC matches no file (to add a folder, write INC/)\nvark: Nothing to add\n"},
      // Exclusions that exclude nothing.
      {10, "a r.zq inc/stdio.h -x*linux*", 15,
       "vark: warning: exclusion *LINUX* matches no file" + kNoDot + "*LINUX*.* or *LINUX*/)\n"
       "vark: 1 mask matched nothing\n"},
      {10, "t arc -x*.c", 15, "vark: warning: exclusion *.C selects no member\nvark: 1 mask matched nothing\n"},
      {10, "t arc -x*.h", 0, "", "Testing CPY A.TXT CRC OK\n"},
      // The self-extractor without a terminal.
      {11, "-t", 0, "", "Testing CPY INC\\STDIO.H CRC OK\n", [] {}, true},
      {11, "", 1, "bk.exe: no terminal to answer; run with -y\n", "", absent("outdir/a.txt"), true},
      {11, "-y outdir/", 0, "", "Unpacking CPY OUTDIR\\A.TXT CRC OK\n", exists("outdir/inc/stdio.h"), true},
      {11, "-y", 15, "bk.exe: 2 members not extracted (no terminal to answer; run with -o)\n",
       "Overwrite file A.TXT ? (y/n/a/q) n\n", [] {}, true},
      {11, "-y -o -q", 0, "", "", [] {}, true},
      {11, "-l", 0, "", "STDIO.H", [] {}, true},
      // Replacing a self-extracting program without a terminal.
      {12, "s bk", 15, "vark: warning: kept BK.EXE: no terminal to answer\nvark: 1 program kept (no terminal to answer; run with -o)\n",
       "Overwrite file BK.EXE(Y/N)?n\n"},
      {12, "s -o bk", 0, "", "Created BK.EXE\n"},
      // Only what a mask could have meant is named.
      {15, "a b.zq big.dat", 0, "", "BIG.DAT"},
      {15, "a b.zq big.dat*", 15,
       "vark: warning: skipped big.dat.gz: not a DOS 8.3 name\nvark: warning: skipped big.dat.zst: not a DOS 8.3 "
       "name\nvark: 2 entries skipped\n",
       "BIG.DAT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(row.row) + ": " + row.line);
    TempDir fresh;
    MakeWorld();
    // s with a program of that name: its bytes must stay unless replaced.
    const std::vector<uint8_t> program = ReadBytes("bk.exe");
    RunResult r = RunRow(row);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, row.code) << r.Describe();
    EXPECT_EQ(r.err, Expand(row.err)) << r.Describe();
    EXPECT_TRUE(Contains(r.out, row.out)) << r.Describe();
    if (row.line == "s bk") {
      EXPECT_EQ(ReadBytes("bk.exe"), program);
    }
    row.check();
    EXPECT_TRUE(TemporaryArchives().empty());
  }
}

// The status counts across the thousands: the summary groups its digits.
TEST_F(Scripts, SummaryCountsEveryFileInsideASkippedFolder) {
  for (int files : {999, 1000}) {
    SCOPED_TRACE(files);
    TempDir fresh;
    fs::create_directories("src/Not Dos/a/b");
    for (int i = 0; i < files; ++i) WriteText("src/Not Dos/" + std::string(i % 2 ? "a/" : "a/b/") + std::to_string(i) + ".c", "");
    WriteText("src/keep.c", "keep");
    RunResult r = RunVark(Args("a -r arc src/"));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 15) << r.Describe();
    const std::string count = files == 999 ? "999" : "1,000";
    EXPECT_EQ(r.err, "vark: warning: skipped src/Not Dos: not a DOS 8.3 name\nvark: 1 entry skipped (" + count +
                         " files inside skipped folders)\n")
        << r.Describe();
  }
}

// On a terminal standard error is the terminal too: nothing is written twice.
TEST_F(Scripts, OnATerminalAFatalMessageIsWrittenOnce) {
  RunResult r = RunVark(Args("t nosuch"), Console::Terminal);
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(Count(r.terminal, "NOSUCH.ZQ not found"), 1u) << r.Describe();
  // Standard output on the terminal, standard error a pipe: the same.
  RunResult aside = RunVark(Args("t nosuch"), Console::TerminalAside);
  EXPECT_EQ(aside.err, "vark: NOSUCH.ZQ not found\n") << aside.Describe();
}

// Asked for, the help is a success; on a terminal it still pauses.
TEST_F(Scripts, HelpAskedForOnATerminalPausesAndEndsWithZero) {
  RunResult r = RunVark(Args("--help"), Console::Terminal, {{"Press any key to continue...", " "}});
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.keysSent, 1u);
  EXPECT_EQ(r.terminal.rfind("VARK archiver v1.1g", 0), 0u) << r.Describe();
}

// The banner and --version show the one version.
TEST_F(Scripts, VersionIsTheBannersVersion) {
  RunResult version = RunVark(Args("--version"));
  RunResult banner = RunVark(Args("l nosuch"));
  ASSERT_EQ(version.out.rfind("vark ", 0), 0u) << version.Describe();
  const std::string number = version.out.substr(5, version.out.size() - 6);
  EXPECT_EQ(banner.out.rfind("VARK archiver v" + number + " ", 0), 0u) << banner.Describe();
}

// A log collector or a parent that shares its pipe may have made it
// non-blocking: a full pipe is waited on, not a write that failed. Both
// programs' listings of 3000 members are longer than a pipe holds.
TEST_F(Scripts, NonBlockingOutputThatFillsIsWaitedFor) {
  std::vector<MemberSpec> members;
  for (int i = 0; i < 3000; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "x"));
  WriteBytes("many.zq", BuildArchive(members));
  ASSERT_TRUE(RunVark(Args("s /q many")).Exited());
  const std::vector<std::vector<std::string>> lines = {{VarkBinary(), "l", "many"},
                                                       {fs::absolute("many.exe").string(), "/l"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line[0]);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      std::vector<char*> argv;
      for (const auto& word : line) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    ::usleep(300 * 1000);  // the pipe is full long before this
    std::string out;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;)
      if (got > 0) out.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_TRUE(Contains(out, "F2999.TXT")) << out.size();
    EXPECT_FALSE(Contains(out, "I/O error"));
  }
}

// The README and the manual page list the same exit codes.
TEST(Documentation, ReadmeAndManualPageListTheSameExitCodes) {
  const auto read = [](const std::string& name) {
    std::ifstream in(std::string(VARK_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string readme = read("README.md");
  const std::string manual = read("doc/vark.1");
  std::set<int> inReadme, inManual;
  const std::string table = readme.substr(readme.find("## Exit codes"));
  const std::regex readmeRow(R"(\n\| (\d+) \|)");
  for (std::sregex_iterator it(table.begin(), table.end(), readmeRow), end; it != end; ++it)
    inReadme.insert(std::stoi((*it)[1]));
  const size_t from = manual.find(".SH EXIT STATUS");
  const std::string section = manual.substr(from, manual.find(".SH", from + 1) - from);
  const std::regex manualRow(R"(\.TP\n\.B (\d+)\n)");
  for (std::sregex_iterator it(section.begin(), section.end(), manualRow), end; it != end; ++it)
    inManual.insert(std::stoi((*it)[1]));
  EXPECT_TRUE(inReadme.count(15));
  EXPECT_EQ(inReadme, inManual);
}

}  // namespace
