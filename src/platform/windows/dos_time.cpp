// DOS times through the system's own conversions: FileTimeToDosDateTime
// and back, in local time.
#include "platform/dos_time.h"

#include "platform/windows/win32.h"

namespace {

// A FILETIME counts in steps of 100 nanoseconds.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in ticks since 1601

FILETIME FromTicks(uint64_t ticks) {
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

DosDateTime DosDateTimeFromHost(std::time_t t) {
  const int64_t seconds = static_cast<int64_t>(t);
  // Times before 1970 become the first DOS date, 1980-01-01 at midnight: year offset 0, month 1
  // and day 1 pack into 33.
  if (seconds < 0) return MakeDosDateTime((0 << 9) | (1 << 5) | 1, 0);
  return DosDateTimeOf(FromTicks(kUnixEpoch + static_cast<uint64_t>(seconds) * kTicksPerSecond));
}

// DOS times are local, so they pass through UTC before the epoch is subtracted. A date the system
// rejects, such as month 0, gives -1.
std::time_t HostTimeFromDos(DosDateTime dosDateTime) {
  FILETIME local{}, utc{};
  if (!::DosDateTimeToFileTime(DosDate(dosDateTime), DosTime(dosDateTime), &local) ||
      !::LocalFileTimeToFileTime(&local, &utc))
    return static_cast<std::time_t>(-1);
  const uint64_t ticks = Ticks(utc);
  // The subtraction is unsigned and would wrap for earlier times.
  if (ticks < kUnixEpoch) return static_cast<std::time_t>(-1);
  return static_cast<std::time_t>((ticks - kUnixEpoch) / kTicksPerSecond);
}
