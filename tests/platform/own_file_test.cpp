#include "platform/own_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "support/temp_dir.h"

// The random source of this test program: the next draws, when asked for,
// are all zero bytes, so that the name an own file tries first is known.
namespace {
std::atomic<int> zeroDraws{0};
}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (zeroDraws > 0) {
    --zeroDraws;
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
  }
  return ::syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

// The host record of the tests' runs.
Host host;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The place of an entry named by a DOS name, for a test.
EntryPlace Place(const char* dosName) {
  EntryPlace place;
  EXPECT_TRUE(ResolveEntryPlace(host, dosName, place)) << dosName;
  return place;
}

TEST(OwnFile, FreshPrivateEightThreeNamesInTheFolderAsked) {
  TempDir dir;
  std::filesystem::create_directory("sub");
  const FolderHandle here = OpenFolderPath(".");
  const FolderHandle sub = OpenFolderPath("sub");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile(host, i % 2 ? sub : here, i % 2 ? "sub" : "", file, name);
    ASSERT_NE(h, kNoHandle);
    CloseFile(h);
    EXPECT_EQ(name.rfind("~VARK~", 0), 0u) << name;
    EXPECT_TRUE(IsDosName(name)) << name;
    EXPECT_EQ(ModeOf(file.HostPath()), 0600u) << file.HostPath();
    EXPECT_EQ(HostPath(host, i % 2 ? "SUB\\" + name : name), file.HostPath());
    names.insert(name);
    const std::string made = file.HostPath();
    RemoveOwnFile(host, file);
    EXPECT_FALSE(std::filesystem::exists(made));
  }
  EXPECT_EQ(names.size(), 50u);
  OwnFile none;
  std::string noName;
  EXPECT_EQ(CreateOwnFile(host, FolderHandle(), "nosuch", none, noName), kNoHandle);
  EXPECT_FALSE(none.Exists());
}

// The name an own file tries first is taken: by another run's file or a
// user's. That file is neither opened, nor truncated, nor made the run's;
// the run takes the next fresh name.
TEST(OwnFile, ANameThatIsTakenIsNeverUsed) {
  TempDir dir;
  const std::string taken = "~vark~00.000";  // what five zero bytes name
  WriteText(taken, "someone else's\n");
  const FolderHandle here = OpenFolderPath(".");
  OwnFile file;
  std::string name;
  zeroDraws = 1;
  Handle h = CreateOwnFile(host, here, "", file, name);
  zeroDraws = 0;
  ASSERT_NE(h, kNoHandle);
  EXPECT_NE(file.name, taken);
  EXPECT_NE(name, "~VARK~00.000");
  ASSERT_EQ(::write(h, "mine", 4), 4);
  CloseFile(h);
  EXPECT_EQ(ReadText(taken), "someone else's\n");
  RemoveOwnFile(host, file);
  EXPECT_EQ(ReadText(taken), "someone else's\n");
  EXPECT_EQ(FolderTree("."), std::vector<std::string>{taken});
}

// Another user renames the run's file away and puts a link to a file of
// theirs, or of root, in its place: nothing is chmod-ed, placed or removed
// through that name.
TEST(OwnFile, ANameTakenOverIsNeitherPlacedNorRemoved) {
  TempDir dir;
  WriteText("secret", "secret");
  ASSERT_EQ(::chmod("secret", 0600), 0);
  WriteText("arc.zq", "old");
  for (bool place : {true, false}) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile(host, OpenFolderPath("."), "", file, name);
    ASSERT_NE(h, kNoHandle);
    CloseFile(h);
    const std::string own = file.HostPath();
    std::filesystem::rename(own, "stolen");
    ASSERT_EQ(::symlink("secret", own.c_str()), 0);
    if (place) {
      EXPECT_EQ(PlaceOwnFile(host, file, Place("ARC.ZQ"), Placement::Replace, FileRights::Program), PlaceResult::Failed);
      EXPECT_EQ(ReadText("arc.zq"), "old");
    }
    RemoveOwnFile(host, file);
    EXPECT_TRUE(std::filesystem::is_symlink(own));
    EXPECT_EQ(ModeOf("secret"), 0600u);
    std::filesystem::remove(own);
    std::filesystem::remove("stolen");
  }
}

TEST(OwnFile, PlacingReplacesOnlyWhenAskedAndTakesTheRightMode) {
  TempDir dir;
  WriteText("old.zq", "old");
  ASSERT_EQ(::chmod("old.zq", 0640), 0);
  for (Placement placement : {Placement::NewName, Placement::Replace}) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile(host, OpenFolderPath("."), "", file, name);
    ASSERT_NE(h, kNoHandle);
    ASSERT_EQ(WriteFile(h, "new", 3), 3);
    EXPECT_TRUE(SyncFile(host, h));
    CloseFile(h);
    const std::string kept = file.HostPath();
    if (placement == Placement::NewName) {
      EXPECT_EQ(PlaceOwnFile(host, file, Place("OLD.ZQ"), placement), PlaceResult::NameTaken);
      EXPECT_EQ(ReadText("old.zq"), "old");
      EXPECT_TRUE(file.Exists());  // still ours, to be removed
      RemoveOwnFile(host, file);
      EXPECT_FALSE(std::filesystem::exists(kept));
    } else {
      EXPECT_EQ(PlaceOwnFile(host, file, Place("OLD.ZQ"), placement), PlaceResult::Done);
      EXPECT_EQ(ReadText("old.zq"), "new");
      EXPECT_EQ(ModeOf("old.zq"), 0640u);
      EXPECT_FALSE(file.Exists());
    }
  }
  OwnFile fresh;
  std::string name;
  Handle h = CreateOwnFile(host, OpenFolderPath("."), "", fresh, name);
  CloseFile(h);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(PlaceOwnFile(host, fresh, Place("NEW.ZQ"), Placement::NewName), PlaceResult::Done);
  EXPECT_EQ(ModeOf(HostPath(host, "NEW.ZQ")), 0666u & ~mask);
  RemoveOwnFile(host, fresh);  // no longer ours: the archive stays
  EXPECT_TRUE(FileExists(host, "NEW.ZQ"));
}

TEST(OwnFile, ProgramRightsLessTheUmaskAlsoOverAnOldFile) {
  TempDir dir;
  WriteText("old.exe", "old");
  ASSERT_EQ(::chmod("old.exe", 0600), 0);
  const mode_t previous = ::umask(027);
  for (const char* target : {"OLD.EXE", "NEW.EXE"}) {
    OwnFile file;
    std::string name;
    Handle h = CreateOwnFile(host, OpenFolderPath("."), "", file, name);
    CloseFile(h);
    const Placement placement = FileExists(host, target) ? Placement::Replace : Placement::NewName;
    EXPECT_EQ(PlaceOwnFile(host, file, Place(target), placement, FileRights::Program), PlaceResult::Done) << target;
    EXPECT_EQ(ModeOf(HostPath(host, target)), 0750u) << target;
  }
  ::umask(previous);
}

// Reading the umask leaves it as it is: a file another thread creates
// meanwhile (the library's caller may have many) gets the umask, never 0666.
TEST(OwnFile, ReadingTheUmaskNeverLetsAnotherThreadsFileEscapeIt) {
  TempDir dir;
  const mode_t previous = ::umask(022);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      if (LessUmask(0666) != 0644) ADD_FAILURE() << "the umask read is not 022";
  });
  mode_t widest = 0;
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::open("made", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    widest |= ModeOf("made");
    ::close(fd);
    ::unlink("made");
  }
  done = true;
  reader.join();
  ::umask(previous);
  EXPECT_EQ(widest, 0644u);
}

}  // namespace
