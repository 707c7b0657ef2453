// The archive time: seconds since 1970-01-01 00:00 to the file's local DOS
// date and time, plus 14,400. Every year divisible by 4 is a leap year.
#pragma once
#include <cstdint>

#include "platform/dos_types.h"

uint32_t DosToArchiveTime(uint16_t date, uint16_t time);
// True when the DOS date and time name a moment of that calendar (month 1 to
// 12, a day of that month, hours to 23, minutes to 59) whose seconds since
// 1970 fit in 32 bits: from 1980-01-01 00:00:00 to 2106-02-06 06:28:14.
// Exactly these come back unchanged from ArchiveTimeToDos(DosToArchiveTime(...)).
bool ArchiveTimeHolds(DosDateTime dosDateTime);
// DOS date in the high half, DOS time in the low half.
DosDateTime ArchiveTimeToDos(uint32_t archiveTime);

// Calendar fields of seconds since 1970 under the same leap rule.
struct CalendarTime {
  unsigned year, month, day, hours, minutes, seconds;
};
CalendarTime SplitArchiveSeconds(uint32_t secondsSince1970);
