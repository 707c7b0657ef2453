// The archive time: seconds since 1970-01-01 00:00 to the file's local DOS
// date and time, plus 14,400. Every year divisible by 4 is a leap year.
#pragma once
#include <cstdint>

#include "platform/dos_types.h"

uint32_t DosToArchiveTime(uint16_t date, uint16_t time);
// DOS date in the high half, DOS time in the low half.
DosDateTime ArchiveTimeToDos(uint32_t archiveTime);

// Calendar fields of seconds since 1970 under the same leap rule.
struct CalendarTime {
  unsigned year, month, day, hours, minutes, seconds;
};
CalendarTime SplitArchiveSeconds(uint32_t secondsSince1970);
