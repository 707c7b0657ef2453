#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteText(path, text);
}

const std::string kV2Mount = "30 20 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";

// The lowest quota from the process's group up to the root counts, rounded
// up to whole CPUs; "max" and -1 set none.
TEST(CpuQuota, CgroupVersionTwoTakesTheLowestOnTheWayUp) {
  TempDir dir;
  const std::string root = std::filesystem::current_path().string();
  Put(root + "/sys/fs/cgroup/a/b/cpu.max", "max 100000\n");
  Put(root + "/sys/fs/cgroup/a/cpu.max", "250000 100000\n");
  Put(root + "/sys/fs/cgroup/cpu.max", "800000 100000\n");
  EXPECT_EQ(CpuQuota("0::/a/b\n", kV2Mount, root), 3u);
  EXPECT_EQ(CpuQuota("0::/a\n", kV2Mount, root), 3u);
  EXPECT_EQ(CpuQuota("0::/\n", kV2Mount, root), 8u);
  Put(root + "/sys/fs/cgroup/a/cpu.max", "max 100000\n");
  Put(root + "/sys/fs/cgroup/cpu.max", "50000 100000\n");
  EXPECT_EQ(CpuQuota("0::/a/b\n", kV2Mount, root), 1u);  // half a CPU is one worker
  std::filesystem::remove(root + "/sys/fs/cgroup/cpu.max");
  EXPECT_EQ(CpuQuota("0::/a/b\n", kV2Mount, root), 0u);
  EXPECT_EQ(CpuQuota("0::/a/b\n", "", root), 0u);  // no such hierarchy mounted
}

// Version 1: the hierarchy that holds the cpu controller; a container sees
// its own group as the mount's root.
TEST(CpuQuota, CgroupVersionOneReadsTheCpuHierarchy) {
  TempDir dir;
  const std::string root = std::filesystem::current_path().string();
  const std::string mounts =
      "37 36 0:33 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"
      "38 36 0:34 /docker/x /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
  Put(root + "/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n");
  Put(root + "/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  const std::string groups = "3:cpuset:/\n2:cpu,cpuacct:/docker/x\n1:name=systemd:/docker/x\n0::/\n";
  EXPECT_EQ(CpuQuota(groups, mounts, root), 2u);
  Put(root + "/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(CpuQuota(groups, mounts, root), 0u);
  EXPECT_EQ(CpuQuota("3:cpuset:/\n2:cpuacct:/\n", mounts, root), 0u);  // cpuacct is not cpu
}

// The affinity mask counts, not the machine's CPUs.
TEST(UsableProcessors, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  const unsigned all = UsableProcessors();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableProcessors(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
