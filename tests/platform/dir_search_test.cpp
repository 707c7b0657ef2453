/*
 * Runs directory searches with DOS patterns over real entries and checks which names come back, in
 * what order, with which attributes and sizes, and what reason is given for entries left out.
 * Tests build files, folders, links and FIFOs with host calls, then search through one helper that
 * drives First and Next, while an optional listener records what could not be shown. Paths are
 * relative to the current directory, so a test constructs its TempDir before it makes anything.
 * Two further groups check whole-name matching on plain strings and the recursive walk below a
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "support/temp_dir.h"

namespace {

// What a search could not show, one line each: "name: reason", and "*"
// after it when the search's pattern does not match the whole name.
struct Unshown final : UnshownEntries {
  // Filled in the order the search reports, so comparing the whole string checks that order too.
  std::string lines;
  std::vector<UnshownEntry> met;
  void Met(const UnshownEntry& entry) override {
    lines += entry.shownName + ": " + entry.reason + (entry.matchesPattern ? "" : " *") + "\n";
    met.push_back(entry);
  }
};

// An empty result means First returned false at once; a missing folder and a pattern without a
// match look alike here. The listener goes in with First only, and Next continues the same search.
std::vector<std::string> Search(const std::string& pattern, uint8_t filter, Unshown* unshown = nullptr) {
  std::vector<std::string> names;
  DirSearch search;
  DirEntry entry;
  for (bool more = search.First(pattern, filter, entry, unshown); more; more = search.Next(entry))
    names.push_back(entry.name);
  return names;
}

using Names = std::vector<std::string>;

TEST(DirSearch, MatchesByDosRules) {
  TempDir dir;
  for (const char* name : {"a.c", "B.CPP", "c", "abc.c", "readme.doc"}) WriteText(name, "x");
  EXPECT_EQ(Search("*.C", kSearchFiles), (Names{"A.C", "ABC.C"}));
  // An empty extension in the pattern matches only names without one: c is found, a.c is not.
  EXPECT_EQ(Search("*.", kSearchFiles), (Names{"C"}));
  EXPECT_EQ(Search("A*.C", kSearchFiles), (Names{"A.C", "ABC.C"}));
  // What follows a star within its field is ignored, so this works like *.* and finds even A.C,
  // which has neither a T nor an N.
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
  // With no backslash after the colon the path is relative to the current directory, so this
  // reaches the same folder as SUB.
  EXPECT_EQ(Search("C:SUB\\*.TXT", kSearchFiles), (Names{"Z.TXT"}));
  EXPECT_EQ(Search("NOWHERE\\*.*", kSearchAll), Names{});

  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("SUB\\Z.TXT", kSearchEverything, entry));
  EXPECT_EQ(entry.attributes, kAttrArchive);
  EXPECT_EQ(entry.size, 5u);
  // First may be called again on the same object: this starts a new search although the one before
  // was never run to its end.
  ASSERT_TRUE(search.First("SUB", kSearchEverything, entry));
  EXPECT_EQ(entry.name, "SUB");
  EXPECT_EQ(entry.attributes, kAttrDirectory);
  // Mode 0444 has no write bit, which shows as read-only on top of archive; a search for files
  // still finds it.
  ASSERT_EQ(::chmod("top.txt", 0444), 0);
  ASSERT_TRUE(search.First("TOP.TXT", kSearchFiles, entry));
  EXPECT_EQ(entry.attributes, kAttrArchive | kAttrReadOnly);
}

TEST(DirSearch, SortsByDosName) {
  TempDir dir;
  for (const char* name : {"zz", "B_1", "a", "B", "b.a", "_X"}) WriteText(name, "x");
  // The order is that of the upper-case names' bytes: a dot (0x2E) comes before an underscore
  // (0x5F), so B.A precedes B_1, and the underscore comes after Z (0x5A), so _X is last. Sorting
  // the lower-case forms would put _x first.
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

  // Reports come in order of upper-case name too: by host bytes the capital S of Some Long
  // Name.txt would sort before a.b.c, yet it is expected last.
  Unshown all;
  EXPECT_EQ(Search("*.*", kSearchAll, &all), (Names{".", "..", "FILELINK", "REALDIR", "TARGET.TXT"}));
  // Things that are neither files nor directories are never shown, but told.
  EXPECT_EQ(all.lines,
            ".profile: not a DOS 8.3 name\n"
            "a.b.c: not a DOS 8.3 name\n"
            "dangling: dangling link\n"
            "dirlink: link to a directory\n"
            "fifo: FIFO\n"
            "Some Long Name.txt: not a DOS 8.3 name\n");
  // Entries in met stand in the same order as in lines, so index 3 is dirlink and 4 is fifo. The
  // size is asserted first because indexing past the end would be undefined.
  ASSERT_EQ(all.met.size(), 6u);
  EXPECT_EQ(all.met[3].upperName, "DIRLINK");
  EXPECT_TRUE(all.met[3].folder);
  EXPECT_FALSE(all.met[3].enterable);  // a link is never entered
  EXPECT_FALSE(all.met[4].folder);
  // A search for files only does not count a link to a directory as one.
  Unshown files;
  Search("*.*", kSearchFiles, &files);
  EXPECT_EQ(files.lines.find("dirlink"), std::string::npos) << files.lines;
  // The FIFO is no folder, so a search for files still reports it.
  EXPECT_NE(files.lines.find("fifo: FIFO\n"), std::string::npos) << files.lines;
  // A search with a name pattern tells whether it matches the whole name.
  WriteText("data.txt.gz", "x");
  // Cut to 8 and 3 characters, data.txt.gz would match DATA.TXT; whole, it does not. It is
  // therefore reported with matchesPattern false, which adds the star.
  Unshown named;
  Search("DATA.TXT", kSearchFiles, &named);
  EXPECT_EQ(named.lines, "data.txt.gz: not a DOS 8.3 name *\n");

  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("FILELINK", kSearchFiles, entry));
  EXPECT_EQ(entry.size, 5u);  // the link shows its target
  EXPECT_EQ(entry.attributes, kAttrArchive);
}

TEST(DirSearch, NameCollisionShowsTheEntryTheNameOpens) {
  TempDir dir;
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  WriteText("sub/read.me", "lower");
  WriteText("sub/Read.me", "mixed");
  Unshown unshown;
  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("SUB\\*.*", kSearchFiles, entry, &unshown));
  EXPECT_EQ(entry.name, "READ.ME");
  // Both files hold five bytes, so the size cannot tell them apart; the report below does. Read.me
  // wins because R (0x52) comes before r (0x72) in byte order.
  EXPECT_EQ(entry.size, 5u);
  EXPECT_FALSE(search.Next(entry));
  EXPECT_EQ(unshown.lines, "sub/read.me: same DOS name as Read.me\n");
  EXPECT_EQ(unshown.met.at(0).hostPath, "sub/read.me");

  // The exact upper-case name is preferred over byte order.
  WriteText("sub/READ.ME", "exact!");
  ASSERT_TRUE(search.First("SUB\\READ.ME", kSearchFiles, entry));
  // Six bytes against five in the other two files identify the one found.
  EXPECT_EQ(entry.size, 6u);
  EXPECT_FALSE(search.Next(entry));
}

TEST(DirSearch, FileOfFourGibibytesIsNotShown) {
  TempDir dir;
  WriteText("big.bin", "");
  // This is 2^32 bytes, one more than 32 bits can hold. Extending with truncate writes no data,
  // and a file system that refuses the size skips the test.
  if (::truncate("big.bin", 0x100000000ll) != 0) GTEST_SKIP() << "no sparse files here";
  WriteText("small.bin", "x");
  Unshown unshown;
  EXPECT_EQ(Search("*.BIN", kSearchFiles, &unshown), (Names{"SMALL.BIN"}));
  EXPECT_EQ(unshown.lines, "big.bin: 4 GiB or larger\n");
}

TEST(DirSearch, UnreadableDirectoryYieldsNothing) {
  TempDir dir;
  WriteText("plain", "x");
  // PLAIN is a regular file and cannot be listed as a directory, so the search ends empty instead
  // of failing.
  EXPECT_EQ(Search("PLAIN\\*.*", kSearchAll), Names{});
}

// A name that is no 8.3 name is matched whole: the DOS rules would cut its
// fields to 8 and 3 characters and so match names no mask meant.
TEST(DosNameMatchesWhole, NothingIsCutAway) {
  struct Case {
    const char* name;
    const char* pattern;
    bool cut;    // DosNameMatches
    bool whole;  // DosNameMatchesWhole
  };
  // The cut form takes everything after the first dot as the extension and keeps three characters:
  // BIG.DAT.GZ gives DAT and matches BIG.DAT, while X.C.ORIG gives C.O and does not match *.C. In
  // the whole form a star runs on across later dots, so BIG.DAT* covers .GZ as well.
  const Case cases[] = {
      {"BIG.DAT.GZ", "BIG.DAT", true, false},
      {"BIG.DAT.GZ", "BIG.DAT*", true, true},
      {"BIG.DAT.GZ", "*.*", true, true},
      {"LONGFILENAME.C", "LONGFILENAME.C", true, true},
      {"LONGFILENAME.C", "LONGFILE.C", true, false},
      {"README_LONG.TXT", "*T*.*N", true, true},
      {"X.C.ORIG", "*.C", false, false},
      {"A.C", "*.C", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.pattern);
    EXPECT_EQ(DosNameMatches(c.name, c.pattern), c.cut);
    EXPECT_EQ(DosNameMatchesWhole(c.name, c.pattern), c.whole);
  }
}

TEST(ForEachHostFileBelow, EveryFileAtAnyDepthButNotThroughLinks) {
  TempDir dir;
  ASSERT_EQ(::mkdir("top", 0777), 0);
  ASSERT_EQ(::mkdir("top/Deep Folder", 0777), 0);
  ASSERT_EQ(::mkdir("elsewhere", 0777), 0);
  WriteText("top/a.h", "x");
  WriteText("top/Deep Folder/b.h", "x");
  WriteText("elsewhere/c.h", "x");
  ASSERT_EQ(::symlink("../elsewhere", "top/link"), 0);
  ASSERT_EQ(::symlink("a.h", "top/alias.h"), 0);
  ASSERT_EQ(::mkfifo("top/pipe", 0666), 0);
  Names found;
  ForEachHostFileBelow("top", [&](const std::string& below, size_t folderLength) {
    found.push_back(below + " " + std::to_string(folderLength));
  });
  // Sorted so that the test does not depend on the order of the walk.
  std::sort(found.begin(), found.end());
  // A link to a file counts as a file, while the linked folder and the FIFO are left out. Names
  // need not be 8.3: Deep Folder is entered all the same.
  EXPECT_EQ(found, (Names{"A.H 0", "ALIAS.H 0", "DEEP FOLDER\\B.H 12"}));
  found.clear();
  ForEachHostFileBelow("top/link", [&](const std::string& below, size_t) { found.push_back(below); });
  EXPECT_EQ(found, Names{});  // the folder itself is not followed either
}

}  // namespace
