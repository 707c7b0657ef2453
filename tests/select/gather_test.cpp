#include "select/gather.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "select/file_list.h"
#include "select/gather_fixture.h"
#include "select/mask.h"
#include "select/options.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

namespace {

// A small tree: files at the top, SRC with a subdirectory, and the two
// names a walk must never pack.
class GatherTest : public GatherFixture {
 protected:
  void SetUp() override {
    options_.command = CommandKind::Add;
    options_.noPaths = true;
    options_.archiveName = "ARC.ZQ";
    for (const char* dir : {"SRC", "SRC/UTIL", "EMPTY"}) std::filesystem::create_directory(dir);
    for (const char* file : {"A.C", "A.H", "B.TXT", "X.BAK", "ARC.ZQ", "~VARK~.~1~", "README", "lower.c", "SRC/A.C",
                             "SRC/Z.C", "SRC/X.BAK", "SRC/ARC.ZQ", "SRC/UTIL/A.C", "SRC/UTIL/B.H",
                             "SRC/UTIL/~VARK~.~1~"})
      WriteText(file, file);
  }

  std::vector<std::string> Gathered() const {
    std::vector<std::string> names;
    for (const FileEntry& entry : files_.entries) names.push_back(entry.name);
    return names;
  }

};

using Names = std::vector<std::string>;

// The format's reader takes sizes as signed 32-bit numbers: 2 GiB - 1 is the
// largest file a member can hold. Sparse files keep this cheap.
TEST_F(GatherTest, FilesTheFormatCannotHoldAreLeftOut) {
  std::filesystem::resize_file("A.C", 0x7FFFFFFF);
  std::filesystem::resize_file("A.H", 0x80000000);
  std::filesystem::resize_file("B.TXT", 0xFFFFFFFF);
  Gather({"A.*", "B.TXT"}, {"B.TXT"});
  EXPECT_EQ(Gathered(), (Names{"A.C"}));
  EXPECT_EQ(Entry("A.C").size, 0x7FFFFFFFu);
  // The excluded one is not left out.
  EXPECT_EQ(counts_.skipped, 1u);
  EXPECT_EQ(events_.skipped, std::vector<std::string>{"A.H: 2 GiB or larger"});
}

TEST_F(GatherTest, FlatWalkLetsTheSearchMatchAndSkipsTheArchive) {
  Gather({"*.c"});
  EXPECT_EQ(Gathered(), (Names{"A.C", "LOWER.C"}));
  const FileEntry& a = Entry("A.C");
  EXPECT_EQ(a.dirLength, 0);
  EXPECT_EQ(a.state, kStateToAdd);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.attributes & kAttrDirectory, 0);
  EXPECT_NE(a.dosDateTime, 0u);

  files_ = FileList{};
  options_.includeMasks.clear();
  Gather({"*T*.*N"});  // DOS rules: the first "*" covers the whole name field
  EXPECT_EQ(Gathered(), (Names{"A.C", "A.H", "B.TXT", "LOWER.C", "README", "X.BAK"}));
}

TEST_F(GatherTest, FlatWalkInASubdirectoryKeepsTheDirectoryPart) {
  Gather({"SRC\\*.C"});
  EXPECT_EQ(Gathered(), (Names{"SRC\\A.C", "SRC\\Z.C"}));
  EXPECT_EQ(Entry("SRC\\Z.C").dirLength, 4);
}

TEST_F(GatherTest, FlatWalkWithDirectoriesAddsThemAfterTheFiles) {
  options_.storeDirectories = true;
  Gather({"*.H"});
  EXPECT_EQ(Gathered(), (Names{"A.H", "EMPTY", "SRC"}));
  EXPECT_EQ(Entry("SRC").attributes & kAttrDirectory, kAttrDirectory);
}

TEST_F(GatherTest, RecursiveWalkOrderAndDirectoryLengths) {
  options_.recurse = true;
  options_.noPaths = false;
  options_.storeDirectories = true;
  Gather({"SRC\\*.C"});
  EXPECT_EQ(Gathered(), (Names{"SRC\\A.C", "SRC\\UTIL", "SRC\\UTIL\\A.C", "SRC\\Z.C"}));
  EXPECT_EQ(Entry("SRC\\UTIL").dirLength, 4);
  EXPECT_EQ(Entry("SRC\\UTIL\\A.C").dirLength, 9);

  // Without d no directory entries; the archive's bare name and the
  // temporary archive are skipped in every directory.
  files_ = FileList{};
  options_.includeMasks.clear();
  options_.storeDirectories = false;
  Gather({"*.*"});
  EXPECT_EQ(Gathered(), (Names{"A.C", "A.H", "B.TXT", "LOWER.C", "README", "SRC\\A.C", "SRC\\UTIL\\A.C",
                            "SRC\\UTIL\\B.H", "SRC\\X.BAK", "SRC\\Z.C", "X.BAK"}));
}

TEST_F(GatherTest, RecursiveWalkMatchesByTheProgramsOwnRules) {
  options_.recurse = true;
  Gather({"*T*.*N", "*.", "*.H"});
  // "*T*.*N": no name here ends in N; "*.": only README, in no subdirectory.
  EXPECT_EQ(Gathered(), (Names{"README", "A.H", "SRC\\UTIL\\B.H"}));
}

TEST_F(GatherTest, AFileFoundByTwoMasksIsGatheredOnceAtTheFirstPlace) {
  Gather({"*.C", "A.*", "*.C"});
  EXPECT_EQ(Gathered(), (Names{"A.C", "LOWER.C", "A.H"}));
}

TEST_F(GatherTest, ExclusionsSeeTheDirectoryPart) {
  options_.recurse = true;
  Gather({"*.*"}, {"*.BAK", "SRC\\UTIL\\*.*"});
  EXPECT_EQ(Gathered(), (Names{"A.C", "A.H", "B.TXT", "LOWER.C", "README", "SRC\\A.C", "SRC\\Z.C"}));
}

// The archive is known by what it is, not by how it is written: never a
// member of itself, and refused aloud when a mask names it.
TEST_F(GatherTest, ArchiveWrittenWithAPathOrReachedByALinkIsNotGathered) {
  ASSERT_EQ(::symlink("ARC.ZQ", "LINK.ZQ"), 0);
  ASSERT_EQ(::link("ARC.ZQ", "HARD.ZQ"), 0);
  options_.archiveName = ".\\ARC.ZQ";
  Gather({"*.ZQ", "*.~1~"});
  EXPECT_TRUE(Gathered().empty());
  EXPECT_FALSE(files_.archiveRefused);
  options_.includeMasks.clear();
  Gather({"LINK.ZQ", "HARD.ZQ"});
  EXPECT_TRUE(Gathered().empty());
  EXPECT_TRUE(files_.archiveRefused);
  EXPECT_EQ(events_.refused, (std::vector<std::string>{"LINK.ZQ", "HARD.ZQ"}));
  // Another file of the archive's name is another file.
  options_.includeMasks.clear();
  options_.recurse = true;
  Gather({"*.ZQ"});
  EXPECT_EQ(Gathered(), (Names{"SRC\\ARC.ZQ"}));
}

TEST_F(GatherTest, ReadOnlyFilesAreTakenAndMissingDirectoriesYieldNothing) {
  ASSERT_EQ(::chmod("B.TXT", 0444), 0);
  Gather({"B.TXT", "NOSUCH\\*.*"});
  ASSERT_EQ(Gathered(), (Names{"B.TXT"}));
  EXPECT_EQ(Entry("B.TXT").attributes & kAttrReadOnly, kAttrReadOnly);
}

// Eight levels of eight-letter directories give a 72-character path, more
// than a member can store.
TEST_F(GatherTest, DirectoriesTooLongToStoreAreLeftOutOnlyWhenPathsAreKept) {
  std::string host, dos;
  for (int level = 0; level < 8; ++level) {
    host += "DEEPDEEP/";
    dos += "DEEPDEEP\\";
    std::filesystem::create_directory(host);
    WriteText(host + "F.C", "x");
  }
  options_.recurse = true;
  options_.noPaths = false;
  Gather({"DEEPDEEP\\F.C"});
  ASSERT_EQ(files_.entries.size(), 7u);  // paths of 9 to 63 characters
  // Subdirectories sort before F.C, so the deepest file comes first.
  EXPECT_EQ(files_.entries.front().name, dos.substr(0, 63) + "F.C");

  files_ = FileList{};
  options_.noPaths = true;  // /r /e: the path only opens the file
  counts_ = GatherFiles(host_, options_, use_, files_, events_);
  ASSERT_EQ(files_.entries.size(), 8u);
  EXPECT_EQ(files_.entries.front().name, dos + "F.C");
  EXPECT_EQ(files_.entries.front().dirLength, 72);
}

}  // namespace
