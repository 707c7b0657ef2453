/*
 * Resets the kernel's high-water mark, samples the resident size, runs the work and subtracts that
 * sample from the new mark.
 */
#include "support/peak_memory.h"

#include <fstream>
#include <string>

namespace {

// A "Name:   123 kB" line of /proc/self/status.
std::optional<uint64_t> StatusKib(const std::string& name) {
  // For "VmHWM:   123 kB" the result is 123: stoull skips the blanks and stops at the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> PeakGrowthKib(const std::function<void()>& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the high-water mark becomes the current size
    // Flushing here shows a refused reset before work runs; work is then not run at all.
    if (!reset.flush()) return std::nullopt;
  }
  const std::optional<uint64_t> before = StatusKib("VmRSS");
  work();
  const std::optional<uint64_t> peak = StatusKib("VmHWM");
  if (!before || !peak) return std::nullopt;
  // Clamped at 0, since the unsigned difference would wrap.
  return *peak > *before ? *peak - *before : 0;
}
