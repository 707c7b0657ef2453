#include "select/mask_arguments.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "select/options.h"
#include "support/temp_dir.h"

namespace {

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override { options_.command = CommandKind::Add; }
  // Adds to the include list, which the test then reads.
  MaskArgument Add(const std::string& text) {
    return AddMaskArgument(host_, options_, text, MaskKind::Include, BreakPoll{});
  }
  const MaskList& list() const { return options_.includeMasks; }
  TempDir dir_;
  Host host_;
  OptionSet options_;
};

TEST_F(ListFileTest, PlainArgumentIsOneMask) {
  Add("*.C");
  Add("SUB\\");
  EXPECT_EQ(list(), (MaskList{"*.C", "SUB\\*.*"}));
  // Each is remembered under the text the user wrote.
  ASSERT_EQ(options_.namedMasks.size(), 2u);
  EXPECT_EQ(options_.namedMasks[1].text, "SUB\\");
}

TEST_F(ListFileTest, LinesAreUpperCasedAndTakenAsTheyStand) {
  // CR LF and LF line ends; blanks are kept; "@" lines do not nest.
  WriteText("LIST.TXT", "*.c\r\n\r\n@more\n.\n@MORE.\n a b \nsub\\\n\xe4x.c\n");
  WriteText("MORE", "never.read\n");
  options_.includeMasks = {"FIRST."};
  EXPECT_EQ(Add("@LIST.TXT").status, MaskArgument::Status::Ok);
  EXPECT_EQ(list(), (MaskList{"FIRST.", "*.C", ".", "@MORE.", ".", "@MORE.", " A B .", "SUB\\*.*", "\xe4X.C"}));
}

TEST_F(ListFileTest, DerivedMasksApplyToListLines) {
  options_.command = CommandKind::Extract;
  WriteText("LIST", "*.txt\nreadme\n");
  Add("@LIST");
  EXPECT_EQ(list(), (MaskList{"*\\*.TXT", "*.TXT", "README."}));
}

TEST_F(ListFileTest, VeryLongLinesAndOddBytesAreCut) {
  std::string text = std::string(100000, 'a') + "\n";
  text += std::string("\0\x01\xff*", 4) + "\n";
  text += std::string(300, '?');  // no line end at the end of the file
  WriteText("LONG", text);
  const MaskArgument added = Add("@LONG");
  ASSERT_GE(list().size(), 3u);
  for (const std::string& mask : list()) EXPECT_LE(mask.size(), 255u);
  EXPECT_EQ(list().front(), std::string(255, 'A'));
  EXPECT_EQ(list().back(), std::string(255, '?'));
  EXPECT_NE(std::find(list().begin(), list().end(), std::string("\0\x01\xff*.", 5)), list().end());
  EXPECT_EQ(added.warnings, std::vector<std::string>{"LONG: 2 lines longer than 255 characters cut"});
}

// Without its masks a command would act on every file or member.
TEST_F(ListFileTest, ListFileThatCannotBeOpenedFails) {
  for (const char* argument : {"@NOSUCH.LST", "@", "@NODIR\\LIST"}) {
    const MaskArgument added = Add(argument);
    EXPECT_EQ(added.status, MaskArgument::Status::CannotOpen) << argument;
    EXPECT_EQ(added.listFile, std::string(argument).substr(1));
    EXPECT_TRUE(host_.failure.Pending()) << "the host's reason is kept for the report";
    EXPECT_TRUE(list().empty());
  }
}

// A device would be read for ever (/dev/zero) or wait for keys (a
// terminal); a folder is no list either. A pipe is a list.
TEST_F(ListFileTest, OnlyRegularFilesAndPipesAreRead) {
  for (const char* argument : {"@\\DEV\\ZERO", "@\\DEV\\NULL", "@."}) {
    EXPECT_EQ(Add(argument).status, MaskArgument::Status::CannotOpen) << argument;
    EXPECT_TRUE(list().empty());
  }
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::thread writer([] {
    const int fd = ::open("fifo", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a.c\nb.c\n", 8), 8);
    ::close(fd);
  });
  Add("@FIFO");
  writer.join();
  EXPECT_EQ(list(), (MaskList{"A.C", "B.C"}));
}

// A break ends the reading of a pipe that never ends, at once.
TEST_F(ListFileTest, BreakEndsTheReading) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int fd = ::open("fifo", O_RDWR);  // a writer that writes nothing
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "a.c\n", 4), 4);
  const BreakPoll broken{[](void*) { return true; }, nullptr};
  EXPECT_EQ(AddMaskArgument(host_, options_, "@FIFO", MaskKind::Include, broken).status,
            MaskArgument::Status::Interrupted);
  ::close(fd);
}

// Far above real use, and a bound on what a mistaken list (a huge log)
// can take: a run takes 1,000,000 lines from its list files, not one more.
TEST_F(ListFileTest, ListLinesOfARunAreBounded) {
  {
    std::string lines;
    for (size_t i = 0; i < kMaxListMasks / 2; ++i) lines += "a\n";
    WriteText("HALF", lines);
  }
  Add("@HALF");
  Add("@HALF");
  EXPECT_EQ(list().size(), kMaxListMasks);
  WriteText("ONE", "b\n");
  const MaskArgument added = Add("@ONE");
  EXPECT_EQ(added.status, MaskArgument::Status::CannotRead);
  EXPECT_EQ(added.listFile, "ONE");
  EXPECT_EQ(list().size(), kMaxListMasks);
}

TEST_F(ListFileTest, EmptyListFileAddsNothingAndSaysSo) {
  WriteText("EMPTY", "");
  const MaskArgument added = Add("@EMPTY");
  EXPECT_EQ(added.status, MaskArgument::Status::Ok);
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(added.warnings, std::vector<std::string>{"list file EMPTY holds no mask"});
}

}  // namespace
