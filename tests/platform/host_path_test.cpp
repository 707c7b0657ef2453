#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_services.h"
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
