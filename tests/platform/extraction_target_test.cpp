#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos_names.h"
#include "platform/extraction_target.h"
#include "platform/file_services.h"
#include "platform/io_error.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What the host makes of a name, not what the DOS rules say of it.
TEST(TargetBelow, EveryComponentMustBeAPlainEntryOfItsFolder) {
  TempDir dir;
  fs::create_directories("out/sub");
  ASSERT_EQ(::symlink("..", "out/up"), 0);
  ASSERT_EQ(::symlink("nowhere", "out/sub/dangling"), 0);
  struct Case {
    const char* base;
    const char* relative;
    bool below;
  };
  const Case cases[] = {
      {"", "A.TXT", true},
      {"OUT\\", "SUB\\NEW\\A.TXT", true},
      {"OUT\\", "NEW\\", true},
      {"", "OUT\\\\SUB\\A.TXT", true},  // an empty component adds nothing
      {"OUT\\", "SUB\\DANGLING", true},  // a link as the target itself is replaced
      {"OUT\\", "UP", true},
      {"OUT\\", "UP\\A.TXT", false},  // found case-insensitively, and a link
      {"OUT\\", "SUB\\DANGLING\\A.TXT", false},
      {"", "..\\A.TXT", false},
      {"OUT\\", "SUB\\..\\..\\A.TXT", false},
      {"", ".\\A.TXT", false},
      {"", "SUB\\.", false},
      {"", "C:\\TMP\\A.TXT", false},
      {"", "A\\C:A.TXT", false},
      {"", "A/../../A.TXT", false},
      {"", "", false},
      {"OUT\\", "\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    EXPECT_EQ(TargetBelow(c.base, c.relative), c.below);
  }
}

TEST(TargetFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempDir dir;
  WriteText("old.txt", "old");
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
// temporary file has its final mode before anything is written to it.
TEST(TargetFile, HasTheModeOfWhatItReplacesOrOfANewFileBeforeItsFirstByte) {
  TempDir dir;
  WriteText("secret.txt", "old");
  ASSERT_EQ(::chmod("secret.txt", 0600), 0);
  const mode_t mask = ::umask(022);
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c : {Case{"SECRET.TXT", 0600}, Case{"NEW.TXT", 0644}}) {
    SCOPED_TRACE(c.name);
    Handle h = CreateTargetFile(c.name);
    ASSERT_NE(h, kNoHandle);
    struct stat info {};
    ASSERT_EQ(::fstat(h, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    ASSERT_EQ(WriteFile(h, "new", 3), 3);
    EXPECT_TRUE(CommitTargetFile(h));
  }
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat("secret.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The I/O-error exit ends the program where it stands; a member half written
// must not stay behind under any name.
TEST(TargetFileDeathTest, IoErrorExitRemovesTheTemporaryFile) {
  TempDir dir;
  WriteText("old.txt", "old");
  auto halfWritten = [] {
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
