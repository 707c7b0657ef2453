#include "platform/processors.h"

#include "platform/windows/win32.h"

// The processors of the process's affinity mask; a job object's CPU rate
// is not read.
unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (DWORD_PTR mask = process; mask != 0; mask &= mask - 1) ++count;
  return count;
}

// Control groups are Linux's.
unsigned CpuQuota(std::string_view, std::string_view, const std::string&) { return 0; }
