// SPDX-License-Identifier: Apache-2.0
// The cores a process may use: its affinity, bounded by its control group's CPU quota at any
// level above it, in either hierarchy.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/usable_cores.h"

namespace vellorin {
namespace {

// Gives UsableCoresFrom an affinity, 12 online cores and a lookup into a map of file contents, and
// checks the number of cores it arrives at. The lookup returns nothing for a path the map lacks,
// which is how an absent file appears. The answer is the affinity, lowered where a quota allows
// less.
TEST(UsableCores, TheAffinityWithinTheControlGroupsQuota) {
  struct Case {
    const char* name;
    unsigned affinity;
    std::map<std::string, std::string> files;
    unsigned cores;
  };
  // A quota is divided by its period and rounded up: 150000 / 100000 is 1.5 and gives 2, while
  // 1000 / 100000 still gives 1. With v1 the two numbers come from separate files, and 400000 /
  // 100000 limits an affinity of 16 to 4.
  const Case cases[] = {
      {"no control group file", 6, {}, 6},
      {"v2, no quota", 8, {{"/proc/self/cgroup", "0::/app.slice\n"}, {"/sys/fs/cgroup/app.slice/cpu.max", "max 100000\n"}}, 8},
      {"v2, 1.5 cores", 8, {{"/proc/self/cgroup", "0::/app.slice\n"}, {"/sys/fs/cgroup/app.slice/cpu.max", "150000 100000\n"}}, 2},
      {"v2, a quota above", 8,
       {{"/proc/self/cgroup", "0::/a/b\n"}, {"/sys/fs/cgroup/a/b/cpu.max", "max 100000"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000"}}, 3},
      {"v2, quota above the affinity", 2, {{"/proc/self/cgroup", "0::/x\n"}, {"/sys/fs/cgroup/x/cpu.max", "800000 100000"}}, 2},
      {"v1, cpu controller", 16,
       {{"/proc/self/cgroup", "4:memory:/m\n3:cpu,cpuacct:/docker/1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/1/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/1/cpu.cfs_period_us", "100000\n"}}, 4},
      {"v1, no quota (-1)", 16,
       {{"/proc/self/cgroup", "3:cpu,cpuacct:/\n"}, {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}, 16},
      {"a tiny quota is still one core", 4, {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "1000 100000"}}, 1},
      {"no affinity known: the online cores", 0, {}, 12},
  };
  for (const Case& c : cases) {
    // An affinity of 0 stands for unknown, and the 12 online cores are used in its place.
    const unsigned cores = UsableCoresFrom(c.affinity, 12, [&](const std::string& path) -> std::optional<std::string> {
      const auto found = c.files.find(path);
      return found == c.files.end() ? std::nullopt : std::optional(found->second);
    });
    EXPECT_EQ(cores, c.cores) << c.name;
  }
}

}  // namespace
}  // namespace vellorin
