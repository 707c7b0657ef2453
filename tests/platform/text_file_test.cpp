/*
 * Tests how TextFile turns bytes into lines: where a line ends, how much of it is kept, and what
 * may be opened at all. Most cases write a small file, open it by its upper-case DOS name and call
 * ReadLine until AtEnd. LineCut is asked after each ReadLine, as it speaks of the line just read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_services.h"
#include "support/temp_dir.h"

namespace {

// Overwrites list.txt in the current folder, so the caller must hold a TempDir.
std::vector<std::string> ReadLines(const std::string& content) {
  WriteText("list.txt", content);
  TextFile file;
  EXPECT_TRUE(file.Open("LIST.TXT"));
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  file.Close();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextFile, SplitsLines) {
  TempDir dir;
  EXPECT_EQ(ReadLines(""), Lines{});
  EXPECT_EQ(ReadLines("*.c\r\n\r\n@more\r\n"), (Lines{"*.c", "", "@more"}));
  EXPECT_EQ(ReadLines("a\nb"), (Lines{"a", "b"}));  // last line without line end
  EXPECT_EQ(ReadLines("a\r\rb\r\n"), (Lines{"a\r\rb"}));  // only the CR before LF goes
  EXPECT_EQ(ReadLines("x\r"), (Lines{"x\r"}));
  EXPECT_EQ(ReadLines("\n\n"), (Lines{"", ""}));
}

TEST(TextFile, LongLinesAreCutAt255) {
  TempDir dir;
  std::string huge(100000, 'x');
  std::string at255(255, 'y');
  // The third line is 256 z, CR, q: the lone CR ends nothing, so the last z, the CR and the q are
  // all dropped up to the LF, leaving four lines.
  Lines lines = ReadLines(huge + "\r\n" + at255 + "\r\n" + std::string(256, 'z') + "\rq\r\nend");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], at255);
  EXPECT_EQ(lines[2], std::string(255, 'z'));
  EXPECT_EQ(lines[3], "end");
  // A CR LF split over the read buffer still ends the line cleanly.
  EXPECT_EQ(ReadLines(std::string(4095, 'a') + "\r\nb"), (Lines{std::string(255, 'a'), "b"}));
}

TEST(TextFile, SaysWhichLinesWereCut) {
  TempDir dir;
  WriteText("list.txt", std::string(255, 'a') + "\n" + std::string(256, 'b') + "\r\n" + std::string(255, 'c') + "\r\r\n");
  TextFile file;
  ASSERT_TRUE(file.Open("LIST.TXT"));
  std::vector<bool> cut;
  while (!file.AtEnd()) {
    file.ReadLine();
    cut.push_back(file.LineCut());
  }
  EXPECT_EQ(cut, (std::vector<bool>{false, true, true}));  // the kept CR is the 256th character
  EXPECT_FALSE(file.Failed());
  EXPECT_FALSE(file.Interrupted());
}

// A device could be read for ever or wait for keys, a folder holds no lines.
TEST(TextFile, OnlyRegularFilesAndPipesOpen) {
  TempDir dir;
  TextFile file;
  for (const char* name : {"\\DEV\\ZERO", "\\DEV\\NULL", "."}) EXPECT_FALSE(file.Open(name)) << name;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Three bytes fit in the pipe's buffer, so this does not block though nobody reads yet.
  ASSERT_EQ(::write(fds[1], "x\ny", 3), 3);
  ::close(fds[1]);
  // The /proc name lasts only while fds[0] is open, so the open must come before that close.
  ASSERT_TRUE(file.Open("\\PROC\\SELF\\FD\\" + std::to_string(fds[0])));
  ::close(fds[0]);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  EXPECT_EQ(lines, (Lines{"x", "y"}));
}

TEST(TextFile, OpenFailureAndReuse) {
  TempDir dir;
  TextFile file;
  EXPECT_FALSE(file.Open("NOSUCH.LST"));
  // After a failed open, a loop on AtEnd thus reads nothing.
  EXPECT_TRUE(file.AtEnd());
  WriteText("one.lst", "1\n");
  ASSERT_TRUE(file.Open("ONE.LST"));
  EXPECT_EQ(file.ReadLine(), "1");
  EXPECT_TRUE(file.AtEnd());
  ASSERT_TRUE(file.Open("ONE.LST"));  // reopening starts afresh
  EXPECT_FALSE(file.AtEnd());
}

}  // namespace
