/*
 * Pins the exact text of an archive listing: column widths, rates, dates, times, attribute letters
 * and hex words. Two tests fill a FileHeader and compare the line built from it; the others call
 * the single formatters with edge values. Blanks are spelled out as counted strings, so a shifted
 * column fails.
 */
#include "driver/list_format.h"

#include <gtest/gtest.h>

#include "archive/file_header.h"

namespace {

constexpr uint32_t kDay = 86400;

TEST(ListFormat, MemberLineOfTheExample) {
  FileHeader Header;
  Header.name = "READ.ME";
  Header.originalSize = 10000;
  Header.packedSize = 4700;
  Header.crc = 0x0A1B2C3D;
  Header.attributes = 0x20;
  Header.type = 0x21;
  Header.time = 914558400;
  // The second argument is the time shown: 914558400 is 04:00:00 UTC on 1998-12-25, and 14400
  // seconds less gives midnight.
  std::string line = FormatMemberLine(Header, Header.time - 14400);
  EXPECT_EQ(line, "READ.ME" + std::string(11, ' ') + "10000" + std::string(7, ' ') + "4700" + "  47.0%" +
                      " 1998-12-25" + " 00:00:00" + " ----aA" + " 0A1B" + "2C3D");
  EXPECT_EQ(line.size(), 77u);
}

TEST(ListFormat, TwelveCharacterNameKeepsABlank) {
  FileHeader Header;
  Header.name = "ABCDEFGH.TXT";
  Header.originalSize = 1234567890;
  std::string line = FormatMemberLine(Header, 0);
  EXPECT_EQ(line.substr(0, 23), "ABCDEFGH.TXT 1234567890");
}

TEST(ListFormat, Rates) {
  struct Case {
    // An empty original counts as 100.0%, and the 0xFFFFFFFF pair would overflow if scaled in 32
    // bits.
    uint32_t packed, original;
    const char* text;
  } cases[] = {{0, 0, "100.0%"}, {4700, 10000, " 47.0%"}, {53, 1000, " 05.3%"},
               {10, 10, "100.0%"}, {0, 7, " 00.0%"}, {0xFFFFFFFF, 0xFFFFFFFF, "100.0%"}};
  for (const Case& c : cases) EXPECT_EQ(FormatRate(c.packed, c.original), c.text) << c.packed << "/" << c.original;
}

TEST(ListFormat, DatesFollowTheFourYearRule) {
  EXPECT_EQ(FormatDate((365 + 365 + 59) * kDay), "1972-02-29");
  EXPECT_EQ(FormatDate((365 + 365 + 60) * kDay), "1972-03-01");
  EXPECT_EQ(FormatDate(951782400u), "2000-02-29");
  // No century rule: the day after 2100-02-28 is shown as 2100-02-29.
  EXPECT_EQ(FormatDate(4107542400u), "2100-02-29");  // the real 2100-03-01
  EXPECT_EQ(FormatDate(0), "1970-01-01");
  EXPECT_EQ(FormatTime(86399), "23:59:59");
  EXPECT_EQ(FormatTime(3600 + 120 + 3), "01:02:03");
}

TEST(ListFormat, AttributesAndHex) {
  FileHeader Header;
  // 0x37 sets bits 0, 1, 2, 4 and 5, shown as r, h, s, d and a; bit 3 has no letter, as 0x08 below
  // shows.
  Header.attributes = 0x37;
  Header.type = 0x2E;
  EXPECT_EQ(FormatAttributes(Header), " rhsdaD");
  Header.attributes = 0x08;
  Header.type = 0x25;
  EXPECT_EQ(FormatAttributes(Header), " -----U");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x000A), "000A");
  EXPECT_EQ(FormatTotalsLine(0, 0, 0), std::string(11, ' ') + "0" + std::string(10, ' ') + "0" +
                                           std::string(10, ' ') + "0" + " 100.0%");
}

}  // namespace
