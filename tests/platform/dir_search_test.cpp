#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Search(const std::string& pattern, uint8_t filter, bool warn = false) {
  std::vector<std::string> names;
  DirSearch search;
  DirEntry entry;
  for (bool more = search.First(pattern, filter, entry, warn ? Unshown::Warn : Unshown::Quiet); more; more = search.Next(entry))
    names.push_back(entry.name);
  return names;
}

using Names = std::vector<std::string>;

TEST(DirSearch, MatchesByDosRules) {
  TempDir dir;
  for (const char* name : {"a.c", "B.CPP", "c", "abc.c", "readme.doc"}) WriteText(name, "x");
  EXPECT_EQ(Search("*.C", kSearchFiles), (Names{"A.C", "ABC.C"}));
  EXPECT_EQ(Search("*.", kSearchFiles), (Names{"C"}));
  EXPECT_EQ(Search("A*.C", kSearchFiles), (Names{"A.C", "ABC.C"}));
  EXPECT_EQ(Search("*T*.*N", kSearchFiles), (Names{"A.C", "ABC.C", "B.CPP", "C", "README.DOC"}));
  // An exact name finds that one entry, whatever its case on the host.
  EXPECT_EQ(Search("README.DOC", kSearchFiles), (Names{"README.DOC"}));
  EXPECT_EQ(Search("NOSUCH.DOC", kSearchFiles), Names{});
}

TEST(DirSearch, AttributeFilterAndDirectoryPart) {
  TempDir dir;
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  ASSERT_EQ(::mkdir("Sub/inner", 0777), 0);
  WriteText("Sub/z.txt", "hello");
  WriteText("top.txt", "x");
  EXPECT_EQ(Search("*.*", kSearchFiles), (Names{"TOP.TXT"}));
  EXPECT_EQ(Search("*.*", kSearchAll), (Names{".", "..", "SUB", "TOP.TXT"}));
  EXPECT_EQ(Search("SUB\\*.*", kSearchAll), (Names{".", "..", "INNER", "Z.TXT"}));
  EXPECT_EQ(Search("C:SUB\\*.TXT", kSearchFiles), (Names{"Z.TXT"}));
  EXPECT_EQ(Search("NOWHERE\\*.*", kSearchAll), Names{});

  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("SUB\\Z.TXT", kSearchEverything, entry));
  EXPECT_EQ(entry.attributes, kAttrArchive);
  EXPECT_EQ(entry.size, 5u);
  ASSERT_TRUE(search.First("SUB", kSearchEverything, entry));
  EXPECT_EQ(entry.name, "SUB");
  EXPECT_EQ(entry.attributes, kAttrDirectory);
  ASSERT_EQ(::chmod("top.txt", 0444), 0);
  ASSERT_TRUE(search.First("TOP.TXT", kSearchFiles, entry));
  EXPECT_EQ(entry.attributes, kAttrArchive | kAttrReadOnly);
}

TEST(DirSearch, SortsByDosName) {
  TempDir dir;
  for (const char* name : {"zz", "B_1", "a", "B", "b.a", "_X"}) WriteText(name, "x");
  EXPECT_EQ(Search("*.*", kSearchFiles), (Names{"A", "B", "B.A", "B_1", "ZZ", "_X"}));
}

TEST(DirSearch, ShowsOnlyFilesAndDirectoriesWithDosNames) {
  TempDir dir;
  WriteText("target.txt", "12345");
  ASSERT_EQ(::mkdir("realdir", 0777), 0);
  ASSERT_EQ(::symlink("target.txt", "filelink"), 0);
  ASSERT_EQ(::symlink("realdir", "dirlink"), 0);
  ASSERT_EQ(::symlink("missing", "dangling"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  WriteText("Some Long Name.txt", "x");
  WriteText(".profile", "x");
  WriteText("a.b.c", "x");

  testing::internal::CaptureStderr();
  Names all = Search("*.*", kSearchAll, true);
  std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(all, (Names{".", "..", "FILELINK", "REALDIR", "TARGET.TXT"}));
  EXPECT_NE(warnings.find("vark: warning: skipped Some Long Name.txt: not a DOS 8.3 name\n"), std::string::npos);
  EXPECT_NE(warnings.find("skipped .profile: not a DOS 8.3 name\n"), std::string::npos);
  EXPECT_NE(warnings.find("skipped a.b.c: not a DOS 8.3 name\n"), std::string::npos);
  // Things that are neither files nor directories are never shown, but named.
  EXPECT_NE(warnings.find("skipped dirlink: link to a directory\n"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("skipped dangling: dangling link\n"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("skipped fifo: FIFO\n"), std::string::npos) << warnings;
  // A search for files only does not count a link to a directory as one.
  testing::internal::CaptureStderr();
  Search("*.*", kSearchFiles, true);
  warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings.find("dirlink"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("skipped fifo: FIFO\n"), std::string::npos) << warnings;

  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("FILELINK", kSearchFiles, entry));
  EXPECT_EQ(entry.size, 5u);  // the link shows its target
  EXPECT_EQ(entry.attributes, kAttrArchive);

  // Without warnUnshown the search stays quiet.
  testing::internal::CaptureStderr();
  Search("*.*", kSearchAll);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DirSearch, NameCollisionShowsTheEntryTheNameOpens) {
  TempDir dir;
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  WriteText("sub/read.me", "lower");
  WriteText("sub/Read.me", "mixed");
  testing::internal::CaptureStderr();
  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("SUB\\*.*", kSearchFiles, entry, Unshown::Warn));
  EXPECT_EQ(entry.name, "READ.ME");
  EXPECT_EQ(entry.size, 5u);
  EXPECT_FALSE(search.Next(entry));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vark: warning: skipped sub/read.me: same DOS name as Read.me\n");

  // The exact upper-case name is preferred over byte order.
  WriteText("sub/READ.ME", "exact!");
  ASSERT_TRUE(search.First("SUB\\READ.ME", kSearchFiles, entry));
  EXPECT_EQ(entry.size, 6u);
  EXPECT_FALSE(search.Next(entry));
}

TEST(DirSearch, FileOfFourGibibytesIsNotShown) {
  TempDir dir;
  WriteText("big.bin", "");
  if (::truncate("big.bin", 0x100000000ll) != 0) GTEST_SKIP() << "no sparse files here";
  WriteText("small.bin", "x");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Search("*.BIN", kSearchFiles, true), (Names{"SMALL.BIN"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vark: warning: skipped big.bin: 4 GiB or larger\n");
}

TEST(DirSearch, UnreadableDirectoryYieldsNothing) {
  TempDir dir;
  WriteText("plain", "x");
  EXPECT_EQ(Search("PLAIN\\*.*", kSearchAll), Names{});
}

}  // namespace
