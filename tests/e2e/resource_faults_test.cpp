// A machine that runs short: too little memory, no more threads, too few
// file handles; and list files that are empty, endless or never end. Each
// run ends with its documented status and message, never with an abort,
// and leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"

namespace fs = std::filesystem;

namespace {

void ExpectNoTemporaryArchive() {
  for (const std::string& name : TemporaryArchives(".")) ADD_FAILURE() << name << " left behind";
}

// The arguments of a shell that sets a limit ("ulimit -v 80000") and then
// runs the program with the arguments of `line`.
std::vector<std::string> UnderLimit(const std::string& limit, const std::string& binary, const std::string& line) {
  std::vector<std::string> args = {"-c", limit + " && exec \"$0\" \"$@\"", binary};
  for (const std::string& arg : Args(line)) args.push_back(arg);
  return args;
}

RunResult Limited(const std::string& limit, const std::string& line, const std::string& binary = VarkBinary(),
                  Console console = Console::None, const std::vector<KeyStep>& keys = {}) {
  RunSpec request;
  request.binary = "/bin/sh";
  request.args = UnderLimit(limit, binary, line);
  request.console = console;
  request.keys = keys;
  request.timeoutSeconds = 120;
  RunResult r = RunProgram(request);
  EXPECT_TRUE(r.Exited()) << limit << "; " << line << "\n" << r.Describe();
  return r;
}

std::map<std::string, std::vector<uint8_t>> Contents(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> contents;
  for (const std::string& entry : FolderTree(root))
    if (entry.back() != '/') contents[entry] = ReadBytes(root + "/" + entry);
  return contents;
}

// Twenty members that pack well, each worth a worker of its own.
void MakeFiles() {
  fs::create_directory("in");
  for (unsigned i = 0; i < 20; ++i) WriteBytes("in/f" + std::to_string(i) + ".txt", TextBytes(200000, i + 1));
}

using ResourceFaults = InTempDir;

// Under a memory limit far below what 64 threads' stacks take, the workers
// that cannot start are not missed: add, test, extraction and the
// self-extractor do what one thread does.
TEST_F(ResourceFaults, ThreadsTheHostCannotGiveMeanFewerWorkers) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a memory limit";
#endif
  MakeFiles();
  UseThreads(1);
  ASSERT_EQ(RunVark(Args("a /q one in\\*.*")).exitCode, 0);
  const std::vector<uint8_t> one = ReadBytes("one.zq");
  ASSERT_EQ(RunVark(Args("s /q one")).exitCode, 0);
  UseThreads(64);
  for (const char* limit : {"ulimit -v 80000", "ulimit -v 160000"}) {
    SCOPED_TRACE(limit);
    fs::remove("m.zq");
    RunResult r = Limited(limit, "a /q m in\\*.*");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(ReadBytes("m.zq") == one);
    r = Limited(limit, "t m");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(Count(r.out, "CRC OK"), 20u) << r.Describe();
    fs::remove_all("out");
    r = Limited(limit, "x /q m out/");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(Contents("out") == Contents("in"));
    fs::remove_all("out");
    r = Limited(limit, "/o out\\", fs::absolute("one.exe").string(), Console::TerminalAside,
                {{"Proceed with extraction(y/n)?", "y"}});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(Contents("out") == Contents("in"));
    ExpectNoTemporaryArchive();
  }
}

// A process limit (which binds any user but root) stops every new thread:
// the programs go on with the main thread alone.
TEST_F(ResourceFaults, AProcessLimitLeavesTheMainThreadAlone) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime needs threads of its own at the end of the run";
#endif
  MakeFiles();
  UseThreads(1);
  ASSERT_EQ(RunVark(Args("a /q one in\\*.*")).exitCode, 0);
  UseThreads(8);
  // Root is not bound by the limit: the run drops to a user that has no
  // other process, so that the program itself is its one process.
  const uid_t user = ::geteuid() == 0 ? 61234 : 0;
  if (user != 0) fs::permissions(".", fs::perms::all);
  for (const char* line : {"a /q m in\\*.*", "t /q m", "x /q m out/"}) {
    Child vark(Args(line), ChildOptions{{}, 0, user, 1});
    ASSERT_TRUE(vark.Started());
    EXPECT_EQ(vark.Finish(), 0) << line << "\n" << vark.out();
  }
  EXPECT_TRUE(ReadBytes("m.zq") == ReadBytes("one.zq"));
  EXPECT_TRUE(Contents("out") == Contents("in"));
  // The self-extractor, on its own C++ runtime and C library, alike.
  ASSERT_EQ(RunVark(Args("s /q one")).exitCode, 0);
  auto runSfx = [&](const std::string& line) {
    Child sfx(Args(line), ChildOptions{fs::absolute("one.exe").string(), 0, user, 1});
    EXPECT_TRUE(sfx.Started());
    EXPECT_EQ(sfx.Finish(), 0) << line << "\n" << sfx.out();
    return sfx.out();
  };
  EXPECT_EQ(Count(runSfx("/t /y"), "CRC OK"), 20u);
  runSfx("/y sfxout\\");
  EXPECT_TRUE(Contents("sfxout") == Contents("in"));
}

// Memory that cannot be had is error 2: nothing made, nothing left.
TEST_F(ResourceFaults, MemoryThatCannotBeHadIsErrorTwo) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a memory limit";
#endif
  {
    std::string lines;
    for (unsigned i = 0; i < 1000000; ++i) lines += "a" + std::to_string(i) + ".txt\n";
    WriteText("big.lst", lines);
  }
  WriteText("a1.txt", "one");
  RunResult r = Limited("ulimit -v 40000", "a arc @big.lst");
  EXPECT_EQ(r.exitCode, 2) << r.Describe();
  EXPECT_NE(r.out.find("\nNot enough memory\n"), std::string::npos) << r.Describe();
  EXPECT_FALSE(fs::exists("arc.zq"));
  ExpectNoTemporaryArchive();
}

// Too few handles: the host's reason, and the code of what could not be
// opened (3 for the archive or a file, 10 for the temporary archive, 11 for
// a file to extract or its folder); never "not valid", never a changed
// archive. A change holds the handles of the archive's folder and of the
// folders walked besides its files.
TEST_F(ResourceFaults, TooFewHandlesGiveTheHostsReason) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime needs handles of its own";
#endif
  for (unsigned i = 1; i <= 3; ++i) WriteBytes("f" + std::to_string(i) + ".txt", TextBytes(100000, i));
  UseThreads(1);
  ASSERT_EQ(RunVark(Args("a /q arc2 f*.txt")).exitCode, 0);
  const std::vector<uint8_t> before = ReadBytes("arc2.zq");
  struct Case {
    const char* limit;
    const char* line;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"ulimit -n 4", "d arc2 f1.txt", 3, "vark: cannot open arc2.zq: Too many open files\n"},
      {"ulimit -n 6", "d arc2 f1.txt", 10, ": Too many open files\n"},
      {"ulimit -n 10", "a arc2 f1.txt", 3, "vark: cannot open f1.txt: Too many open files\n"},
      {"ulimit -n 4", "x /o arc2 out/", 11, ": Too many open files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + "; " + c.line);
    RunResult r = Limited(c.limit, c.line);
    EXPECT_EQ(r.exitCode, c.code) << r.Describe();
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out.find("not valid"), std::string::npos) << r.Describe();
    EXPECT_TRUE(ReadBytes("arc2.zq") == before);
    ExpectNoTemporaryArchive();
  }
}

// A device is no list file; one that never ends is ended by Ctrl-C at once.
TEST_F(ResourceFaults, ListFilesThatWouldNeverEnd) {
  WriteText("a.txt", "alpha");
  ASSERT_EQ(RunVark(Args("a /q base a.txt")).exitCode, 0);
  RunResult r = RunProgram(RunSpec{"/usr/bin/timeout", {"-s", "INT", "20", VarkBinary(), "l", "base", "@/dev/zero"}});
  EXPECT_EQ(r.exitCode, 13) << r.Describe();
  EXPECT_NE(r.err.find("cannot open /dev/zero: not a regular file or pipe"), std::string::npos) << r.Describe();

  // A FIFO whose writer sends one line without end, and one that sends nothing.
  for (bool endlessLine : {true, false}) {
    SCOPED_TRACE(endlessLine ? "endless line" : "silent writer");
    ASSERT_EQ(::mkfifo("list", 0600), 0);
    Child vark(Args("l base @list"));
    ASSERT_TRUE(vark.Started());
    const int writer = ::open("list", O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string chunk(65536, 'x');
    for (int i = 0; endlessLine && i < 64; ++i) ASSERT_EQ(::write(writer, chunk.data(), chunk.size()), 65536);
    ASSERT_EQ(::kill(vark.pid(), SIGINT), 0);
    EXPECT_EQ(vark.Finish(10), 27) << vark.out();
    EXPECT_NE(vark.out().find("Interrupted by user"), std::string::npos) << vark.out();
    ::close(writer);
    fs::remove("list");
  }
}

// A list file without lines selects nothing: never "*.*".
TEST_F(ResourceFaults, EmptyListFileSelectsNothing) {
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "bravo");
  ASSERT_EQ(RunVark(Args("a /q arc a.txt b.txt")).exitCode, 0);
  const std::vector<uint8_t> before = ReadBytes("arc.zq");
  WriteText("e.lst", "");
  struct Case {
    const char* line;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"d arc @e.lst", 0, "Nothing to do!\n"},
      {"a arc @e.lst", 8, "Nothing to add\n"},
      {"a /m arcm @e.lst", 8, "Nothing to add\n"},
      {"x /o arc @e.lst out/", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = RunVark(Args(c.line));
    EXPECT_EQ(r.exitCode, c.code) << r.Describe();
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.Describe();
    EXPECT_NE(r.err.find("list file E.LST holds no mask"), std::string::npos) << r.Describe();
  }
  EXPECT_TRUE(ReadBytes("arc.zq") == before);
  EXPECT_TRUE(fs::exists("a.txt") && fs::exists("b.txt"));
  EXPECT_FALSE(fs::exists("arcm.zq"));
  EXPECT_FALSE(fs::exists("out"));
}

// "-w" with a blank before its folder: the folder would be taken for the
// archive. The help screen, and nothing done.
TEST_F(ResourceFaults, TemporaryFolderSwitchWithoutItsFolder) {
  WriteText("a.txt", "alpha");
  fs::create_directory("tmp");
  RunResult r = RunVark(Args("a -w tmp arc a.txt"));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_NE(r.err.find("the w switch needs its folder right after it: -wFOLDER"), std::string::npos) << r.Describe();
  EXPECT_EQ(FolderTree("."), (std::vector<std::string>{"a.txt", "tmp/"}));
}

}  // namespace
