// SPDX-License-Identifier: Apache-2.0
#include "core/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vellorin {

namespace {

// A "Name: 123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> KilobytesField(const char* file, const char* name) {
  std::ifstream in(file);
  std::string line;
  const std::size_t length = std::strlen(name);
  // The colon must follow the name at once, so a longer field name that merely begins with `name`
  // is passed over. A matching line with no readable number does not end the search.
  while (std::getline(in, line))
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      std::uint64_t kilobytes = 0;
      if (std::sscanf(line.c_str() + length + 1, "%" SCNu64, &kilobytes) == 1) return kilobytes * 1024;
    }
  return std::nullopt;
}

// A file holding one number (or "max", for no limit).
std::optional<std::uint64_t> NumberInFile(const char* file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  // "max" fails to parse as a number, so no limit gives the same empty result as a file that
  // cannot be opened.
  if (in >> value) return value;
  return std::nullopt;
}

// The room a resource limit leaves beyond `used`.
std::optional<std::uint64_t> RoomUnder(int resource, std::optional<std::uint64_t> used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // With the use unknown, the whole limit counts as room, which may be too much but never too
  // little.
  const std::uint64_t in_use = used.value_or(0);
  // The values are unsigned: use already past the limit must give 0, not wrap to a huge room.
  return limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
}

}  // namespace

// The tightest of the bounds that could be read; one that is unlimited or unreadable drops out,
// and with none left the result is empty, not 0.
std::optional<std::uint64_t> AvailableMemoryBytes() {
  std::optional<std::uint64_t> least;
  auto consider = [&](std::optional<std::uint64_t> room) {
    if (room) least = least ? std::min(*least, *room) : *room;
  };
  consider(KilobytesField("/proc/meminfo", "MemAvailable"));
  // A control group's limit (cgroup v2) counts what the group already uses.
  if (const auto max = NumberInFile("/sys/fs/cgroup/memory.max"))
    if (const auto current = NumberInFile("/sys/fs/cgroup/memory.current"))
      consider(*max > *current ? *max - *current : 0);
  consider(RoomUnder(RLIMIT_AS, KilobytesField("/proc/self/status", "VmSize")));
  consider(RoomUnder(RLIMIT_DATA, KilobytesField("/proc/self/status", "VmData")));
  return least;
}

// Without an address space limit a thread's reservations cost nothing that counts, hence 0. With
// one, an 8 MB stack gives 8 + 64 = 72 MB.
std::uint64_t AddressSpacePerThread() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  rlimit stack{};
  const std::uint64_t stackBytes =
      getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : 8 << 20;
  constexpr std::uint64_t MallocArena = 64 << 20;  // glibc's heap for a thread, reserved whole
  return stackBytes + MallocArena;
}

std::string MemoryText(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = 0;
  // Steps of 1000, not 1024, ending at TB: 1,500 gives "1.5 KB" and 12,345,678 gives "12 MB".
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0 || value >= 10)
    std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// Empty means no shortfall is known: the need fits, exactly equal included, or the available
// amount could not be told.
std::string MemoryShortfall(std::uint64_t needed, std::optional<std::uint64_t> available) {
  if (!available || needed <= *available) return {};
  return "needs " + MemoryText(needed) + ", " + MemoryText(*available) + " available";
}

}  // namespace vellorin
