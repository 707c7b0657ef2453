/*
 * Builds the listing's fixed-width text fields and joins them into member and totals lines.
 * FormatMemberLine and FormatAttributes read the shared Header, so it must still hold the member
 * being shown. Fields are padded on the left and never cut, so an overlong value widens its line.
 */
#include "driver/list_format.h"

#include "archive/archive_time.h"
#include "archive/file_header.h"
#include "archive/methods.h"

namespace {

std::string TwoDigits(unsigned v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

// Sizes print as signed 32-bit numbers: 0xFFFFFFFF gives "-1".
std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

}  // namespace

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The tenth is cut, not rounded: 2 packed of 3 gives scaled 200, whole part 66, remainder 2, tenth
// 20 / 3 = 6, so " 66.6%". An original size of zero is answered first, as it would divide by zero.
std::string FormatRate(uint64_t packed, uint64_t original) {
  if (original == 0) return "100.0%";
  uint64_t scaled = packed * 100;
  uint64_t p = scaled / original;
  unsigned t = static_cast<unsigned>((scaled % original) * 10 / original);
  std::string tenth(1, static_cast<char>('0' + t));
  if (p < 100) return " " + TwoDigits(static_cast<unsigned>(p)) + "." + tenth + "%";
  return "100." + tenth + "%";
}

std::string FormatDate(uint32_t seconds) {
  CalendarTime c = SplitArchiveSeconds(seconds);
  return std::to_string(c.year) + "-" + TwoDigits(c.month) + "-" + TwoDigits(c.day);
}

std::string FormatTime(uint32_t seconds) {
  // Drops the whole days: 90061 leaves 3661, shown as 01:01:01.
  uint32_t s = seconds % 86400;
  return TwoDigits(s / 3600) + ":" + TwoDigits(s % 3600 / 60) + ":" + TwoDigits(s % 60);
}

// Attributes 0x21 give " r---a", then the method letter. Bit 0x08 is not shown.
std::string FormatAttributes() {
  const uint8_t a = Header.attributes;
  std::string out = " ";
  out += (a & 0x01) ? 'r' : '-';
  out += (a & 0x02) ? 'h' : '-';
  out += (a & 0x04) ? 's' : '-';
  out += (a & 0x10) ? 'd' : '-';
  out += (a & 0x20) ? 'a' : '-';
  out += MethodLetter(Header.type);
  return out;
}

std::string HexWord(uint16_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) out[static_cast<size_t>(i)] = digits[value & 15];
  return out;
}

std::string FormatMemberLine(uint32_t shownTime) {
  std::string line = Header.name;
  // Name and original size share 23 columns: a 10-character name leaves 13 for the size.
  size_t width = Header.name.size() < 23 ? 23 - Header.name.size() : 0;
  line += RightAligned(Signed(Header.originalSize), width);
  line += RightAligned(Signed(Header.packedSize), 11);
  line += RightAligned(FormatRate(Header.packedSize, Header.originalSize), 7);
  line += RightAligned(FormatDate(shownTime), 11);
  line += RightAligned(FormatTime(shownTime), 9);
  line += FormatAttributes();
  // Width 5 puts one space before the high half; the low half follows directly, so 0x12345678
  // reads " 12345678".
  line += RightAligned(HexWord(static_cast<uint16_t>(Header.crc >> 16)), 5);
  line += HexWord(static_cast<uint16_t>(Header.crc & 0xFFFF));
  return line;
}

// Widths 12 and 11 add up to the 23 columns of name and size, which keeps the totals under their
// member columns.
std::string FormatTotalsLine(uint16_t count, uint64_t original, uint64_t packed) {
  return RightAligned(std::to_string(count), 12) + RightAligned(std::to_string(original), 11) +
         RightAligned(std::to_string(packed), 11) + RightAligned(FormatRate(packed, original), 7);
}
