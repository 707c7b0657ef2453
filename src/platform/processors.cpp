/*
 * Works out a CPU count from the affinity mask and the cgroup quota and takes the smaller.
 * CpuQuota matches the lines of the process's cgroup list to mounts found by FindMount, then
 * climbs from the process's group to the mount's root, asking QuotaAt about each directory.
 * Throughout, 0 means no known limit, so zeros are left out when a minimum is taken.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The parts are views into text, which must outlive them. Empty parts are kept: "0::/a" split at
// ':' gives "0", "" and "/a".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Compares whole tokens, so "cpu" is not found in "cpuset,cpuacct".
bool HasToken(std::string_view list, std::string_view token) {
  for (std::string_view part : Split(list, ','))
    if (part == token) return true;
  return false;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened reads as empty text, which ends up as no quota.
  return in ? text.str() : std::string();
}

// A mounted cgroup hierarchy: where it is, and which cgroup is its root.
struct Hierarchy {
  std::string mountPoint;
  std::string root;
};

// The mount of cgroup2 (v2), or of the v1 hierarchy holding the cpu controller.
bool FindMount(std::string_view mountInfo, bool v2, Hierarchy& found) {
  for (std::string_view line : Split(mountInfo, '\n')) {
    // The number of optional fields before " - " varies, so each side is indexed from its own
    // start. "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup rw" gives the root "/" and the mount
    // point "/sys/fs/cgroup".
    const size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = Split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const bool matches = v2 ? after[0] == "cgroup2" : after[0] == "cgroup" && HasToken(after[2], "cpu");
    if (!matches) continue;
    found = Hierarchy{std::string(before[4]), std::string(before[3])};
    return true;
  }
  return false;
}

// CPUs, rounded up, of a quota over its period; 0 for none.
unsigned QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // 150000 over 100000 gives 249999 / 100000, so 2 CPUs.
  return static_cast<unsigned>((quota + period - 1) / period);
}

unsigned QuotaAt(const std::string& dir, bool v2) {
  if (v2) {
    std::istringstream text(ReadSmallFile(dir + "/cpu.max"));
    std::string quota;
    long long period = 0;
    // The quota is read as text because cpu.max may hold "max 100000", which means no limit.
    if (!(text >> quota >> period) || quota == "max") return 0;
    try {
      return QuotaCpus(std::stoll(quota), period);
    } catch (const std::exception&) {
      return 0;
    }
  }
  long long quota = 0, period = 0;
  // A missing file leaves 0 and an unlimited v1 group holds -1; QuotaCpus turns both into 0.
  std::istringstream(ReadSmallFile(dir + "/cpu.cfs_quota_us")) >> quota;
  std::istringstream(ReadSmallFile(dir + "/cpu.cfs_period_us")) >> period;
  return QuotaCpus(quota, period);
}

}  // namespace

unsigned CpuQuota(std::string_view cgroups, std::string_view mountInfo, const std::string& root) {
  unsigned lowest = 0;
  for (std::string_view line : Split(cgroups, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ':');
    if (fields.size() < 3) continue;
    // The v2 line has the form "0::/path", with no controllers named.
    const bool v2 = fields[0] == "0" && fields[1].empty();
    if (!v2 && !HasToken(fields[1], "cpu")) continue;
    Hierarchy hierarchy;
    if (!FindMount(mountInfo, v2, hierarchy)) continue;
    // The group's path as the mount shows it: below the mount's own root.
    std::string path(line.substr(fields[0].size() + fields[1].size() + 2));
    if (hierarchy.root != "/" && path.compare(0, hierarchy.root.size(), hierarchy.root) == 0)
      path.erase(0, hierarchy.root.size());
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    // Each group up to the hierarchy's root limits the ones below it.
    for (;;) {
      const std::string dir = root + hierarchy.mountPoint + (path == "/" ? "" : path);
      const unsigned cpus = QuotaAt(dir, v2);
      if (cpus != 0 && (lowest == 0 || cpus < lowest)) lowest = cpus;
      // Tested after the quota is read, so the root group counts too. "/a/b" is cut to "/a", then
      // to "/".
      if (path == "/") break;
      const size_t cut = path.find_last_of('/');
      path.resize(cut == 0 ? 1 : cut);
    }
  }
  return lowest;
}

unsigned UsableProcessors() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  // Reached when the mask could not be read; this call may itself return 0, hence the final
  // fallback to 1.
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  const unsigned quota =
      CpuQuota(ReadSmallFile("/proc/self/cgroup"), ReadSmallFile("/proc/self/mountinfo"), std::string());
  if (quota != 0 && (cpus == 0 || quota < cpus)) cpus = quota;
  return cpus == 0 ? 1 : cpus;
}
