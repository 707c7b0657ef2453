#include "select/gathered_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "select/file_list.h"
#include "select/gather.h"
#include "select/gather_fixture.h"
#include "select/mask.h"
#include "select/options.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class GatheredFiles : public GatherFixture {
 protected:
  void SetUp() override {
    options_.command = CommandKind::Add;
    options_.archiveName = "ARC.ZQ";
    options_.move = true;
    fs::create_directories("src/sub");
    WriteText("src/a.txt", "a");
    WriteText("src/sub/b.txt", "b");
    fs::create_directory("other");
    WriteText("other/a.txt", "other a");
    WriteText("other/b.txt", "other b");
  }

  // Gathers the masks and takes every file as packed from what the walk saw.
  void GatherPacked(std::initializer_list<const char*> masks) {
    Gather(masks);
    for (FileEntry& entry : files_.entries) entry.packed = entry.gathered.identity;
  }
};

TEST_F(GatheredFiles, AFileIsOpenedAndRemovedWhereTheWalkFoundIt) {
  options_.recurse = true;
  GatherPacked({"SRC\\*.*"});
  Handle h = OpenGatheredFile(host_, files_, Entry("SRC\\SUB\\B.TXT"));
  ASSERT_NE(h, kNoHandle);
  char byte = 0;
  EXPECT_EQ(ReadFile(h, &byte, 1), 1);
  EXPECT_EQ(byte, 'b');
  CloseFile(h);
  EXPECT_EQ(RemoveStoredFile(host_, files_, Entry("SRC\\SUB\\B.TXT")), Removal::Removed);
  EXPECT_FALSE(fs::exists("src/sub/b.txt"));
}

// The folders of a recursive walk are entered again only while they are the
// folders walked: one swapped for a link to another leads nowhere, while the
// mask's own folder is held, so its files are those it held.
TEST_F(GatheredFiles, AFolderSwappedForALinkLeadsNowhere) {
  options_.recurse = true;
  GatherPacked({"SRC\\*.*"});
  fs::rename("src/sub", "src/moved");
  ASSERT_EQ(::symlink("../other", "src/sub"), 0);
  EXPECT_EQ(RemoveStoredFile(host_, files_, Entry("SRC\\SUB\\B.TXT")), Removal::FolderMoved);
  EXPECT_EQ(OpenGatheredFile(host_, files_, Entry("SRC\\SUB\\B.TXT")), kNoHandle);
  EXPECT_TRUE(fs::exists("other/b.txt"));

  fs::rename("src", "held");
  ASSERT_EQ(::symlink("other", "src"), 0);
  EXPECT_EQ(RemoveStoredFile(host_, files_, Entry("SRC\\A.TXT")), Removal::Removed);
  EXPECT_FALSE(fs::exists("held/a.txt"));
  EXPECT_TRUE(fs::exists("other/a.txt"));
}

TEST_F(GatheredFiles, OnlyTheVeryFilePackedAndUnchangedIsRemoved) {
  GatherPacked({"SRC\\A.TXT"});
  FileEntry& entry = Entry("SRC\\A.TXT");
  // Another file under the name.
  fs::rename("src/a.txt", "src/a.old");
  WriteText("src/a.txt", "a");
  EXPECT_EQ(RemoveStoredFile(host_, files_, entry), Removal::Changed);
  // The file itself, written to since.
  fs::remove("src/a.txt");
  fs::rename("src/a.old", "src/a.txt");
  WriteText("src/a.txt", "changed");
  EXPECT_EQ(RemoveStoredFile(host_, files_, entry), Removal::Changed);
  // A link to it.
  fs::rename("src/a.txt", "src/a.old");
  ASSERT_EQ(::symlink("a.old", "src/a.txt"), 0);
  EXPECT_EQ(RemoveStoredFile(host_, files_, entry), Removal::Link);
  EXPECT_TRUE(fs::exists("src/a.old"));
}

}  // namespace
