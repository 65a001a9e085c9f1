// SPDX-License-Identifier: Apache-2.0
#include "core/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vellorin {

namespace {

// The cores a quota of `quota` microseconds per `period` allows: 150000 per 100000 is 2.
std::optional<unsigned> CoresOfQuota(double quota, double period) {
  // Negated comparisons also turn away NaN. A v1 quota of -1, or text that atof reads as 0, ends
  // here as no limit.
  if (!(quota > 0) || !(period > 0)) return std::nullopt;
  return unsigned(std::max(1.0, std::ceil(quota / period)));
}

// The folders of this process's control group and of those above it, for each hierarchy
// (v2's one, v1's cpu controller's), where a quota may stand.
std::vector<std::string> GroupFolders(const std::string& cgroups, bool& v2) {
  std::vector<std::string> folders;
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    // "0::/user.slice/..." (v2) or "4:cpu,cpuacct:/docker/..." (v1).
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    // With no first colon, first + 1 wraps to 0 and the second search fails too, so the line is
    // skipped.
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string base;
    if (controllers.empty()) {
      base = "/sys/fs/cgroup";
      v2 = true;
    } else {
      std::istringstream names(controllers);
      bool cpu = false;
      // Whole names are compared, so "cpuacct" or "cpuset" alone does not count as "cpu".
      for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
      if (!cpu) continue;
      base = "/sys/fs/cgroup/" + controllers;
    }
    // From the group up to the root: "/a/b" gives base/a/b, base/a, then base. Keeping at least
    // one character turns "/a" into "/", which ends the loop.
    for (;;) {
      folders.push_back(base + (path == "/" ? "" : path));
      if (path == "/" || path.empty()) break;
      path = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    }
  }
  return folders;
}

}  // namespace

unsigned UsableCoresFrom(unsigned affinityCores, unsigned onlineCores,
                         const std::function<std::optional<std::string>(const std::string& path)>& read) {
  // hardware_concurrency may report 0 when it cannot tell, hence the floor of one.
  unsigned cores = affinityCores > 0 ? affinityCores : std::max(1u, onlineCores);
  const std::optional<std::string> cgroups = read("/proc/self/cgroup");
  if (!cgroups) return cores;
  bool v2 = false;
  // A quota on a parent group binds its children too, so the tightest one wins: with 8 cores by
  // affinity, 400000 per 100000 here and 150000 per 100000 above, cores goes 8, 4, 2.
  for (const std::string& folder : GroupFolders(*cgroups, v2)) {
    std::optional<unsigned> allowed;
    if (const auto max = read(folder + "/cpu.max")) {  // v2: "150000 100000", or "max 100000"
      std::istringstream fields(*max);
      std::string quota;
      double period = 0;
      if (fields >> quota >> period && quota != "max") allowed = CoresOfQuota(std::atof(quota.c_str()), period);
    } else if (const auto quota = read(folder + "/cpu.cfs_quota_us")) {  // v1: -1 for none
      if (const auto period = read(folder + "/cpu.cfs_period_us"))
        allowed = CoresOfQuota(std::atof(quota->c_str()), std::atof(period->c_str()));
    }
    if (allowed) cores = std::min(cores, *allowed);
  }
  return std::max(1u, cores);
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call, as when the kernel's CPU mask is larger than cpu_set_t, passes 0, and the
  // online count is used instead.
  const unsigned affinity = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 0;
  return UsableCoresFrom(affinity, std::thread::hardware_concurrency(), [](const std::string& path) -> std::optional<std::string> {
    std::ifstream file(path);
    // Nullopt, unlike empty text, is what sends the caller on from cpu.max to the v1 file names.
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  });
}

}  // namespace vellorin
