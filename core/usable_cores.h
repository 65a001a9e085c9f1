// SPDX-License-Identifier: Apache-2.0
#pragma once

// How many runs may go at once by default: the cores this process may run on (its CPU
// affinity: taskset, a Slurm allocation), bounded by the CPU quota of its control group
// (a container's --cpus, systemd's CPUQuota), never fewer than one.
#include <functional>
#include <optional>
#include <string>

namespace vellorin {

unsigned UsableCores();

// The same from what the system says: the affinity's count of cores (0: unknown), and a
// file's text by its path (nullopt when it cannot be read).
unsigned UsableCoresFrom(unsigned affinityCores, unsigned onlineCores,
                         const std::function<std::optional<std::string>(const std::string& path)>& read);

}  // namespace vellorin
