// The files the library makes: their permissions (the umask for new ones,
// the replaced file's own bits otherwise), and extraction below a folder,
// which writes nowhere else, never through a link, and only complete files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "vark/vark.h"

namespace {

namespace fs = std::filesystem;
using vark::Status;

// Uses lstat, so a link would report its own bits and not its target's. The mask 07777 keeps
// setuid, setgid and sticky, which a surviving setuid bit needs to be seen.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the umask for a scope and puts the old one back. The umask belongs to the whole process, so
// without this it would leak into later tests.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

std::vector<uint8_t> OneMember(const std::string& name, const std::vector<uint8_t>& data, uint8_t attributes = 0x20,
                               uint32_t dosDateTime = 0x28CF0000) {
  vark::ArchiveWriter writer;
  EXPECT_TRUE(writer.AddMemory({name, attributes, dosDateTime}, data));
  return writer.bytes();
}

// Each way the library makes a file, given the path.
struct Maker {
  const char* label;
  // A plain function pointer, so the lambdas below capture nothing and get all they need as
  // arguments; the two that write archives ignore the first.
  vark::Result (*make)(const vark::Archive& archive, const std::string& path);
};

const std::vector<Maker>& Makers() {
  static const std::vector<Maker> makers = {
      {"WriteTo",
       [](const vark::Archive&, const std::string& path) {
         vark::ArchiveWriter writer;
         vark::Result r = writer.AddMemory({"A.TXT"}, Bytes("a"));
         // A failed add is handed back as it is, so that the test prints the real cause.
         return r ? writer.WriteTo(path) : r;
       }},
      {"StreamToFile",
       [](const vark::Archive&, const std::string& path) {
         vark::ArchiveWriter writer;
         // Here the file is begun before any member is added, and Finish has to end it.
         vark::Result r = writer.StreamToFile(path);
         if (r) r = writer.AddMemory({"A.TXT"}, Bytes("a"));
         return r ? writer.Finish() : r;
       }},
      {"UnpackToFile",
       [](const vark::Archive& a, const std::string& path) { return a.UnpackToFile(a.members()[0], path); }},
      {"ExtractTo",
       [](const vark::Archive& a, const std::string& path) {
         vark::ExtractOptions options;
         // Some cases put an old file at the path, which ExtractTo would otherwise leave alone.
         options.overwrite = true;
         // ExtractTo takes the file name from the member, X.TXT giving "x.txt", so this maker can
         // serve no other path.
         return fs::path(path).filename() == "x.txt" ? a.ExtractTo(a.members()[0], ".", options)
                                                     : vark::Result{Status::InvalidArgument, "extracts x.txt only"};
       }},
  };
  return makers;
}

// Runs each maker over each case: a new file gets 0666 less the umask, a replaced one keeps its
// permission bits whatever the umask is.
TEST(Files, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirBits) {
  TempDir dir;
  const std::vector<uint8_t> bytes = OneMember("X.TXT", TextBytes(2000));
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
  struct Case {
    mode_t umask;
    int existing;  // -1: no file there
    unsigned expected;
  };
  // Umask 022 turns 0666 into 0644; an existing 0664 stays 0664 even under 077; 04755 loses its
  // setuid bit and becomes 0755.
  const std::vector<Case> cases = {
      {077, -1, 0600}, {022, -1, 0644}, {002, -1, 0664},
      {022, 0600, 0600}, {077, 0664, 0664}, {022, 04755, 0755},  // setuid never survives
  };
  for (const Maker& maker : Makers())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(maker.label) + " umask " + std::to_string(c.umask) + " over " +
                   std::to_string(c.existing));
      // The file of the previous round must go, or its bits would be kept in the cases that expect
      // a new file.
      fs::remove("x.txt");
      if (c.existing >= 0) {
        WriteText("x.txt", "old");
        // chmod sets the bits exactly, while those of a newly created file depend on the umask.
        ASSERT_EQ(::chmod("x.txt", static_cast<mode_t>(c.existing)), 0);
      }
      // Set after the old file is made, and undone at the end of each round.
      ScopedUmask mask(c.umask);
      const vark::Result r = maker.make(archive, "x.txt");
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(ModeOf("x.txt"), c.expected);
    }
  // No maker left a temporary file beside the result.
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"x.txt"});
}

TEST(Files, AFileIsReplacedNeverWrittenThrough) {
  TempDir dir;
  vark::Archive archive;
  const std::vector<uint8_t> bytes = OneMember("X.TXT", Bytes("new"));
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
  for (const Maker& maker : Makers()) {
    SCOPED_TRACE(maker.label);
    // The previous round ends with a folder of this name, so it may be more than a file that has
    // to go.
    fs::remove_all("x.txt");
    WriteText("victim.txt", "keep");
    fs::create_symlink("victim.txt", "x.txt");
    ASSERT_TRUE(maker.make(archive, "x.txt"));
    // The link itself was replaced by a regular file, and its target keeps its text.
    EXPECT_FALSE(fs::is_symlink("x.txt"));
    EXPECT_EQ(ReadText("victim.txt"), "keep");
    // A folder of that name is not replaced.
    fs::remove("x.txt");
    fs::create_directory("x.txt");
    // Every maker must report the folder as a failure and leave it in place.
    EXPECT_FALSE(maker.make(archive, "x.txt"));
    EXPECT_TRUE(fs::is_directory("x.txt"));
  }
}

TEST(Files, ExtractionPlacesMembersBelowTheFolderAsTheArchiverDoes) {
  TempDir dir;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  vark::ArchiveWriter writer;
  const uint32_t when = 0x28CF6000;  // 2000-06-15 12:00:00
  // The drive and the leading "\" are dropped on the way: the file ends up at Src/util/a.c below
  // the folder.
  ASSERT_TRUE(writer.AddMemory({"C:\\SRC\\UTIL\\A.C", 0x21, when}, TextBytes(3000)));
  ASSERT_TRUE(writer.AddDirectory({"SRC\\EMPTY", 0x10, when}));
  ASSERT_TRUE(writer.AddMemory({"TOP.TXT", 0x20, when}, Bytes("top")));
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
  fs::create_directory("out");
  fs::create_directory("out/Src");  // found without regard to case
  for (const vark::Member& m : archive.members()) {
    vark::Result r = archive.ExtractTo(m, "out");
    ASSERT_TRUE(r) << r.message();
  }
  // The existing "Src" keeps its spelling and is used for both members, while new folders and
  // files get lower-case names.
  EXPECT_EQ(FolderTree("out"),
            (std::vector<std::string>{"Src/", "Src/empty/", "Src/util/", "Src/util/a.c", "top.txt"}));
  EXPECT_EQ(ReadBytes("out/Src/util/a.c"), TextBytes(3000));
  // Attribute 0x21 includes the DOS read-only bit, which takes away all three write permissions.
  EXPECT_EQ(ModeOf("out/Src/util/a.c") & 0222, 0u) << "read-only member";
  struct stat info {};
  ASSERT_EQ(::stat("out/top.txt", &info), 0);
  // A DOS time has no zone; with TZ set to UTC, 2000-06-15 12:00:00 is this count of seconds.
  EXPECT_EQ(info.st_mtime, 961070400);

  // An existing file stays unless overwriting is asked for; bare names with
  // usePaths off; the time of extraction without applyTime.
  EXPECT_EQ(archive.ExtractTo(archive.members()[2], "out").status(), Status::Exists);
  vark::ExtractOptions options;
  options.usePaths = false;
  options.applyTime = false;
  options.applyAttributes = false;
  // Taken before the extraction, so that a file time at or after it cannot be the member's time
  // from 2000.
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(archive.ExtractTo(archive.members()[0], "out", options));
  ASSERT_EQ(::stat("out/a.c", &info), 0);
  EXPECT_GE(info.st_mtime, before);
  // The same read-only member stays writable, since applyAttributes is off.
  EXPECT_NE(info.st_mode & 0200, 0u);
  // The destination folder must exist and is not created; a plain file in its place gives the same
  // status.
  EXPECT_EQ(archive.ExtractTo(archive.members()[0], "missing", options).status(), Status::NotFound);
  WriteText("plain", "a file");
  EXPECT_EQ(archive.ExtractTo(archive.members()[0], "plain", options).status(), Status::NotFound);
  EXPECT_EQ(ReadText("plain"), "a file");
}

TEST(Files, ExtractionRefusesUnsafePathsAndLinksOnTheWay) {
  TempDir dir;
  // Members a foreign archive may hold, which the writer would not store.
  const std::vector<uint8_t> bytes = BuildArchive({
      StoredMember("EVIL.TXT", "evil", "..\\"),
      StoredMember("EVIL.TXT", "evil", "SUB\\..\\..\\"),
      StoredMember("C:X.TXT", "evil"),
      StoredMember("X.TXT", "evil", "A\\D:\\"),
      StoredMember("X.TXT", "through a link", "LINK\\"),
      StoredMember("X.TXT", "through a file", "FILE\\"),
  });
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
  fs::create_directories("out");
  fs::create_directories("elsewhere");
  // The target is relative to the link's own folder, so it leads out of "out" to its neighbour.
  fs::create_directory_symlink("../elsewhere", "out/link");
  WriteText("out/file", "a file");
  // The first two members climb with "..", the next two name a drive, and the last two pass
  // through a link and through a file; each must be refused before anything is written.
  for (const vark::Member& m : archive.members()) {
    SCOPED_TRACE(m.path + m.name);
    EXPECT_EQ(archive.ExtractTo(m, "out").status(), Status::UnsafePath);
  }
  EXPECT_TRUE(fs::is_empty("elsewhere"));
  EXPECT_EQ(ReadText("out/file"), "a file");
  // Looks in the destination, in the folder around it, where both ".." members would land, and one
  // level higher.
  EXPECT_FALSE(fs::exists("out/x.txt") || fs::exists("out/evil.txt") || fs::exists("evil.txt") ||
               fs::exists("../evil.txt"));
}

TEST(Files, ADamagedMemberLeavesNoFile) {
  TempDir dir;
  std::vector<uint8_t> bytes = OneMember("X.TXT", TextBytes(20000));
  vark::Archive good;
  // Read once undamaged to find where the packed data start.
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, good));
  bytes[good.members()[0].dataOffset + 100] ^= 0x55;
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(bytes, archive));
  // An old file is there to show that a failed unpacking neither replaces nor empties it.
  WriteText("x.txt", "old");
  EXPECT_EQ(archive.UnpackToFile(archive.members()[0], "x.txt").status(), Status::Damaged);
  vark::ExtractOptions options;
  // Without this the call would stop at the existing file and never reach the damaged data.
  options.overwrite = true;
  EXPECT_EQ(archive.ExtractTo(archive.members()[0], ".", options).status(), Status::Damaged);
  EXPECT_EQ(ReadText("x.txt"), "old");
  // No partly written file is left beside the old one either.
  EXPECT_EQ(FolderTree(), std::vector<std::string>{"x.txt"});
}

// Threads that extract from one archive at once, each below a folder of its
// own, share nothing but the archive's own record of folder listings, which
// one call holds at a time.
TEST(Files, SeveralThreadsExtractFromOneArchive) {
  TempDir dir;
  vark::ArchiveWriter writer;
  constexpr int kMembers = 40;
  for (int i = 0; i < kMembers; ++i)
    ASSERT_TRUE(writer.AddMemory({"SUB\\M" + std::to_string(i) + ".TXT"}, TextBytes(500 + 37 * i, i + 1)));
  vark::Archive archive;
  ASSERT_TRUE(vark::Archive::FromMemory(writer.bytes(), archive));
  constexpr int kThreads = 4;
  // One string for each thread, so that no two threads write to the same one; they are checked
  // after the join.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    const std::string folder = "out" + std::to_string(t);
    fs::create_directory(folder);
    // t and folder are captured by copy because both change or end with the loop round while the
    // thread still runs; the rest outlives the threads.
    threads.emplace_back([&, t, folder] {
      for (const vark::Member& m : archive.members())
        if (vark::Result r = archive.ExtractTo(m, folder); !r) failures[t] += r.message() + "\n";
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << t;
    // Sizes run from 500 to 500 + 37 * 39 = 1943 bytes with different seeds, so members swapped
    // between files would not pass.
    for (int i = 0; i < kMembers; ++i)
      EXPECT_EQ(ReadBytes("out" + std::to_string(t) + "/sub/m" + std::to_string(i) + ".txt"),
                TextBytes(500 + 37 * i, i + 1));
  }
}

}  // namespace
