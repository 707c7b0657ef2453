#include "archive/archive_time.h"

namespace {

// Indexed by the 4-bit month field; 0 and 13..15 never come from DOS.
constexpr uint16_t daysBeforeMonth[16] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366, 366, 366};

}  // namespace

uint32_t DosToArchiveTime(uint16_t date, uint16_t time) {
  uint32_t year = 1980u + (date >> 9);
  uint32_t month = (date >> 5) & 15u;
  uint32_t day = date & 31u;
  uint32_t hours = time >> 11;
  uint32_t minutes = (time >> 5) & 63u;
  uint32_t seconds = 2u * (time & 31u);
  uint32_t days = (year - 1970) * 365 + (year - 1969) / 4 + daysBeforeMonth[month] + day - 1;
  if (year % 4 == 0 && month >= 3) ++days;
  return days * 86400u + hours * 3600u + minutes * 60u + seconds + 14400u;
}

CalendarTime SplitArchiveSeconds(uint32_t s) {
  uint32_t days = s / 86400;
  uint32_t r = s % 86400;
  uint32_t q = days / 1461;
  uint32_t d = days % 1461;
  uint32_t k = 0;
  if (d >= 365) {
    d -= 365;
    k = 1;
    if (d >= 365) {
      d -= 365;
      k = 2;
      if (d >= 366) {
        d -= 366;
        k = 3;
      }
    }
  }
  bool leap = k == 2;
  unsigned month = 12;
  uint32_t before = 0;
  for (; month >= 1; --month) {
    before = daysBeforeMonth[month] + ((leap && month >= 3) ? 1u : 0u);
    if (d >= before) break;
  }
  return CalendarTime{1970 + 4 * q + k, month, d - before + 1, r / 3600, (r % 3600) / 60, r % 60};
}

DosDateTime ArchiveTimeToDos(uint32_t archiveTime) {
  CalendarTime c = SplitArchiveSeconds(archiveTime - 14400u);
  uint32_t date = ((c.year - 1980) << 9) + (c.month << 5) + c.day;
  uint32_t time = (c.hours << 11) + (c.minutes << 5) + (c.seconds / 2);
  return ((date & 0xFFFF) << 16) | (time & 0xFFFF);
}
