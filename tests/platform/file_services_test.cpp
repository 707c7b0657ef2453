/*
 * Drives the file calls with DOS-style names and checks their effect on the host through stat,
 * access and the files' contents. Calls that reach a file by name share one Host record, while
 * reading, writing, seeking and stamping work on the open handle alone. Names are resolved from
 * the current directory, so tests that make files construct a TempDir first. The umask and the
 * time zone belong to the whole process: tests that depend on the umask set it themselves, and a
 * fixture pins the zone and puts it back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "platform/file_services.h"
#include "platform/host.h"
#include "support/temp_dir.h"

namespace {

// The host record of the tests' runs.
Host host;

// Follows links and keeps only the permission bits. If stat fails, the failure is recorded and the
// zeroed record gives mode 0.
mode_t ModeOf(const char* path) {
  struct stat info {};
  EXPECT_EQ(::stat(path, &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(FileServices, ZeroByteWriteTruncatesAtThePosition) {
  TempDir dir;
  WriteBytes("data.bin", std::vector<uint8_t>(300, 7));
  Handle h = CreateFile(host, "NEW.BIN");
  ASSERT_NE(h, kNoHandle);
  CloseFile(h);
  // CloseFile resets the caller's variable, which is what makes the second close below harmless:
  // the descriptor number could already belong to another file.
  EXPECT_EQ(h, kNoHandle);
  CloseFile(h);  // closing a closed handle does nothing

  // A handle is a plain file descriptor, so one from open works with the services; this keeps the
  // 300 bytes, where CreateFile would empty the file.
  h = ::open("data.bin", O_RDWR);
  ASSERT_GE(h, 0);
  SeekFile(h, 100);
  // Writing zero bytes ends the file at the current position, here cutting 300 bytes to 100.
  EXPECT_EQ(WriteFile(h, "", 0), 0);
  CloseFile(h);
  EXPECT_EQ(ReadBytes("data.bin").size(), 100u);
}

TEST(FileServices, LengthLeavesThePositionAtTheEnd) {
  TempDir dir;
  WriteText("f.txt", "0123456789");
  Handle h = OpenForReading(host, "F.TXT");
  ASSERT_NE(h, kNoHandle);
  char buffer[16];
  EXPECT_EQ(ReadFile(h, buffer, 4), 4);
  // The length is found by moving to the end: the position goes from 4 to 10 and the next read
  // gets nothing. A caller that wants to read on must seek back first.
  EXPECT_EQ(FileLength(h), 10u);
  EXPECT_EQ(FilePosition(h), 10u);
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer), 0);
  SeekFile(h, 8);
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer), 2);
  CloseFile(h);
}

TEST(FileServices, OpenFailures) {
  TempDir dir;
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  EXPECT_EQ(OpenForReading(host, "NOSUCH"), kNoHandle);
  EXPECT_EQ(OpenForReading(host, "SUB"), kNoHandle);  // a directory is no file
  EXPECT_EQ(CreateFile(host, "SUB"), kNoHandle);
  // Missing parent folders are not made.
  EXPECT_EQ(CreateFile(host, "MISSING\\X.TXT"), kNoHandle);
}

TEST(FileServices, CreatedNamesAreLowerCaseAndExistingKeepTheirs) {
  TempDir dir;
  Handle h = CreateFile(host, "NEW.TXT");
  ASSERT_NE(h, kNoHandle);
  CloseFile(h);
  EXPECT_EQ(::access("new.txt", F_OK), 0);
  EXPECT_NE(::access("NEW.TXT", F_OK), 0);
  WriteText("Mixed.Txt", "old");
  h = CreateFile(host, "MIXED.TXT");  // an existing file keeps its host name
  CloseFile(h);
  // Empty content shows that this very file was opened and truncated, not a second one created
  // beside it.
  EXPECT_EQ(ReadText("Mixed.Txt"), "");
  EXPECT_NE(::access("mixed.txt", F_OK), 0);
  ::umask(027);
  h = CreateFile(host, "PLAIN.TXT");
  CloseFile(h);
  // 0666 less the umask 027 leaves 0640.
  EXPECT_EQ(ModeOf("plain.txt"), 0640u);
  ::umask(022);
  ASSERT_EQ(::mkdir("docs", 0777), 0);
  // A directory counts as existing too.
  EXPECT_TRUE(FileExists(host, "DOCS"));
  EXPECT_TRUE(FileExists(host, "NEW.TXT"));
  EXPECT_FALSE(FileExists(host, "OLD.TXT"));
}

TEST(FileServices, AttributesFollowPermissions) {
  TempDir dir;
  ::umask(022);
  WriteText("file.txt", "x");
  ASSERT_EQ(::chmod("file.txt", 0666), 0);
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  uint8_t attributes = 0;
  ASSERT_TRUE(GetAttributes(host, "FILE.TXT", attributes));
  EXPECT_EQ(attributes, kAttrArchive);
  ASSERT_TRUE(GetAttributes(host, "SUB", attributes));
  EXPECT_EQ(attributes, kAttrDirectory);
  EXPECT_FALSE(GetAttributes(host, "NOSUCH", attributes));

  SetAttributes(host, "FILE.TXT", kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(ModeOf("file.txt"), 0444u);  // every write permission gone
  ASSERT_TRUE(GetAttributes(host, "FILE.TXT", attributes));
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
  // Leaving out kAttrReadOnly makes the file writable again, but setting and clearing it does not
  // bring back the first mode: 0666 became 0444 and is now 0644.
  SetAttributes(host, "FILE.TXT", kAttrHidden | kAttrSystem);  // other bits change nothing
  EXPECT_EQ(ModeOf("file.txt"), 0644u);  // only the owner gets write back
  ASSERT_TRUE(GetAttributes(host, "FILE.TXT", attributes));
  EXPECT_EQ(attributes, kAttrArchive);

  SetAttributes(host, "SUB", kAttrReadOnly);
  EXPECT_EQ(ModeOf("sub"), 0755u);  // directories are left alone

  ASSERT_EQ(::symlink("file.txt", "link"), 0);
  // The change goes through the link to file.txt, and the attributes read back by the link's name
  // are the target's.
  SetAttributes(host, "LINK", kAttrReadOnly);
  EXPECT_EQ(ModeOf("file.txt"), 0444u);
  ASSERT_TRUE(GetAttributes(host, "LINK", attributes));
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
}

// DOS stamps hold local time without a zone, so the expected values hold only with TZ fixed to
// UTC. TearDown tells an unset TZ from an empty one and restores either.
class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied because the setenv that follows may invalidate the string getenv returned.
    if (hadTz_) savedTz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_)
      ::setenv("TZ", savedTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalTime, DosDateTimeConversions) {
  // 2024-02-29 13:45:31 UTC.
  std::time_t t = 1709214331;
  DosDateTime d = DosDateTimeFromHost(t);
  // The date holds years since 1980 from bit 9, the month from bit 5 and the day below: 2024 gives
  // 44.
  EXPECT_EQ(DosDate(d), (44 << 9) | (2 << 5) | 29);
  // Seconds are stored in units of two: 31 becomes 15, read back as 30, hence t - 1 below.
  EXPECT_EQ(DosTime(d), (13 << 11) | (45 << 5) | 15);  // seconds rounded down to even
  EXPECT_EQ(HostTimeFromDos(d), t - 1);
  // Clamped to the DOS range.
  EXPECT_EQ(DosDateTimeFromHost(0), MakeDosDateTime((1 << 5) | 1, 0));
  // Seven bits of year reach 1980 + 127 = 2107, so the first second of 2108 becomes 2107-12-31
  // 23:59:58. In the same way time 0, in 1970, becomes the start of 1980.
  EXPECT_EQ(DosDateTimeFromHost(4354819200),  // 2108-01-01
            MakeDosDateTime((127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29));
}

TEST_F(LocalTime, SetFileDateTimeRoundTripsThroughTheSearch) {
  TempDir dir;
  Handle h = CreateFile(host, "STAMP.TXT");
  ASSERT_NE(h, kNoHandle);
  uint16_t date = (30 << 9) | (7 << 5) | 4, time = (9 << 11) | (8 << 5) | 7;  // 2010-07-04 09:08:14
  SetFileDateTime(h, date, time);
  CloseFile(h);
  struct stat info {};
  ASSERT_EQ(::stat("stamp.txt", &info), 0);
  // Both modification and access time take the stamp, and its even seconds survive the round trip
  // exactly.
  EXPECT_EQ(info.st_mtime, 1278234494);
  EXPECT_EQ(info.st_atime, 1278234494);
  EXPECT_EQ(DosDateTimeFromHost(info.st_mtime), MakeDosDateTime(date, time));
}

TEST(FileServices, RenameAndDelete) {
  TempDir dir;
  WriteText("old.txt", "x");
  EXPECT_TRUE(RenameFile(host, "OLD.TXT", "NEW.TXT"));
  EXPECT_EQ(::access("new.txt", F_OK), 0);
  EXPECT_FALSE(RenameFile(host, "OLD.TXT", "OTHER.TXT"));
  DeleteFile(host, "new.txt");
  EXPECT_FALSE(FileExists(host, "NEW.TXT"));
  DeleteFile(host, "NEW.TXT");  // a missing file is no error
}

TEST(FileServices, Drives) {
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(DriveOf("D:\\X"), 'D');
  EXPECT_EQ(DriveOf("d:X"), 'D');
  EXPECT_EQ(DriveOf("X"), 'C');
  EXPECT_EQ(DriveOf("\\X"), 'C');
}

TEST(FileServices, SameDriveComparesDevices) {
  TempDir dir;
  WriteText("a.zq", "x");
  // The second name does not exist, so its folder decides.
  EXPECT_TRUE(SameDrive(host, "A.ZQ", "~VARK~.~1~"));
  EXPECT_TRUE(SameDrive(host, "A.ZQ", "NEW\\DEEP\\B.ZQ"));  // nearest existing ancestor
  struct stat here {}, shm {};
  // The result turns on st_dev, so the negative case needs /dev/shm to be a separate file system.
  if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system";
  EXPECT_FALSE(SameDrive(host, "A.ZQ", "D:\\DEV\\SHM\\~VARK~.~1~"));
  // Neither file exists; both names lead to the same folder and so to one device.
  EXPECT_TRUE(SameDrive(host, "D:\\DEV\\SHM\\X", "D:\\DEV\\SHM\\Y"));
}

}  // namespace
