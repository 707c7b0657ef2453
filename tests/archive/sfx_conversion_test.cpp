#include "archive/sfx_conversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/driver_state.h"
#include "archive/sfx_stub.h"
#include "platform/break_signal.h"
#include "platform/file_services.h"
#include "select/left_out.h"
#include "select/options.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

// A small stand-in for the self-extractor's image: the conversion only
// copies it, so any bytes show where it went.
const unsigned char sfxStub[] = {0x7F, 'E', 'L', 'F', 's', 't', 'u', 'b', 0, 0xFF};
const unsigned int sfxStubSize = sizeof sfxStub;

// The key answers live with the driver, which this test program does not
// link; the double answers the overwrite question from a script.
namespace {
char scriptedKey = 0;  // 0: nobody can answer
int questionsAsked = 0;
}  // namespace
char AnswerKey() {
  ++questionsAsked;
  return scriptedKey;
}

namespace {

TEST(ChangeExtensionToExe, ReplacesOnlyTheNamePartsExtension) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ARC.ZQ", "ARC.EXE"},   {"C:\\DATA\\ARC.ZQ", "C:\\DATA\\ARC.EXE"}, {"ARC.", "ARC.EXE"},
      {"ARC", "ARC.EXE"},      {"DIR.X\\ARC", "DIR.X\\ARC.EXE"},          {"C:ARC", "C:ARC.EXE"},
      {"ARC.DAT", "ARC.EXE"},  {"A.B.C", "A.B.EXE"},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    ChangeExtensionToExe(name);
    EXPECT_EQ(name, c.out) << c.in;
  }
}

class ConvertTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    Options = OptionSet{};
    Driver = DriverState{};
    Options.quiet = true;
    scriptedKey = 0;
    questionsAsked = 0;
  }
  void TearDown() override {
    CloseFile(Driver.archiveHandle);
    CloseFile(Driver.outputHandle);
  }
  // Runs the conversion of name holding bytes; the fatal error code, or 0.
  int Convert(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(name, bytes);
    Options.archiveName = name;
    try {
      ConvertToSfx();
    } catch (const FatalErrorThrown& e) {
      return static_cast<int>(e.code);
    }
    return 0;
  }
  static std::vector<uint8_t> Expected(const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> out(sfxStub, sfxStub + sfxStubSize);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
  }
};

TEST_F(ConvertTest, WritesTheStubThenTheWholeArchiveAsARunnableFile) {
  // Larger than one copy chunk, so the loop has to go round.
  std::vector<uint8_t> big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::vector<uint8_t> archive = BuildArchive({{.name = "BIG.BIN", .data = big}, {.name = "E.TXT", .data = {}}});
  const mode_t previous = ::umask(027);
  const int code = Convert("ARC.ZQ", archive);
  ::umask(previous);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadBytes("arc.exe"), Expected(archive));
  EXPECT_EQ(ReadBytes("ARC.ZQ"), archive);  // the archive is left as it was
  struct stat info {};
  ASSERT_EQ(::stat("arc.exe", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_FALSE(Driver.tempProgram.Exists());
  EXPECT_EQ(Driver.archiveHandle, kNoHandle);
  EXPECT_EQ(Driver.outputHandle, kNoHandle);
}

TEST_F(ConvertTest, EmptyArchiveWithAnotherExtensionIgnoringMasks) {
  const std::vector<uint8_t> empty = {'Z', 'Q', 0, 0};
  Options.includeMasks = {"X.TXT"};
  ASSERT_EQ(Convert("ARC.DAT", empty), 0);
  EXPECT_EQ(ReadBytes("arc.exe"), Expected(empty));
  EXPECT_EQ(ReadBytes("arc.exe").size(), sfxStubSize + 4);
}

TEST_F(ConvertTest, ArchiveInAnotherFolderGetsItsExeThere) {
  ASSERT_EQ(::mkdir("DATA", 0777), 0);
  const std::vector<uint8_t> archive = BuildArchive({{.name = "A.TXT", .data = Bytes("abc")}});
  WriteBytes("DATA/ARC.ZQ", archive);
  Options.archiveName = "DATA\\ARC.ZQ";
  ConvertToSfx();
  EXPECT_EQ(ReadBytes("DATA/arc.exe"), Expected(archive));
}

TEST_F(ConvertTest, RefusedInputsLeaveNothingBehind) {
  // A header cut short, another magic, and an archive that is its own .EXE
  // (its copy would truncate it and then read back its own output).
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"ARC.ZQ", {'Z', 'Q', 1}, 6},
      {"ARC.ZQ", {'Z'}, 6},
      {"ARC.ZQ", {'P', 'K', 0, 0}, 6},
      {"ARC.EXE", {'Z', 'Q', 0, 0}, 9},
  };
  for (const auto& c : cases) {
    const int code = Convert(c.name, c.bytes);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(ReadBytes(c.name), c.bytes) << c.name;
    if (std::string(c.name) != "ARC.EXE") {
      EXPECT_FALSE(FileExists("ARC.EXE")) << c.name;
    }
    CloseFile(Driver.archiveHandle);
    DeleteFile(c.name);
  }
}

TEST_F(ConvertTest, ExistingExeIsReplacedOnlyAfterY) {
  const std::vector<uint8_t> archive = BuildArchive({{.name = "A.TXT", .data = Bytes("abc")}});
  const std::vector<uint8_t> old = Bytes("old program");
  // Any other answer ends the run with nothing touched; no answer at all
  // keeps the program too, and the run ends as one that left something out.
  for (char key : {'N', 'X', '\0'}) {
    WriteBytes("ARC.EXE", old);
    scriptedKey = key;
    ForgetLeftOut();
    int ended = -1;
    try {
      EXPECT_EQ(Convert("ARC.ZQ", archive), 0);
    } catch (const ProgramEnded& e) {
      ended = e.exitCode;
    }
    EXPECT_EQ(ended, key == '\0' ? -1 : 0) << int{key};
    EXPECT_EQ(AnythingLeftOut(), key == '\0') << int{key};
    EXPECT_EQ(ReadBytes("ARC.EXE"), old) << int{key};
    if (key == '\0') {
      EXPECT_EQ(Driver.archiveHandle, kNoHandle) << "a run that goes on closes it";
    }
    CloseFile(Driver.archiveHandle);
  }
  ForgetLeftOut();
  scriptedKey = 'Y';
  questionsAsked = 0;
  ASSERT_EQ(Convert("ARC.ZQ", archive), 0);
  EXPECT_EQ(questionsAsked, 1);
  EXPECT_EQ(ReadBytes("ARC.EXE"), Expected(archive));
  EXPECT_EQ(Driver.screenLines, 1);
  // With o nothing is asked.
  WriteBytes("ARC.EXE", old);
  Options.overwriteAll = true;
  scriptedKey = 0;
  questionsAsked = 0;
  ASSERT_EQ(Convert("ARC.ZQ", archive), 0);
  EXPECT_EQ(questionsAsked, 0);
  EXPECT_EQ(ReadBytes("ARC.EXE"), Expected(archive));
  EXPECT_FALSE(AnythingLeftOut());
}

TEST_F(ConvertTest, ExeThatCannotBeCreatedIsError9) {
  // A folder of that name cannot be replaced (also with rights that ignore
  // modes).
  ASSERT_EQ(::mkdir("ARC.EXE", 0777), 0);
  scriptedKey = 'Y';
  EXPECT_EQ(Convert("ARC.ZQ", {'Z', 'Q', 0, 0}), 9);
  EXPECT_TRUE(Driver.tempProgram.Exists());  // left for the driver's cleanup
  EXPECT_TRUE(std::filesystem::is_directory("ARC.EXE"));
}

// A link under the name is an entry like any other: asked about, and then
// replaced, never written through.
TEST_F(ConvertTest, LinkUnderTheExeNameIsReplacedNotFollowed) {
  ASSERT_EQ(::mkdir("OTHER", 0777), 0);
  ASSERT_EQ(::symlink("OTHER/X", "ARC.EXE"), 0);
  scriptedKey = 'Y';
  EXPECT_EQ(Convert("ARC.ZQ", {'Z', 'Q', 0, 0}), 0);
  EXPECT_EQ(questionsAsked, 1);
  EXPECT_FALSE(std::filesystem::is_symlink("ARC.EXE"));
  EXPECT_TRUE(std::filesystem::is_empty("OTHER"));
}

TEST_F(ConvertTest, ShortWriteIsError4AndLeavesTheOldExeForTheOwnFile) {
  // The file-size limit makes the write of the archive come up short.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  std::vector<uint8_t> big(5000, 0x41);
  const std::vector<uint8_t> archive = BuildArchive({{.name = "BIG.BIN", .data = big}});
  WriteBytes("ARC.ZQ", archive);
  WriteBytes("ARC.EXE", Bytes("old"));
  Options.archiveName = "ARC.ZQ";
  scriptedKey = 'Y';
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  int code = 0;
  try {
    ConvertToSfx();
  } catch (const FatalErrorThrown& e) {
    code = static_cast<int>(e.code);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(ReadBytes("ARC.EXE"), Bytes("old"));
  EXPECT_TRUE(Driver.tempProgram.Exists());  // the driver's cleanup removes it
}

TEST_F(ConvertTest, BreakStopsTheCopyAndLeavesTheOldExe) {
  WriteBytes("ARC.EXE", Bytes("old"));
  scriptedKey = 'Y';
  breakRequested = 1;
  const int code = Convert("ARC.ZQ", BuildArchive({{.name = "A.TXT", .data = Bytes("abc")}}));
  breakRequested = 0;
  EXPECT_EQ(code, 27);
  EXPECT_EQ(ReadBytes("ARC.EXE"), Bytes("old"));
  EXPECT_TRUE(Driver.tempProgram.Exists());  // the driver's cleanup removes it
}

}  // namespace
