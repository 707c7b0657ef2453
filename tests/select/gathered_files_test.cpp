#include "select/gathered_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "select/file_list.h"
#include "select/gather.h"
#include "select/mask.h"
#include "select/options.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class GatheredFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Options = OptionSet{};
    Options.command = CommandKind::Add;
    Options.archiveName = "ARC.ZQ";
    Options.move = true;
    Files = FileListState{};
    fs::create_directories("src/sub");
    WriteText("src/a.txt", "a");
    WriteText("src/sub/b.txt", "b");
    fs::create_directory("other");
    WriteText("other/a.txt", "other a");
    WriteText("other/b.txt", "other b");
  }

  // Gathers the masks and takes every file as packed from what the walk saw.
  void Gather(std::initializer_list<const char*> masks) {
    for (const char* mask : masks) AddMask(mask, Options.includeMasks);
    GatherFiles();
    for (FileEntry& entry : Files.entries) entry.packed = entry.gathered.identity;
  }

  static FileEntry& Entry(const std::string& name) {
    for (FileEntry& entry : Files.entries)
      if (entry.name == name) return entry;
    ADD_FAILURE() << name << " not gathered";
    return Files.entries.front();
  }

  TempDir dir_;
};

TEST_F(GatheredFiles, AFileIsOpenedAndRemovedWhereTheWalkFoundIt) {
  Options.recurse = true;
  Gather({"SRC\\*.*"});
  Handle h = OpenGatheredFile(Entry("SRC\\SUB\\B.TXT"));
  ASSERT_NE(h, kNoHandle);
  char byte = 0;
  EXPECT_EQ(ReadFile(h, &byte, 1), 1);
  EXPECT_EQ(byte, 'b');
  CloseFile(h);
  EXPECT_EQ(RemoveStoredFile(Entry("SRC\\SUB\\B.TXT")), Removal::Removed);
  EXPECT_FALSE(fs::exists("src/sub/b.txt"));
}

// The folders of a recursive walk are entered again only while they are the
// folders walked: one swapped for a link to another leads nowhere, while the
// mask's own folder is held, so its files are those it held.
TEST_F(GatheredFiles, AFolderSwappedForALinkLeadsNowhere) {
  Options.recurse = true;
  Gather({"SRC\\*.*"});
  fs::rename("src/sub", "src/moved");
  ASSERT_EQ(::symlink("../other", "src/sub"), 0);
  EXPECT_EQ(RemoveStoredFile(Entry("SRC\\SUB\\B.TXT")), Removal::FolderMoved);
  EXPECT_EQ(OpenGatheredFile(Entry("SRC\\SUB\\B.TXT")), kNoHandle);
  EXPECT_TRUE(fs::exists("other/b.txt"));

  fs::rename("src", "held");
  ASSERT_EQ(::symlink("other", "src"), 0);
  EXPECT_EQ(RemoveStoredFile(Entry("SRC\\A.TXT")), Removal::Removed);
  EXPECT_FALSE(fs::exists("held/a.txt"));
  EXPECT_TRUE(fs::exists("other/a.txt"));
}

TEST_F(GatheredFiles, OnlyTheVeryFilePackedAndUnchangedIsRemoved) {
  Gather({"SRC\\A.TXT"});
  FileEntry& entry = Entry("SRC\\A.TXT");
  // Another file under the name.
  fs::rename("src/a.txt", "src/a.old");
  WriteText("src/a.txt", "a");
  EXPECT_EQ(RemoveStoredFile(entry), Removal::Changed);
  // The file itself, written to since.
  fs::remove("src/a.txt");
  fs::rename("src/a.old", "src/a.txt");
  WriteText("src/a.txt", "changed");
  EXPECT_EQ(RemoveStoredFile(entry), Removal::Changed);
  // A link to it.
  fs::rename("src/a.txt", "src/a.old");
  ASSERT_EQ(::symlink("a.old", "src/a.txt"), 0);
  EXPECT_EQ(RemoveStoredFile(entry), Removal::Link);
  EXPECT_TRUE(fs::exists("src/a.old"));
}

}  // namespace
