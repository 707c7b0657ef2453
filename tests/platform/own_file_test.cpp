#include "platform/own_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(OwnFile, FreshPrivateEightThreeNamesInTheFolderAsked) {
  TempDir dir;
  std::filesystem::create_directory("sub");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile(i % 2 ? "SUB\\" : "", file, name);
    ASSERT_NE(h, kNoHandle);
    CloseFile(h);
    const std::string bare = i % 2 ? name.substr(4) : name;
    EXPECT_EQ(bare.rfind("~VARK~", 0), 0u) << name;
    EXPECT_TRUE(IsDosName(bare)) << name;
    EXPECT_EQ(ModeOf(file.hostPath), 0600u) << file.hostPath;
    EXPECT_EQ(HostPath(name), file.hostPath);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  OwnFile none;
  std::string noName;
  EXPECT_EQ(CreateOwnFile("NOSUCH\\", none, noName), kNoHandle);
  EXPECT_FALSE(none.Exists());
}

TEST(OwnFile, PlacingReplacesOnlyWhenAskedAndTakesTheRightMode) {
  TempDir dir;
  WriteText("old.zq", "old");
  ASSERT_EQ(::chmod("old.zq", 0640), 0);
  for (Placement placement : {Placement::NewName, Placement::Replace}) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile("", file, name);
    ASSERT_NE(h, kNoHandle);
    ASSERT_EQ(WriteFile(h, "new", 3), 3);
    EXPECT_TRUE(SyncFile(h));
    CloseFile(h);
    const std::string kept = file.hostPath;
    if (placement == Placement::NewName) {
      EXPECT_EQ(PlaceOwnFile(file, "OLD.ZQ", placement), PlaceResult::NameTaken);
      EXPECT_EQ(ReadText("old.zq"), "old");
      EXPECT_EQ(file.hostPath, kept);  // still ours, to be removed
      RemoveOwnFile(file);
      EXPECT_FALSE(std::filesystem::exists(kept));
    } else {
      EXPECT_EQ(PlaceOwnFile(file, "OLD.ZQ", placement), PlaceResult::Done);
      EXPECT_EQ(ReadText("old.zq"), "new");
      EXPECT_EQ(ModeOf("old.zq"), 0640u);
      EXPECT_FALSE(file.Exists());
    }
  }
  OwnFile fresh;
  std::string name;
  Handle h = CreateOwnFile("", fresh, name);
  CloseFile(h);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(PlaceOwnFile(fresh, "NEW.ZQ", Placement::NewName), PlaceResult::Done);
  EXPECT_EQ(ModeOf(HostPath("NEW.ZQ")), 0666u & ~mask);
  RemoveOwnFile(fresh);  // no longer ours: the archive stays
  EXPECT_TRUE(FileExists("NEW.ZQ"));
}

TEST(OwnFile, ProgramRightsLessTheUmaskAlsoOverAnOldFile) {
  TempDir dir;
  WriteText("old.exe", "old");
  ASSERT_EQ(::chmod("old.exe", 0600), 0);
  const mode_t previous = ::umask(027);
  for (const char* target : {"OLD.EXE", "NEW.EXE"}) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile("", file, name);
    CloseFile(h);
    const Placement placement = FileExists(target) ? Placement::Replace : Placement::NewName;
    EXPECT_EQ(PlaceOwnFile(file, target, placement, FileRights::Program), PlaceResult::Done) << target;
    EXPECT_EQ(ModeOf(HostPath(target)), 0750u) << target;
  }
  ::umask(previous);
}

}  // namespace
