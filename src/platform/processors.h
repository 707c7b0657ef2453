// How many CPUs this process may keep busy, as the host limits it.
#pragma once
#include <string>
#include <string_view>

// The CPUs of the process's affinity mask, lowered to the CPU quota of its
// control group where one is set (cgroup v2 cpu.max, v1 cpu.cfs_quota_us
// over cpu.cfs_period_us, rounded up; the lowest quota on the way up to the
// hierarchy's root counts). At least 1.
unsigned UsableProcessors();

// The quota part, from the texts of /proc/self/cgroup and
// /proc/self/mountinfo, with the cgroup files read below `root` ("" for the
// host's own file system): the quota in CPUs, rounded up, or 0 for none.
unsigned CpuQuota(std::string_view cgroups, std::string_view mountInfo, const std::string& root);
