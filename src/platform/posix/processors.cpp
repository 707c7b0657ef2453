#include "platform/processors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>
#include <vector>

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool HasToken(std::string_view list, std::string_view token) {
  for (std::string_view part : Split(list, ','))
    if (part == token) return true;
  return false;
}

// The whole of a small text file, or "" when it cannot be read. Plain reads
// and no streams: the self-extractor, which runs this too, carries no C++
// streams or locales in its image.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) text.clear();
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// The whitespace-separated words of a text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (;;) {
    start = text.find_first_not_of(" \t\n", start);
    if (start == std::string_view::npos) return words;
    const size_t end = text.find_first_of(" \t\n", start);
    words.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return words;
    start = end;
  }
}

// The number a word begins with, as a stream would read it; false when it
// begins with none or one too large.
bool LeadingNumber(std::string_view word, long long& value) {
  const std::from_chars_result r = std::from_chars(word.data(), word.data() + word.size(), value);
  return r.ec == std::errc{};
}

// A mounted cgroup hierarchy: where it is, and which cgroup is its root.
struct Hierarchy {
  std::string mountPoint;
  std::string root;
};

// The mount of cgroup2 (v2), or of the v1 hierarchy holding the cpu controller.
bool FindMount(std::string_view mountInfo, bool v2, Hierarchy& found) {
  for (std::string_view line : Split(mountInfo, '\n')) {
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
  return static_cast<unsigned>((quota + period - 1) / period);
}

unsigned QuotaAt(const std::string& dir, bool v2) {
  long long quota = 0, period = 0;
  if (v2) {
    const std::string text = ReadSmallFile(dir + "/cpu.max");
    const std::vector<std::string_view> words = Words(text);
    if (words.size() < 2 || words[0] == "max" || !LeadingNumber(words[1], period)) return 0;
    return LeadingNumber(words[0], quota) ? QuotaCpus(quota, period) : 0;
  }
  const std::string quotaText = ReadSmallFile(dir + "/cpu.cfs_quota_us");
  const std::string periodText = ReadSmallFile(dir + "/cpu.cfs_period_us");
  const std::vector<std::string_view> quotaWords = Words(quotaText), periodWords = Words(periodText);
  if (quotaWords.empty() || !LeadingNumber(quotaWords[0], quota)) quota = 0;
  if (periodWords.empty() || !LeadingNumber(periodWords[0], period)) period = 0;
  return QuotaCpus(quota, period);
}

}  // namespace

unsigned CpuQuota(std::string_view cgroups, std::string_view mountInfo, const std::string& root) {
  unsigned lowest = 0;
  for (std::string_view line : Split(cgroups, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ':');
    if (fields.size() < 3) continue;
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
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  const unsigned quota =
      CpuQuota(ReadSmallFile("/proc/self/cgroup"), ReadSmallFile("/proc/self/mountinfo"), std::string());
  if (quota != 0 && (cpus == 0 || quota < cpus)) cpus = quota;
  return cpus == 0 ? 1 : cpus;
}
