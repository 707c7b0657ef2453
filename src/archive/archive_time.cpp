#include "archive/archive_time.h"

#include "coding/zq_format.h"

namespace {

// Indexed by the 4-bit month field; 0 and 13..15 never come from DOS.
constexpr uint16_t daysBeforeMonth[16] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366, 366, 366};

// The archive time before it is kept in 32 bits; a day field of 0 counts
// as the day before the first.
uint64_t UnwrappedArchiveTime(uint16_t date, uint16_t time) {
  const uint64_t year = 1980u + (date >> 9);
  const uint64_t month = (date >> 5) & 15u;
  const uint64_t day = date & 31u;
  const uint64_t hours = time >> 11;
  const uint64_t minutes = (time >> 5) & 63u;
  const uint64_t seconds = 2u * (time & 31u);
  uint64_t days = (year - 1970) * 365 + (year - 1969) / 4 + daysBeforeMonth[month] + day - 1;
  if (year % 4 == 0 && month >= 3) ++days;
  return days * 86400u + hours * 3600u + minutes * 60u + seconds + kArchiveTimeBias;
}

}  // namespace

uint32_t DosToArchiveTime(uint16_t date, uint16_t time) {
  return static_cast<uint32_t>(UnwrappedArchiveTime(date, time));  // wraps for dates after early 2106
}

bool ArchiveTimeHolds(DosDateTime dosDateTime) {
  const uint16_t date = DosDate(dosDateTime), time = DosTime(dosDateTime);
  const unsigned year = 1980u + (date >> 9), month = (date >> 5) & 15u, day = date & 31u;
  if (month < 1 || month > 12 || day < 1) return false;
  const unsigned monthDays =
      month == 12 ? 31u : daysBeforeMonth[month + 1] - daysBeforeMonth[month] + (month == 2 && year % 4 == 0);
  if (day > monthDays || (time >> 11) > 23 || ((time >> 5) & 63u) > 59 || (time & 31u) > 29) return false;
  // The seconds since 1970 must fit: ArchiveTimeToDos takes the bias off
  // in 32 bits, so the last hours before that bound come back through a
  // wrapped archive time all the same.
  return UnwrappedArchiveTime(date, time) - kArchiveTimeBias <= UINT32_MAX;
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
