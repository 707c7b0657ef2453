// What holds while other users share the folders a run works in: a
// replaced file keeps no special bit, "out:" is a folder's name, the archive
// is never a member of itself whatever name reaches it and is never deleted
// by m, hard links are one file to m, and names that hold terminal commands
// reach the screen as harmless text. Real runs of vark and the
// self-extractor; the races themselves are the racer's (racer_test.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }


// Extraction by vark or by the self-extractor, with o.
RunResult ExtractOverwriting(bool sfx, const std::vector<std::string>& extra = {}) {
  if (!sfx) {
    std::vector<std::string> args = {"x", "/o", "arc"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunVark(args);
  }
  RunResult made = RunVark(Args("s /q arc"));
  EXPECT_TRUE(made.Exited() && made.exitCode == 0) << made.Describe();
  RunSpec request;
  request.binary = fs::absolute("arc.exe").string();
  request.args = {"-o"};
  request.args.insert(request.args.end(), extra.begin(), extra.end());
  request.console = Console::TerminalAside;
  request.keys = {{"Proceed with extraction(y/n)?", "y"}};
  return RunProgram(request);
}

using FolderUsers = InTempDir;

// Another user leaves a setuid program where root extracts: what takes its
// name holds the archive's bytes and must not carry the rights its owner
// gave the old one. Nothing is made executable from member data either.
TEST_F(FolderUsers, ReplacedFilesKeepOnlyTheirPermissionBits) {
  const mode_t mask = ::umask(022);
  struct Case {
    const char* name;
    mode_t before;  // 0: no such file
    mode_t after;
    uint8_t attributes;
  };
  const Case cases[] = {
      {"tool", 04755, 0755, 0x20},   {"gtool", 06775, 0775, 0x20},  {"sticky", 01777, 0777, 0x20},
      {"plain", 0640, 0640, 0x20},   {"new", 0, 0644, 0x20},       {"ronly", 0, 0444, 0x27},
  };
  for (bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "self-extractor" : "x /o");
    if (sfx && SfxBinary().empty()) continue;
    TempDir fresh;
    std::vector<MemberSpec> members;
    for (const Case& c : cases) {
      if (c.before != 0) {
        WriteText(c.name, "old");
        ASSERT_EQ(::chmod(c.name, c.before), 0);
      }
      std::string upper = c.name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      members.push_back(StoredMember(upper, "member bytes", "", c.attributes));
    }
    WriteBytes("arc.zq", BuildArchive(members));
    RunResult r = ExtractOverwriting(sfx);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    for (const Case& c : cases) {
      EXPECT_EQ(ModeOf(c.name), c.after) << c.name;
      EXPECT_EQ(ReadText(c.name), "member bytes") << c.name;
    }
  }
  ::umask(mask);
}

// Only "X:" with a letter is a drive; "out:" names the folder "out:", and
// "out:sub", a link another user made beside it, is nothing to the run.
TEST_F(FolderUsers, ANameEndingInAColonIsAFolder) {
  for (bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "self-extractor" : "x");
    if (sfx && SfxBinary().empty()) continue;
    TempDir fresh;
    fs::create_directory("outside");
    ASSERT_EQ(::symlink("outside", "out:sub"), 0);
    WriteBytes("arc.zq", BuildArchive({StoredMember("A.TXT", "member", "SUB\\")}));
    RunResult r = ExtractOverwriting(sfx, {"out:"});
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(ReadText("out:/sub/a.txt"), "member");
    EXPECT_TRUE(fs::is_empty("outside"));
    EXPECT_TRUE(fs::is_symlink("out:sub"));
    if (!sfx) {
      EXPECT_TRUE(Has(r.out, "Creating OUT:\n")) << r.out;
      EXPECT_TRUE(Has(r.out, "Creating OUT:SUB\n")) << r.out;
    }
  }
}

// Written with "./", "../" or from the root, or met by a walk as a link or
// a hard link, the archive is the archive: never packed, and m leaves it.
TEST_F(FolderUsers, TheArchiveIsNeverAMemberOfItselfWhateverNameReachesIt) {
  struct Case {
    const char* label;
    std::string folder;  // where the run starts, below the test's folder
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"./", "data", {"a", "/m", "./arc", "*.*"}},
      {"../", "data/sub", {"a", "/m", "/r", "../arc", "../*.*"}},
      {"absolute", "data", {"a", "/m", "ABSOLUTE", "*.*"}},
      {"from above", "", {"a", "/m", "/r", "data/arc", "data/*.*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir fresh;
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
      if (arg == "ABSOLUTE") arg = (fs::current_path() / "data" / "arc").string();
    fs::create_directories("data/sub");
    WriteText("data/a.txt", "alpha");
    WriteText("data/sub/b.txt", "bravo");
    WriteBytes("data/arc.zq", BuildArchive({StoredMember("OLD.TXT", "old")}));
    ASSERT_EQ(::symlink("arc.zq", "data/lnk.zq"), 0);
    ASSERT_EQ(::link("data/arc.zq", "data/hard.zq"), 0);
    const std::string base = fs::current_path().string();
    if (!c.folder.empty()) {
      ASSERT_EQ(::chdir(c.folder.c_str()), 0);
    }
    RunResult r = RunVark(args);
    ASSERT_EQ(::chdir(base.c_str()), 0);
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    for (const std::string& name : ListedMembers("data/arc")) {
      EXPECT_EQ(name.find(".ZQ"), std::string::npos) << name << "\n" << r.Describe();
    }
    EXPECT_TRUE(fs::is_regular_file("data/arc.zq"));
    EXPECT_TRUE(fs::is_symlink("data/lnk.zq"));
    EXPECT_TRUE(fs::exists("data/hard.zq"));
    EXPECT_FALSE(fs::exists("data/a.txt")) << r.Describe();
    RunResult t = RunVark({"t", "data/arc"});
    EXPECT_EQ(t.exitCode, 0) << t.Describe();
  }
}

// Named on purpose, the archive is refused aloud; the rest is added.
TEST_F(FolderUsers, ANameOfTheArchiveGivenAsAMaskIsRefused) {
  WriteText("x.txt", "x");
  WriteBytes("arc.zq", BuildArchive({StoredMember("OLD.TXT", "old")}));
  ASSERT_EQ(::symlink("arc.zq", "lnk.zq"), 0);
  RunResult r = RunVark(Args("a arc x.txt lnk.zq ./arc.zq"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 11) << r.Describe();
  EXPECT_TRUE(Has(r.err, "vark: warning: not added LNK.ZQ: it is the archive itself\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "vark: warning: not added .\\ARC.ZQ: it is the archive itself\n")) << r.err;
  EXPECT_FALSE(Has(r.err, "matches no file")) << r.err;
  EXPECT_EQ(ListedMembers("arc"), (std::vector<std::string>{"OLD.TXT", "X.TXT"}));
}

// A change through a link would land in the file it leads to, wherever that
// lies: refused, and the link and its target stay as they were. Reading
// through it is fine.
TEST_F(FolderUsers, AnArchiveNamedThroughALinkIsReadButNeverChanged) {
  fs::create_directory("other");
  const std::vector<uint8_t> archive = BuildArchive({StoredMember("OLD.TXT", "old")});
  WriteBytes("other/arc.zq", archive);
  ASSERT_EQ(::symlink("other/arc.zq", "lnk.zq"), 0);
  WriteText("x.txt", "x");
  for (const char* line : {"a /m lnk x.txt", "u lnk x.txt", "f lnk x.txt", "d lnk old.txt"}) {
    SCOPED_TRACE(line);
    RunResult r = RunVark(Args(line));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 9) << r.Describe();
    EXPECT_TRUE(Has(r.err, "vark: cannot change lnk.zq: it is a symbolic link; name the archive it leads to\n"))
        << r.Describe();
    EXPECT_TRUE(fs::is_symlink("lnk.zq"));
    EXPECT_EQ(ReadBytes("other/arc.zq"), archive);
    EXPECT_TRUE(fs::exists("x.txt"));
    EXPECT_TRUE(TemporaryArchives().empty());
    EXPECT_TRUE(TemporaryArchives("other").empty());
  }
  for (const char* line : {"l lnk", "t lnk"}) {
    RunResult r = RunVark(Args(line));
    EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.Describe();
  }
}

// Two names of one file are one file: removing the first changes the
// file's link count, which is no change of what was stored.
TEST_F(FolderUsers, HardLinksUnderMoveAreBothDeleted) {
  WriteText("f.txt", "one file, two names");
  ASSERT_EQ(::link("f.txt", "g.txt"), 0);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    if (!fs::exists("f.txt")) {
      WriteText("f.txt", "one file, two names");
      ASSERT_EQ(::link("f.txt", "g.txt"), 0);
    }
    UseThreads(threads);
    RunResult r = RunVark(Args("a /m arc f.txt g.txt"));
    ASSERT_TRUE(r.Exited()) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_FALSE(Has(r.err, "kept")) << r.err;
    EXPECT_FALSE(fs::exists("f.txt"));
    EXPECT_FALSE(fs::exists("g.txt"));
    EXPECT_EQ(ListedMembers("arc"), (std::vector<std::string>{"F.TXT", "G.TXT"}));
    fs::remove("arc.zq");
  }
}

// A link gathered is stored as the file it leads to; m leaves the link.
TEST_F(FolderUsers, MoveKeepsALinkAndTheFileItLeadsTo) {
  fs::create_directory("keep");
  WriteText("keep/real.txt", "real");
  ASSERT_EQ(::symlink("keep/real.txt", "lnk.txt"), 0);
  RunResult r = RunVark(Args("a /m arc lnk.txt"));
  ASSERT_TRUE(r.Exited()) << r.Describe();
  EXPECT_EQ(r.exitCode, 14) << r.Describe();
  EXPECT_TRUE(Has(r.err, "vark: warning: kept LNK.TXT: it is a symbolic link; the file it leads to was stored\n"))
      << r.err;
  EXPECT_TRUE(fs::is_symlink("lnk.txt"));
  EXPECT_EQ(ReadText("keep/real.txt"), "real");
}

// Stored names that hold terminal commands: retitle the window, clear the
// screen, move the cursor. On the terminal and in logs they become "?"; the
// file extracted keeps the stored bytes.
TEST_F(FolderUsers, ControlCharactersInNamesReachNoTerminal) {
  const std::string title = "\x1b]0;HI\x07";
  const std::string clear = "\x1b[2J";
  const std::string name = title + ".TX";  // a name holds at most 12 bytes
  WriteBytes("arc.zq", BuildArchive({StoredMember(name, "x", "D" + clear + "\\"), StoredMember("B\x7f.TXT", "b")}));
  for (const char* line : {"l /f arc", "t arc", "x /o arc"}) {
    SCOPED_TRACE(line);
    for (Console console : {Console::Terminal, Console::None}) {
      RunResult r = RunVark(Args(line), console);
      ASSERT_TRUE(r.Exited()) << r.Describe();
      EXPECT_EQ(r.exitCode, 0) << r.Describe();
      const std::string shown = r.terminal + r.out + r.err;
      EXPECT_FALSE(Has(shown, title)) << r.Describe();
      EXPECT_FALSE(Has(shown, clear)) << r.Describe();
      EXPECT_FALSE(Has(shown, "\x7f")) << r.Describe();
      EXPECT_TRUE(Has(shown, "?]0;HI?.TX")) << r.Describe();
      EXPECT_TRUE(Has(shown, "B?.TXT")) << r.Describe();
      if (console == Console::None) {
        EXPECT_FALSE(Has(r.out, "\x1b")) << r.Describe();
      }
    }
  }
  std::string extracted = "D" + clear + "/" + name;
  for (char& c : extracted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(ReadText(extracted), "x");
}

}  // namespace
