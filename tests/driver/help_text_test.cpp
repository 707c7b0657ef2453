#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver/help_screen.h"
#include "driver/program_end.h"
#include "support/temp_dir.h"

namespace {

std::string UsageText() {
  std::string path = __FILE__;
  path = path.substr(0, path.rfind("/tests/")) + "/src/driver/usage_text.txt";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Unpack(const std::vector<uint8_t>& packed, size_t capacity = 65536) {
  std::vector<uint8_t> out(capacity);
  const size_t n = UnpackHelpText(packed.data(), packed.size(), out.data(), out.size());
  EXPECT_LE(n, capacity);
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

std::vector<uint8_t> GeneratedBlock() {
  return std::vector<uint8_t>(kPackedHelpText, kPackedHelpText + kPackedHelpTextSize);
}

// Writes the packed format for hand-built streams: a word's place is taken
// when its first bit is due and the next right after its 16th bit.
class StreamBuilder {
 public:
  StreamBuilder() { Reserve(); }
  void Bit(unsigned bit) {
    if (bit) bytes_[word_ + used_ / 8] = static_cast<uint8_t>(bytes_[word_ + used_ / 8] | (1u << (used_ % 8)));
    if (++used_ == 16) Reserve();
  }
  void Bits(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
  }
  void Byte(unsigned value) { bytes_.push_back(static_cast<uint8_t>(value)); }

  void Literal(char c) {
    Bit(1);
    Byte(static_cast<uint8_t>(c));
  }
  void ShortMatch(unsigned distance, bool withHighBits) {
    const unsigned offset = 0x10000u - distance;
    Bit(0);
    Bit(0);
    Byte(offset & 0xFF);
    Bit(withHighBits);
    if (withHighBits) Bits((offset >> 8) & 7u, 3);
  }
  void LongMatch(unsigned distance, unsigned length) {
    const unsigned offset = 0x10000u - distance;
    const unsigned high = offset >> 8;
    Bit(0);
    Bit(1);
    Byte(offset & 0xFF);
    if (high >= 0xFE) {
      Bit(high & 1u);
      Bit(1);
    } else if (high >= 0xFC) {
      Bit(high & 1u);
      Bit(0);
      Bit(1);
    } else {
      const int extension = high >= 0xF8 ? 1 : high >= 0xF0 ? 2 : 3;
      const unsigned field = high - (extension == 1 ? 0xF8u : extension == 2 ? 0xF0u : 0xE0u);
      Bit((field >> extension) & 1u);
      Bit(0);
      for (int i = extension - 1; i >= 0; --i) {
        Bit(0);
        Bit((field >> i) & 1u);
      }
      if (extension < 3) Bit(1);
    }
    if (length <= 6) {
      Bits(1, static_cast<int>(length - 2));
    } else if (length <= 8) {
      Bits(0b00001, 5);
      Bit(length == 8);
    } else if (length <= 16) {
      Bits(0b000000, 6);
      Bits(length - 9, 3);
    } else {
      Bits(0b000001, 6);
      Byte(length - 17);
    }
  }
  void End() {
    Bit(0);
    Bit(0);
    Byte(0);
    Bit(0);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Reserve() {
    word_ = bytes_.size();
    used_ = 0;
    bytes_.push_back(0);
    bytes_.push_back(0);
  }
  std::vector<uint8_t> bytes_;
  size_t word_ = 0;
  unsigned used_ = 0;
};

void CopyMatch(std::string& text, size_t distance, size_t length) {
  for (size_t i = 0; i < length; ++i) text += text[text.size() - distance];
}

TEST(HelpText, GeneratedBlockUnpacksToTheUsageText) {
  const std::string text = UsageText();
  ASSERT_EQ(text.size() > 2 ? text.substr(text.size() - 2) : "", "\r\n");
  EXPECT_EQ(Unpack(GeneratedBlock()), text);
  // Literals alone would take more room than the text; matches make it small.
  EXPECT_LT(kPackedHelpTextSize * 3, text.size() * 2);
}

TEST(HelpText, UsageTextLayout) {
  const std::string text = UsageText();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size());  // nothing after the last line end
  ASSERT_GE(lines.size(), 35u);
  EXPECT_EQ(lines[0], "Usage :  vark <command> [/|-<switch>] archive [@list] [mask..] [path\\]");
  // The temporary archive goes beside the archive; "/" ends a folder as "\\" does.
  EXPECT_EQ(lines[18], "  w<path>   - folder for the temporary archive, by default - the archive's");
  EXPECT_EQ(lines[21], "?  k         - keep going: read on past damaged members (l, t, e, x)");
  EXPECT_EQ(lines[22], "  path      - extraction folder, ends with / or \\ (made when missing)");
  EXPECT_EQ(lines[33], "  vark d /wc:\\tmp arc1 *t*.*n");
  EXPECT_EQ(lines[34], "");
  EXPECT_EQ(text.find('?'), text.find("?  k"));  // the first "?" is the pause mark
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST(UnpackHelpText, BitOrderAndWordTiming) {
  // Two literals and the end code: bits 1 1 0 0 0 in the first word.
  EXPECT_EQ(Unpack({0x03, 0x00, 'A', 'B', 0x00}), "AB");
  // Seventeen literals: the second word is taken right after the 16th bit,
  // before the 16th literal byte.
  std::vector<uint8_t> packed = {0xFF, 0xFF};
  for (char c = 'a'; c <= 'o'; ++c) packed.push_back(static_cast<uint8_t>(c));
  packed.insert(packed.end(), {0x01, 0x00, 'p', 'q', 0x00});
  EXPECT_EQ(Unpack(packed), "abcdefghijklmnopq");
}

TEST(UnpackHelpText, EveryCode) {
  std::mt19937 random(7);
  std::string expected;
  StreamBuilder stream;
  for (int i = 0; i < 8300; ++i) {
    const char c = static_cast<char>('A' + random() % 26);
    expected += c;
    stream.Literal(c);
  }
  struct Match {
    unsigned distance, length;
  };
  // Short matches without and with the three high bits (offset low byte 0
  // needs the high bits: alone it is the end code).
  for (const unsigned d : {1u, 2u, 255u}) {
    stream.ShortMatch(d, false);
    CopyMatch(expected, d, 2);
  }
  for (const unsigned d : {1u, 256u, 300u, 2048u}) {
    stream.ShortMatch(d, true);
    CopyMatch(expected, d, 2);
  }
  // Long matches: every offset range (0 to 3 extension bits) and every
  // length code, the range ends included.
  const Match longMatches[] = {
      {1, 3},      {512, 4},    {513, 5},    {1024, 6},   {1025, 7},   {2048, 8},
      {2049, 9},   {4096, 16},  {4097, 17},  {8192, 272}, {6000, 100}, {3, 12},
      {1, 272},    {2, 15},     {700, 3},    {7777, 8},
  };
  for (const Match& m : longMatches) {
    stream.LongMatch(m.distance, m.length);
    CopyMatch(expected, m.distance, m.length);
  }
  stream.End();
  const std::string unpacked = Unpack(stream.bytes());
  ASSERT_EQ(unpacked.size(), expected.size());
  EXPECT_TRUE(unpacked == expected);
  // The copy overlaps itself: offset -1 repeats the last byte.
  const std::string run = expected.substr(expected.size() - 272 - 17, 272);
  EXPECT_EQ(run, std::string(272, run[0]));
}

TEST(UnpackHelpText, DamagedOrTruncatedStreamsStopSafely) {
  const std::string text = UsageText();
  const std::vector<uint8_t> block = GeneratedBlock();
  // Every truncation yields a prefix of the text; the exact-size copies let
  // the sanitizer see any read beyond the end.
  for (size_t size = 0; size < block.size(); ++size) {
    const std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(size));
    const std::string out = Unpack(cut);
    ASSERT_EQ(out, text.substr(0, out.size())) << size;
  }
  // A full output area ends the unpacking there.
  EXPECT_EQ(Unpack(block, 10), text.substr(0, 10));
  EXPECT_EQ(Unpack(block, 0), "");
  // A match reaching before the first byte is not followed.
  StreamBuilder early;
  early.Literal('x');
  early.LongMatch(5, 3);
  early.End();
  EXPECT_EQ(Unpack(early.bytes()), "x");
  // Random bytes: bounded output, no fault.
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> noise(random() % 400);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    Unpack(noise, 1 + random() % 3000);
  }
}

std::string WithLineFeeds(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

TEST(ShowHelp, IntoAFileTheWholeTextWithoutPauseAndExitCodeOne) {
  TempDir dir;
  const std::string captured = dir.path() + "/help.out";
  // Into a file the text comes whole: a pause serves only a screen. The
  // program ends with 1.
  EXPECT_EXIT(
      {
        setsid();
        const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        try {
          ShowHelp(1);
        } catch (const ProgramEnd& end) {
          std::_Exit(end.exitCode);
        }
      },
      testing::ExitedWithCode(1), "");
  const std::string text = UsageText();
  const size_t mark = text.find('?');
  const std::string expected = WithLineFeeds(text.substr(0, mark)) + WithLineFeeds(text.substr(mark + 1));
  const std::vector<uint8_t> written = ReadBytes(captured);
  EXPECT_EQ(std::string(written.begin(), written.end()), expected);
}

}  // namespace
