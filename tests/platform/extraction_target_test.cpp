#include "platform/extraction_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> made;
void NoteMade(const std::string& dosName) { made.push_back(dosName); }

// Every case with the kernel's beneath-only open and with the walk of one
// component at a time that stands in for it where the kernel lacks it.
class MemberFolder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UsePerComponentWalk(GetParam()); }
  void TearDown() override { UsePerComponentWalk(false); }
  TempDir dir_;
};

// What the host makes of a stored path, not what the DOS rules say of it.
TEST_P(MemberFolder, EveryComponentMustBeAPlainFolderOfTheOneAbove) {
  fs::create_directories("out/sub/deep");
  WriteText("out/file", "a file");
  ASSERT_EQ(::symlink("..", "out/up"), 0);
  ASSERT_EQ(::symlink("nowhere", "out/sub/dangling"), 0);
  ASSERT_EQ(::symlink("deep", "out/sub/inner"), 0);  // a link that stays inside is a link all the same
  struct Case {
    const char* base;
    const char* relDir;
    FolderCheck check;
  };
  const Case cases[] = {
      {"", "", FolderCheck::Ready},
      {"OUT\\", "SUB\\DEEP\\", FolderCheck::Ready},
      {"", "OUT\\\\SUB\\", FolderCheck::Ready},  // an empty component adds nothing
      {"OUT\\", "NEW\\", FolderCheck::Missing},
      {"NEW\\", "SUB\\", FolderCheck::Missing},
      {"OUT\\", "UP\\", FolderCheck::Unsafe},  // found case-insensitively, and a link
      {"OUT\\", "SUB\\DANGLING\\", FolderCheck::Unsafe},
      {"OUT\\", "SUB\\INNER\\", FolderCheck::Unsafe},
      {"OUT\\", "FILE\\", FolderCheck::NotAFolder},
      {"", "OUT\\..\\", FolderCheck::Unsafe},
      {"", ".\\OUT\\", FolderCheck::Unsafe},
      {"", "A/B\\", FolderCheck::Unsafe},
      {"", "A:\\", FolderCheck::Unsafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relDir);
    SetExtractionFolder(c.base);
    EXPECT_EQ(EnterMemberFolder(c.relDir, nullptr), c.check);
  }
  EXPECT_FALSE(fs::exists("new")) << "nothing is made without being asked";
}

TEST_P(MemberFolder, MissingFoldersAreMadeParentsFirstAndEnteredByHandle) {
  made.clear();
  SetExtractionFolder("OUT\\");
  ASSERT_EQ(EnterMemberFolder("SUB\\NEW\\", NoteMade), FolderCheck::Ready);
  EXPECT_EQ(made, (std::vector<std::string>{"OUT", "OUT\\SUB", "OUT\\SUB\\NEW"}));
  Handle h = CreateTargetFile("A.TXT");
  ASSERT_NE(h, kNoHandle);
  ASSERT_EQ(WriteFile(h, "member", 6), 6);
  EXPECT_TRUE(CommitTargetFile(h));
  EXPECT_EQ(ReadText("out/sub/new/a.txt"), "member");

  // The folder entered stays the one written to, whatever its name becomes:
  // a link put where it was leads nowhere.
  fs::create_directory("elsewhere");
  ASSERT_EQ(EnterMemberFolder("SUB\\NEW\\", NoteMade), FolderCheck::Ready);
  fs::rename("out/sub/new", "out/sub/moved");
  ASSERT_EQ(::symlink("../../elsewhere", "out/sub/new"), 0);
  h = CreateTargetFile("B.TXT");
  ASSERT_NE(h, kNoHandle);
  EXPECT_TRUE(CommitTargetFile(h));
  EXPECT_TRUE(fs::exists("out/sub/moved/b.txt"));
  EXPECT_TRUE(fs::is_empty("elsewhere"));
  // Entered afresh, the link is refused.
  SetExtractionFolder("OUT\\");
  EXPECT_EQ(EnterMemberFolder("SUB\\NEW\\", NoteMade), FolderCheck::Unsafe);
  EXPECT_TRUE(fs::is_empty("elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Walks, MemberFolder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& walk) {
                           return walk.param ? std::string("PerComponent") : std::string("Beneath");
                         });

// Only a letter before ":" is a drive; "OUT:" names a folder of that name.
TEST(ExtractionFolder, OnlyALetterAndAColonIsADrive) {
  TempDir dir;
  made.clear();
  fs::create_directory("sub");
  SetExtractionFolder("OUT:");
  ASSERT_EQ(EnterMemberFolder("SUB\\", NoteMade), FolderCheck::Ready);
  EXPECT_EQ(made, (std::vector<std::string>{"OUT:", "OUT:SUB"}));
  EXPECT_TRUE(fs::is_directory("out:/sub"));
  made.clear();
  SetExtractionFolder("C:");
  ASSERT_EQ(EnterMemberFolder("SUB\\", NoteMade), FolderCheck::Ready);
  EXPECT_TRUE(made.empty());
}

TEST(TargetFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempDir dir;
  WriteText("old.txt", "old");
  SetExtractionFolder("");
  ASSERT_EQ(EnterMemberFolder("", nullptr), FolderCheck::Ready);
  EXPECT_TRUE(EntryExists("OLD.TXT"));
  EXPECT_FALSE(EntryExists("NEW.TXT"));
  Handle h = CreateTargetFile("OLD.TXT");
  ASSERT_NE(h, kNoHandle);
  ASSERT_EQ(WriteFile(h, "new", 3), 3);
  EXPECT_EQ(ReadText("old.txt"), "old");
  ASSERT_EQ(FolderTree().size(), 2u);
  const std::string temporary = FolderTree()[0] == "old.txt" ? FolderTree()[1] : FolderTree()[0];
  EXPECT_EQ(DosUpperCase(temporary).rfind("~VARK~", 0), 0u) << temporary;
  EXPECT_TRUE(CommitTargetFile(h));
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadText("old.txt"), "new");

  // Abandoned, it leaves nothing and the old file as it was.
  h = CreateTargetFile("OLD.TXT");
  ASSERT_NE(h, kNoHandle);
  ASSERT_EQ(WriteFile(h, "half", 4), 4);
  CloseFile(h);
  AbandonTargetFile();
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadText("old.txt"), "new");
}

// The bytes of a private file never stand in a file others may read: the
// temporary file has its final mode before anything is written to it. A
// replaced file keeps its permission bits only: setuid, setgid and sticky
// would give the archive's bytes another's rights.
TEST(TargetFile, HasThePermissionBitsOfWhatItReplacesOrOfANewFileBeforeItsFirstByte) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  struct Case {
    const char* name;
    mode_t before;  // 0: no such file
    mode_t mode;
  };
  const Case cases[] = {
      {"SECRET.TXT", 0600, 0600}, {"NEW.TXT", 0, 0644},   {"TOOL", 04755, 0755},
      {"GTOOL", 06775, 0775},     {"STICKY", 01644, 0644},
  };
  SetExtractionFolder("");
  ASSERT_EQ(EnterMemberFolder("", nullptr), FolderCheck::Ready);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = DosLowerCase(c.name);
    if (c.before != 0) {
      WriteText(host, "old");
      ASSERT_EQ(::chmod(host.c_str(), c.before), 0);
    }
    Handle h = CreateTargetFile(c.name);
    ASSERT_NE(h, kNoHandle);
    struct stat info {};
    ASSERT_EQ(::fstat(h, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    ASSERT_EQ(WriteFile(h, "new", 3), 3);
    EXPECT_TRUE(CommitTargetFile(h));
    ASSERT_EQ(::stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
  ::umask(mask);
}

// Another user renames the temporary file away and puts a link in its
// place: the link is neither written through nor given the member's name.
TEST(TargetFile, ATemporaryNameTakenOverIsNotPlaced) {
  TempDir dir;
  WriteText("secret", "secret");
  ASSERT_EQ(::chmod("secret", 0600), 0);
  fs::create_directory("work");
  SetExtractionFolder("WORK\\");
  ASSERT_EQ(EnterMemberFolder("", nullptr), FolderCheck::Ready);
  Handle h = CreateTargetFile("A.TXT");
  ASSERT_NE(h, kNoHandle);
  std::string temporary;
  for (const auto& e : fs::directory_iterator("work")) temporary = e.path().string();
  fs::rename(temporary, "work/stolen");
  ASSERT_EQ(::symlink("../secret", temporary.c_str()), 0);
  ASSERT_EQ(WriteFile(h, "member", 6), 6);
  SetFileAttributes(h, 0);
  EXPECT_FALSE(CommitTargetFile(h));
  EXPECT_FALSE(fs::exists(fs::symlink_status("work/a.txt")));
  EXPECT_EQ(ReadText("secret"), "secret");
  struct stat info {};
  ASSERT_EQ(::stat("secret", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  AbandonTargetFile();  // nothing of ours is pending: the link stays where its owner put it
  EXPECT_TRUE(fs::is_symlink(temporary));
}

// The I/O-error exit ends the program where it stands; a member half written
// must not stay behind under any name.
TEST(TargetFileDeathTest, IoErrorExitRemovesTheTemporaryFile) {
  TempDir dir;
  WriteText("old.txt", "old");
  auto halfWritten = [] {
    SetExtractionFolder("");
    if (EnterMemberFolder("", nullptr) != FolderCheck::Ready) std::_Exit(1);
    Handle h = CreateTargetFile("OLD.TXT");
    if (h == kNoHandle || WriteFile(h, "half", 4) != 4) std::_Exit(1);
    errno = ENOSPC;
    IoErrorExit("write", "standard output");
  };
  EXPECT_EXIT(halfWritten(), testing::ExitedWithCode(kIoErrorExit), "vark: I/O error: ");
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadText("old.txt"), "old");
}

}  // namespace
