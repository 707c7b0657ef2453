// Extraction never writes outside the extraction folder, never through a
// symbolic link, and never costs the file it was to replace: hostile stored
// paths, links on disk, a full disk, Ctrl-C and SIGKILL mid-member, and an
// archive that is no regular file. Real runs of vark and the self-extractor.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafe = "Unsafe path, not extracted: ";
constexpr const char* kSfxQuestion = "Proceed with extraction(y/n)?";

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The folder's entries in upper case: which case a created name gets is the
// platform's business, not these tests'.
std::vector<std::string> UpperTree(const std::string& root = ".") {
  std::vector<std::string> tree = FolderTree(root);
  for (std::string& entry : tree) entry = Upper(entry);
  std::sort(tree.begin(), tree.end());
  return tree;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Names no other test uses, for probes in the host's temporary folder.
std::string ProbeBase() { return "VK" + std::to_string(::getpid() % 1000000); }

// A file in the host's temporary folder that a stored "\TMP\" path would
// reach; removed, in either case, when the test ends.
struct TmpProbe {
  std::string name;  // DOS name, upper case
  std::string Upper() const { return "/tmp/" + name; }
  std::string Lower() const {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "/tmp/" + lower;
  }
  void Remove() const {
    std::error_code ignored;
    fs::remove_all(Upper(), ignored);
    fs::remove_all(Lower(), ignored);
  }
  bool Exists() const { return fs::exists(fs::symlink_status(Upper())) || fs::exists(fs::symlink_status(Lower())); }
  ~TmpProbe() { Remove(); }
};

// A stored path and name, and whether extraction must refuse it with the
// stored paths in use (x) and without them (e).
struct Hostile {
  std::string path;
  std::string name;
  bool unsafeWithPaths;
  bool unsafeWithoutPaths;
  bool directory = false;
  std::string Shown() const { return Upper(path) + Upper(name); }
};

std::vector<Hostile> HostileMembers(const std::string& file, const std::string& dir) {
  return {
      // A second drive after the first one, or after leading separators.
      {"C:C:\\TMP\\", file, true, false},
      {"\\C:\\TMP\\", file, true, false},
      {"C:\\D:\\TMP\\", file, true, false},
      {"c:c:\\tmp\\", file, true, false},
      {"C:C:\\TMP\\", dir, true, false, true},
      // A drive in the middle of the path, or in the name.
      {"A\\C:\\TMP\\", file, true, false},
      {"", "C:X.TXT", true, true},
      {"SUB\\", "D:X.TXT", true, true},
      // ".." in every position.
      {"..\\", file, true, false},
      {"..\\CANARY\\", file, true, false},
      {"A\\..\\", file, true, false},
      {"A\\..\\..\\", file, true, false},
      {"C:..\\", file, true, false},
      {"\\\\..\\", file, true, false},
      {"", "..", true, true},
      {"SUB\\", "..", true, true},
      // Names that are no entry of their own.
      {"", "", true, true},
      {"SUB\\", ".", true, true},
      // A "/" that the DOS rules would take for a character of the name.
      {"A/B\\", "GOOD2.TXT", true, false},
      // Harmless: leading separators are dropped, a 0xFF byte in a name is a
      // character like any other.
      {"\\\\TMP\\", "GOOD1.TXT", false, false},
      {"", "\xFFX.TXT", false, false},
      {"SUB\\", "GOOD.TXT", false, false},
  };
}

std::vector<uint8_t> HostileArchive(const std::vector<Hostile>& members) {
  std::vector<MemberSpec> built;
  for (const Hostile& h : members) {
    built.push_back(h.directory ? DirectoryMember(h.name, h.path) : StoredMember(h.name, "evil " + h.Shown(), h.path));
  }
  return BuildArchive(built);
}

using ExtractSafety = InTempDir;

TEST_F(ExtractSafety, HostileStoredPathsStayInsideTheExtractionFolder) {
  const TmpProbe file{ProbeBase() + ".TXT"};
  const TmpProbe dir{ProbeBase() + ".DIR"};
  const std::vector<Hostile> members = HostileMembers(file.name, dir.name);
  const std::vector<uint8_t> archive = HostileArchive(members);

  struct Mode {
    const char* label;
    std::vector<std::string> args;
    bool paths;
    std::string folder;  // the extraction folder below WORK, upper case
    bool sfx = false;
    bool overwrite = false;
  };
  const Mode modes[] = {
      {"x", {"x", "arc"}, true, ""},
      {"x OUT\\", {"x", "arc", "out\\"}, true, "OUT/"},
      {"e", {"e", "arc"}, false, ""},
      {"x /o", {"x", "/o", "arc"}, true, "", false, true},
      {"self-extractor", {}, true, "", true},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.label);
    if (mode.sfx && SfxBinary().empty()) continue;
    TempDir outer;
    fs::create_directory("CANARY");
    WriteText("CANARY/" + file.name, "canary");
    fs::create_directory("WORK");
    ASSERT_EQ(::chdir("WORK"), 0);
    file.Remove();
    dir.Remove();
    // With o an existing file there would be overwritten; without, created.
    if (mode.overwrite) WriteText(file.Lower(), "canary");
    WriteBytes("ARC.ZQ", archive);

    RunResult r;
    if (mode.sfx) {
      RunResult made = RunVark(Args("s /q arc"));
      ASSERT_TRUE(made.Exited() && made.exitCode == 0) << made.Describe();
      ASSERT_EQ(::unlink("ARC.ZQ"), 0);
      RunSpec request;
      request.binary = fs::absolute(fs::exists("ARC.EXE") ? "ARC.EXE" : "arc.exe").string();
      request.console = Console::TerminalAside;
      request.keys = {{kSfxQuestion, "y"}};
      r = RunProgram(request);
    } else {
      r = RunVark(mode.args);
    }
    const std::string& shown = mode.sfx ? r.terminal : r.out;
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 11) << r.Describe();

    size_t unsafe = 0;
    for (const Hostile& h : members) {
      if (!(mode.paths ? h.unsafeWithPaths : h.unsafeWithoutPaths)) continue;
      ++unsafe;
      EXPECT_NE(shown.find(kUnsafe + h.Shown()), std::string::npos) << h.Shown() << "\n" << r.Describe();
    }
    EXPECT_EQ(Count(shown, kUnsafe), unsafe) << r.Describe();

    // The safe members, and nothing else, inside.
    std::vector<std::string> expected = {mode.sfx ? "ARC.EXE" : "ARC.ZQ"};
    if (mode.paths) {
      const std::string& f = mode.folder;
      if (!f.empty()) expected.push_back(f);
      for (const char* entry : {"SUB/", "SUB/GOOD.TXT", "TMP/", "TMP/GOOD1.TXT", "\xFFX.TXT"}) expected.push_back(f + entry);
    } else {
      for (const std::string& entry : {file.name, dir.name + "/", std::string("GOOD.TXT"), std::string("GOOD1.TXT"),
                                       std::string("GOOD2.TXT"), std::string("\xFFX.TXT")})
        expected.push_back(entry);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(UpperTree(), expected) << r.Describe();

    // Nothing beside the folder, nor in the host's temporary folder.
    ASSERT_EQ(::chdir(".."), 0);
    for (const std::string& entry : UpperTree())
      if (entry.rfind("WORK/", 0) != 0) {
        EXPECT_TRUE(entry == "CANARY/" || entry == "CANARY/" + file.name || entry == "WORK/") << entry;
      }
    EXPECT_EQ(ReadText("CANARY/" + file.name), "canary");
    if (mode.overwrite) {
      EXPECT_EQ(ReadText(file.Lower()), "canary");
      EXPECT_FALSE(fs::exists(file.Upper()));
    } else {
      EXPECT_FALSE(file.Exists()) << r.Describe();
    }
    EXPECT_FALSE(dir.Exists()) << r.Describe();
  }
}

// Links already on disk, beside an OUTSIDE folder that must not change.
TEST_F(ExtractSafety, SymbolicLinksAreNeverFollowed) {
  struct Case {
    const char* label;
    const char* link;      // made in WORK
    const char* pointsTo;  // as the link holds it
    MemberSpec member;
    std::vector<std::string> args;
    Console console;
    std::vector<KeyStep> keys;
    bool unsafe;
    bool replaced;  // the link gave way to a regular file holding the member
  };
  const KeyStep yesToT = {"Overwrite file T.TXT ? (y/n/a/q) ", "y"};
  const KeyStep yesToD = {"Overwrite file D.TXT ? (y/n/a/q) ", "y"};
  const Case cases[] = {
      {"folder link", "link", "../OUTSIDE", StoredMember("KEEP.TXT", "member", "LINK\\"), {"x", "arc"}, Console::None, {}, true, false},
      {"folder link, o", "link", "../OUTSIDE", StoredMember("KEEP.TXT", "member", "LINK\\"), {"x", "/o", "arc"}, Console::None, {}, true, false},
      {"folder link, new folder below", "link", "../OUTSIDE", StoredMember("A.TXT", "member", "LINK\\NEW\\"), {"x", "/o", "arc"}, Console::None, {}, true, false},
      {"folder link, directory member", "link", "../OUTSIDE", DirectoryMember("NEW", "LINK\\"), {"x", "arc"}, Console::None, {}, true, false},
      {"file link, nobody answers", "t.txt", "../OUTSIDE/KEEP.TXT", StoredMember("T.TXT", "member"), {"x", "arc"}, Console::None, {}, false, false},
      {"file link, y", "t.txt", "../OUTSIDE/KEEP.TXT", StoredMember("T.TXT", "member"), {"x", "arc"}, Console::Terminal, {yesToT}, false, true},
      {"file link, o", "t.txt", "../OUTSIDE/KEEP.TXT", StoredMember("T.TXT", "member"), {"x", "/o", "arc"}, Console::None, {}, false, true},
      {"file link, e /o", "t.txt", "../OUTSIDE/KEEP.TXT", StoredMember("T.TXT", "member", "SUB\\"), {"e", "/o", "arc"}, Console::None, {}, false, true},
      {"dangling link, nobody answers", "d.txt", "../OUTSIDE/NEW.TXT", StoredMember("D.TXT", "member"), {"x", "arc"}, Console::None, {}, false, false},
      {"dangling link, y", "d.txt", "../OUTSIDE/NEW.TXT", StoredMember("D.TXT", "member"), {"x", "arc"}, Console::Terminal, {yesToD}, false, true},
      {"dangling link, o", "d.txt", "../OUTSIDE/NEW.TXT", StoredMember("D.TXT", "member"), {"x", "/o", "arc"}, Console::None, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir outer;
    fs::create_directory("OUTSIDE");
    WriteText("OUTSIDE/KEEP.TXT", "outside");
    fs::create_directory("WORK");
    ASSERT_EQ(::chdir("WORK"), 0);
    ASSERT_EQ(::symlink(c.pointsTo, c.link), 0);
    WriteBytes("ARC.ZQ", BuildArchive({c.member}));

    RunResult r = RunVark(c.args, c.console, c.keys);
    const std::string& shown = c.console == Console::None ? r.out : r.terminal;
    ASSERT_TRUE(r.Exited()) << r.Describe();
    // A question nobody could answer leaves the member out.
    const bool unanswered = c.console == Console::None && !c.unsafe && !c.replaced;
    EXPECT_EQ(r.exitCode, c.unsafe ? 11 : unanswered ? 15 : 0) << r.Describe();
    EXPECT_EQ(Count(shown, kUnsafe), c.unsafe ? 1u : 0u) << r.Describe();
    if (c.replaced) {
      EXPECT_FALSE(IsLink(c.link)) << r.Describe();
      EXPECT_EQ(ReadText(c.link), "member");
    } else {
      EXPECT_TRUE(IsLink(c.link)) << r.Describe();
      EXPECT_EQ(fs::read_symlink(c.link).string(), c.pointsTo);
    }
    if (!c.unsafe && !c.replaced) {
      EXPECT_NE(shown.find("Overwrite file"), std::string::npos) << r.Describe();
    }

    ASSERT_EQ(::chdir(".."), 0);
    EXPECT_EQ(FolderTree("OUTSIDE"), std::vector<std::string>{"KEEP.TXT"}) << r.Describe();
    EXPECT_EQ(ReadText("OUTSIDE/KEEP.TXT"), "outside");
  }
}

// True while the child has not ended; it is left to be reaped.
bool StillRunning(pid_t pid) {
  siginfo_t info {};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Entries of the current folder that are temporary files of a run.
std::vector<std::string> TemporaryFiles() {
  std::vector<std::string> found;
  for (auto& e : fs::directory_iterator("."))
    if (Upper(e.path().filename().string()).rfind("~VARK~", 0) == 0) found.push_back(e.path().filename().string());
  return found;
}

// A link planted, while the run goes on, in a folder an earlier member of the
// same archive made: the run's own record of that folder does not know it
// (the folder's time is put back as it was), and a later member's path
// through it must still be refused.
TEST_F(ExtractSafety, LinkPlantedMidRunInAFolderTheRunMadeIsNotFollowed) {
  fs::create_directory("OUTSIDE");
  fs::create_directory("WORK");
  ASSERT_EQ(::chdir("WORK"), 0);
  // The middle member is large, so that the run can be stopped while it is
  // being written.
  WriteBytes("ARC.ZQ", BuildArchive({StoredMember("Z.TXT", "first", "D\\"), MemberSpec{"BIG.BIN", NoisyBytes(40u << 20)},
                                     StoredMember("Y.TXT", "evil", "D\\X\\")}));
  Child vark(Args("x /o arc"));
  ASSERT_TRUE(vark.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TemporaryFiles().empty() && StillRunning(vark.pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(TemporaryFiles().empty()) << vark.out();
  ASSERT_EQ(::kill(vark.pid(), SIGSTOP), 0);
  struct stat folder {};
  ASSERT_EQ(::stat("d", &folder), 0) << "the first member's folder is made in lower case";
  ASSERT_EQ(::symlink("../../OUTSIDE", "d/x"), 0);
  const struct timespec times[2] = {folder.st_atim, folder.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "d", times, 0), 0);
  ASSERT_EQ(::kill(vark.pid(), SIGCONT), 0);

  EXPECT_EQ(vark.Finish(), 11) << vark.out();
  EXPECT_NE(vark.out().find(std::string(kUnsafe) + "D\\X\\Y.TXT"), std::string::npos) << vark.out();
  EXPECT_EQ(ReadText("d/z.txt"), "first");
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_TRUE(FolderTree("OUTSIDE").empty());
}

// A run that fails mid-member keeps the old file; a member cut short is
// damage like a CRC error, and its bytes that are there replace the file, as
// a damaged packed member's do.
TEST_F(ExtractSafety, FailedMemberLeavesTheOldFileAndNoTemporaryFile) {
  const std::vector<uint8_t> old = Bytes("the old file\n");
  const std::vector<uint8_t> big = NoisyBytes(300000);
  const std::vector<uint8_t> archive = BuildArchive({StoredMember("A.TXT", "alpha"), MemberSpec{"BIG.BIN", big}});
  struct Case {
    const char* label;
    rlim_t fileSizeLimit;
    size_t archiveSize;
    int exitCode;
    const char* message;
    std::vector<uint8_t> result;
  };
  const Case cases[] = {
      {"disk full", 100000, archive.size(), 4, "Write error.Disk full?\n", old},
      {"member cut short", 0, archive.size() - 150000, 7, "BIG.BIN CRC Error\n",
       std::vector<uint8_t>(big.begin(), big.end() - 150000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir fresh;
    WriteBytes("ARC.ZQ", std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<long>(c.archiveSize)));
    WriteBytes("big.bin", old);
    Child vark(Args("x /o arc"), c.fileSizeLimit);
    ASSERT_TRUE(vark.Started());
    EXPECT_EQ(vark.Finish(), c.exitCode) << vark.out();
    EXPECT_NE(vark.out().find(c.message), std::string::npos) << vark.out();
    EXPECT_TRUE(ReadBytes("big.bin") == c.result);
    // The member before it is complete under its name.
    EXPECT_EQ(UpperTree(), (std::vector<std::string>{"A.TXT", "ARC.ZQ", "BIG.BIN"})) << vark.out();
  }
}

TEST_F(ExtractSafety, InterruptOrKillMidMemberLeavesTheOldFile) {
  // Packed, so that unpacking takes long enough to be caught mid-member.
  WriteBytes("big.txt", TextBytes(20u << 20, 5));
  RunResult made = RunVark(Args("a /q /2 arc big.txt"));
  ASSERT_TRUE(made.Exited() && made.exitCode == 0) << made.Describe();
  const std::vector<uint8_t> old = Bytes("the old file\n");
  WriteBytes("big.txt", old);

  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig == SIGINT ? "Ctrl-C" : "SIGKILL");
    Child vark(Args("x /o arc"));
    ASSERT_TRUE(vark.Started());
    // Wait until the member is being written.
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && StillRunning(vark.pid()) && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : TemporaryFiles()) {
        std::error_code error;
        if (fs::file_size(name, error) > 0 && !error) writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << vark.out();
    ASSERT_EQ(::kill(vark.pid(), sig), 0);
    const int code = vark.Finish();
    EXPECT_EQ(ReadBytes("big.txt"), old);
    const std::vector<std::string> left = TemporaryFiles();
    if (sig == SIGINT) {
      EXPECT_EQ(code, 27) << vark.out();
      EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos) << vark.out();
      EXPECT_TRUE(left.empty());
    } else {
      // Nothing can clean up after SIGKILL: the run's own file stays, and
      // only that.
      EXPECT_EQ(code, -1);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].size(), 12u) << left[0];  // an 8.3 name
    }
    EXPECT_EQ(FolderTree().size(), 2 + left.size());
  }
}

TEST_F(ExtractSafety, ArchiveThatIsNoRegularFileIsNotValidAtOnce) {
  WriteText("a.txt", "alpha");
  ASSERT_EQ(::mkfifo("fifo.zq", 0666), 0);
  ASSERT_EQ(::symlink("fifo.zq", "link.zq"), 0);
  for (const char* line : {"l fifo", "t fifo", "x fifo", "e fifo", "d fifo a.txt", "a fifo a.txt", "s fifo", "l link"}) {
    SCOPED_TRACE(line);
    RunSpec request;
    request.args = Args(line);
    request.timeoutSeconds = 10;
    RunResult r = RunProgram(request);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 6) << r.Describe();
    EXPECT_NE(r.out.find(" is not valid ZQ-archive\n"), std::string::npos) << r.Describe();
  }
  struct stat info {};
  ASSERT_EQ(::stat("fifo.zq", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // A link to a regular archive is that archive.
  WriteBytes("real.zq", BuildArchive({StoredMember("A.TXT", "alpha")}));
  ASSERT_EQ(::symlink("real.zq", "good.zq"), 0);
  RunResult r = RunVark(Args("t good"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
}

}  // namespace
