// Names the program creates are lower case; existing entries keep theirs;
// messages show DOS names.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs the real program on small trees and compares exact folder listings, so a name created in
// the wrong case or a stray extra entry fails. Both tests share the process's current folder,
// which decides where each relative path lands. Vark expects a normal exit with code 0 but returns
// the result either way, so callers go on after a failure.
RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.Describe();
  return r;
}

using CreatedNames = InTempDir;

TEST_F(CreatedNames, LowerCaseTreeOfDosNamesRoundTrips) {
  fs::create_directories("tree/src/util");
  fs::create_directories("tree/docs/empty");
  WriteBytes("tree/readme.txt", TextBytes(2000, 1));
  WriteBytes("tree/src/main.c", TextBytes(5000, 2));
  WriteBytes("tree/src/util/io_1.h", NoisyBytes(700));
  WriteText("tree/docs/notes", "no extension");
  WriteText("tree/src/util/~tmp.$$$", "odd but valid");
  ASSERT_EQ(::chdir("tree"), 0);
  // Run from inside the tree with the archive one level up, so the archive is not among the files
  // that *.* can match.
  RunResult a = Vark("a /r /d ..\\arc *.*");
  EXPECT_EQ(a.err, "") << a.Describe();
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_TRUE(fs::exists("arc.zq"));
  EXPECT_FALSE(fs::exists("ARC.ZQ"));

  fs::create_directory("back");
  ASSERT_EQ(::chdir("back"), 0);
  Vark("x ..\\arc");
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_EQ(FolderTree("back"), FolderTree("tree"));
  RunSpec diff;
  diff.binary = "/usr/bin/diff";
  // The listings were compared above, so a skip here loses only diff's check of file contents.
  if (!fs::exists(diff.binary)) GTEST_SKIP() << "no diff here";
  diff.args = {"-r", "tree", "back"};
  RunResult d = RunProgram(diff);
  EXPECT_EQ(d.exitCode, 0) << d.Describe();
  EXPECT_EQ(d.out, "") << d.Describe();
}

TEST_F(CreatedNames, ArchiveAndProgramAreLowerCaseExistingNamesStay) {
  WriteText("a.c", "int a;");
  RunResult a = Vark("a arc *.c");
  EXPECT_NE(a.out.find("Creating archive ARC.ZQ\n"), std::string::npos) << a.Describe();
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"a.c", "arc.zq"}));
  Vark("s arc");
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"a.c", "arc.exe", "arc.zq"}));

  // An archive and a folder that exist under other cases are used as they are.
  fs::create_directory("Out");
  // If the match were case-sensitive, "my" and "out\" would leave a second archive or folder, and
  // the exact listing below would show it.
  fs::rename("arc.zq", "My.Zq");
  Vark("a my a.c");
  Vark("x my out\\");
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"My.Zq", "Out/", "Out/a.c", "a.c", "arc.exe"}));
  EXPECT_EQ(ReadText("Out/a.c"), "int a;");
}

}  // namespace
