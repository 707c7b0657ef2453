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
#include "support/test_hooks.h"

namespace {

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options = OptionSet{};
    Options.command = CommandKind::Add;
  }
  TempDir dir_;
};

TEST_F(ListFileTest, PlainArgumentIsOneMask) {
  MaskList list;
  AddMaskArgument("*.C", list);
  AddMaskArgument("SUB\\", list);
  EXPECT_EQ(list, (MaskList{"*.C", "SUB\\*.*"}));
}

TEST_F(ListFileTest, LinesAreUpperCasedAndTakenAsTheyStand) {
  // CR LF and LF line ends; blanks are kept; "@" lines do not nest.
  WriteText("LIST.TXT", "*.c\r\n\r\n@more\n.\n@MORE.\n a b \nsub\\\n\xe4x.c\n");
  WriteText("MORE", "never.read\n");
  MaskList list{"FIRST."};
  AddMaskArgument("@LIST.TXT", list);
  EXPECT_EQ(list, (MaskList{"FIRST.", "*.C", ".", "@MORE.", ".", "@MORE.", " A B .", "SUB\\*.*", "\xe4X.C"}));
}

TEST_F(ListFileTest, DerivedMasksApplyToListLines) {
  Options.command = CommandKind::Extract;
  WriteText("LIST", "*.txt\nreadme\n");
  MaskList list;
  AddMaskArgument("@LIST", list);
  EXPECT_EQ(list, (MaskList{"*\\*.TXT", "*.TXT", "README."}));
}

TEST_F(ListFileTest, VeryLongLinesAndOddBytesAreCut) {
  std::string text = std::string(100000, 'a') + "\n";
  text += std::string("\0\x01\xff*", 4) + "\n";
  text += std::string(300, '?');  // no line end at the end of the file
  WriteText("LONG", text);
  MaskList list;
  AddMaskArgument("@LONG", list);
  ASSERT_GE(list.size(), 3u);
  for (const std::string& mask : list) EXPECT_LE(mask.size(), 255u);
  EXPECT_EQ(list.front(), std::string(255, 'A'));
  EXPECT_EQ(list.back(), std::string(255, '?'));
  EXPECT_NE(std::find(list.begin(), list.end(), std::string("\0\x01\xff*.", 5)), list.end());
}

// Without its masks a command would act on every file or member.
TEST_F(ListFileTest, ListFileThatCannotBeOpenedIsFatal) {
  for (const char* argument : {"@NOSUCH.LST", "@", "@NODIR\\LIST"}) {
    MaskList list;
    try {
      AddMaskArgument(argument, list);
      ADD_FAILURE() << argument << " was accepted";
    } catch (const FatalErrorThrown& e) {
      EXPECT_EQ(e.code, ErrorCode::CantOpenListFile) << argument;
      EXPECT_EQ(ListFileMessage(), "Can't open list file " + std::string(argument).substr(1));
    }
    EXPECT_TRUE(list.empty());
  }
}

// A device would be read for ever (/dev/zero) or wait for keys (a
// terminal); a folder is no list either. A pipe is a list.
TEST_F(ListFileTest, OnlyRegularFilesAndPipesAreRead) {
  for (const char* argument : {"@\\DEV\\ZERO", "@\\DEV\\NULL", "@."}) {
    MaskList list;
    try {
      AddMaskArgument(argument, list);
      ADD_FAILURE() << argument << " was accepted";
    } catch (const FatalErrorThrown& e) {
      EXPECT_EQ(e.code, ErrorCode::CantOpenListFile) << argument;
    }
    EXPECT_TRUE(list.empty());
  }
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::thread writer([] {
    const int fd = ::open("fifo", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a.c\nb.c\n", 8), 8);
    ::close(fd);
  });
  MaskList list;
  AddMaskArgument("@FIFO", list);
  writer.join();
  EXPECT_EQ(list, (MaskList{"A.C", "B.C"}));
}

// Far above real use, and a bound on what a mistaken list (a huge log)
// can take: a run takes 1,000,000 lines from its list files, not one more.
TEST_F(ListFileTest, ListLinesOfARunAreBounded) {
  {
    std::string lines;
    for (size_t i = 0; i < kMaxListMasks / 2; ++i) lines += "a\n";
    WriteText("HALF", lines);
  }
  MaskList list;
  AddMaskArgument("@HALF", list);
  AddMaskArgument("@HALF", list);
  EXPECT_EQ(list.size(), kMaxListMasks);
  WriteText("ONE", "b\n");
  try {
    AddMaskArgument("@ONE", list);
    ADD_FAILURE() << "the line past the bound was taken";
  } catch (const FatalErrorThrown& e) {
    EXPECT_EQ(e.code, ErrorCode::CantOpenListFile);
    EXPECT_EQ(ListFileMessage(), "Can't read list file ONE");
  }
  EXPECT_EQ(list.size(), kMaxListMasks);
}

TEST_F(ListFileTest, EmptyListFileAddsNothing) {
  WriteText("EMPTY", "");
  MaskList list;
  AddMaskArgument("@EMPTY", list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
