/*
 * Converts between host time and packed DOS date and time, both in local time, clamping host times
 * outside 1980 to 2107 to the nearest end.
 */
#include "platform/dos_time.h"

namespace {

constexpr DosDateTime kEarliest = MakeDosDateTime((0 << 9) | (1 << 5) | 1, 0);
// 31 December 2107, 23:59:58: seconds are stored halved, so 29 stands for 58.
constexpr DosDateTime kLatest = MakeDosDateTime((127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29);

}  // namespace

DosDateTime DosDateTimeFromHost(std::time_t t) {
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return kEarliest;
  int year = local.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  auto date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  auto time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
  return MakeDosDateTime(date, time);
}

std::time_t HostTimeFromDos(DosDateTime dosDateTime) {
  uint16_t date = DosDate(dosDateTime), time = DosTime(dosDateTime);
  struct tm local {};
  local.tm_year = ((date >> 9) & 0x7F) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = (time >> 11) & 0x1F;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  // mktime then works out itself whether summer time applied on that date.
  local.tm_isdst = -1;
  return std::mktime(&local);
}
