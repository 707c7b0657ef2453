#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/extraction_target.h"
#include "platform/file_services.h"
#include "platform/own_file.h"
#include "support/temp_dir.h"

namespace {

void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

TEST(HostPath, FindsComponentsCaseInsensitively) {
  TempDir dir;
  MakeDir("Src");
  MakeDir("Src/util");
  WriteText("Src/util/Main.c", "x");
  EXPECT_EQ(HostPath("SRC\\UTIL\\MAIN.C"), "Src/util/Main.c");
  EXPECT_EQ(HostPath("src\\Util\\main.C"), "Src/util/Main.c");
  // A missing component and everything after it come in lower case, the
  // name the program gives what it creates; existing ones keep theirs.
  EXPECT_EQ(HostPath("SRC\\NEW\\UTIL\\A.C"), "Src/new/util/a.c");
  EXPECT_EQ(HostPath("SRC\\UTIL\\~VARK~.~1~"), "Src/util/~vark~.~1~");
  EXPECT_EQ(HostPath("SRC\\UTIL\\"), "Src/util/");
  EXPECT_EQ(HostPath(".\\SRC\\..\\SRC\\UTIL"), "./Src/../Src/util");
}

TEST(HostPath, ExactNameWinsElseFirstInByteOrder) {
  TempDir dir;
  WriteText("b.txt", "1");
  WriteText("B.tXt", "2");
  WriteText("B.Txt", "3");
  // Neither is exact: "B.Txt" < "B.tXt" < "b.txt" in byte order.
  EXPECT_EQ(HostPath("B.TXT"), "B.Txt");
  WriteText("B.TXT", "4");
  EXPECT_EQ(HostPath("B.TXT"), "B.TXT");
}

TEST(HostPath, SeesEntriesMadeAfterAnEarlierLookup) {
  TempDir dir;
  EXPECT_EQ(HostPath("LATE.TXT"), "late.txt");
  WriteText("Late.txt", "x");
  EXPECT_EQ(HostPath("LATE.TXT"), "Late.txt");
  ASSERT_EQ(::unlink("Late.txt"), 0);
  WriteText("LATE.txt", "x");
  EXPECT_EQ(HostPath("LATE.TXT"), "LATE.txt");

  // The same with a directory unchanged for long, whose listing is kept.
  ASSERT_EQ(::mkdir("old", 0777), 0);
  WriteText("old/a.txt", "x");
  struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "old", past, 0), 0);
  EXPECT_EQ(HostPath("OLD\\A.TXT"), "old/a.txt");
  EXPECT_EQ(HostPath("OLD\\B.TXT"), "old/b.txt");
  WriteText("old/B.txt", "x");
  EXPECT_EQ(HostPath("OLD\\B.TXT"), "old/B.txt");
}

// The program's own creates, renames and removals amend the cached listing;
// each lookup after them must give what a fresh listing would. (A name the
// program creates is lower case and comes back as such even when missed, so
// the cases are case variants and folders.)
TEST(HostPath, OwnChangesKeepTheLookupExact) {
  TempDir dir;
  WriteText("A.tXt", "1");
  WriteText("A.Txt", "2");
  EXPECT_EQ(HostPath("A.TXT"), "A.Txt");
  DeleteFile("A.TXT");  // the first variant goes: the next one takes its place
  EXPECT_EQ(HostPath("A.TXT"), "A.tXt");
  SetExtractionFolder("");
  ASSERT_EQ(EnterMemberFolder("", nullptr), FolderCheck::Ready);
  Handle h = CreateTargetFile("A.TXT");  // replaced through a temporary file
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(CommitTargetFile(h));
  EXPECT_EQ(HostPath("A.TXT"), "A.tXt");
  h = CreateFile("B.TXT");
  CloseFile(h);
  EXPECT_EQ(HostPath("B.TXT"), "b.txt");

  // A folder made by the program is found, and what is in it.
  MakeDirectory("SUB\\");
  WriteText("sub/X.txt", "x");
  EXPECT_EQ(HostPath("SUB\\X.TXT"), "sub/X.txt");
  OwnFile own;
  std::string ownName;
  h = CreateOwnFile(OpenFolderPath("."), "", own, ownName);
  CloseFile(h);
  EXPECT_EQ(HostPath(ownName), own.HostPath());
  EntryPlace c;
  ASSERT_TRUE(ResolveEntryPlace("C.TXT", c));
  ASSERT_EQ(PlaceOwnFile(own, c, Placement::NewName), PlaceResult::Done);
  EXPECT_EQ(HostPath("C.TXT"), "c.txt");
  EXPECT_FALSE(FileExists(ownName));
  EXPECT_EQ(FolderTree(), (std::vector<std::string>{"A.tXt", "b.txt", "c.txt", "sub/", "sub/X.txt"}));

  // A change by anyone else shows in the folder's time and is seen.
  WriteText("D.tXt", "x");
  struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ".", past, 0), 0);
  EXPECT_EQ(HostPath("D.TXT"), "D.tXt");
}

TEST(HostPath, DriveLetters) {
  TempDir dir;
  WriteText("file.c", "x");
  EXPECT_EQ(HostPath("C:FILE.C"), "file.c");
  EXPECT_EQ(HostPath("d:FILE.C"), "file.c");
  EXPECT_EQ(HostPath("C:"), ".");
  EXPECT_EQ(HostPath("\\"), "/");
  EXPECT_EQ(HostPath("Z:\\"), "/");
  // An absolute name starts at the root on every drive.
  std::string here = dir.path();
  std::string dosHere;
  for (char c : here) dosHere += c == '/' ? '\\' : c;
  EXPECT_EQ(HostPath("Q:" + dosHere + "\\FILE.C"), here + "/file.c");
  EXPECT_EQ(HostPath(dosHere + "\\FILE.C"), here + "/file.c");
}

}  // namespace
