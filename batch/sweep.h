#pragma once

#include <functional>
#include <string>
#include <vector>

#include "batch/run_list.h"

namespace vellorin::batch {

// Does one run: `frameDone` after each of its frames; returns the reason it failed, or empty.
using RunTask = std::function<std::string(const RunSpec& run, const std::function<void()>& frameDone)>;

// Does every run, `jobs` at a time, each on its own thread with its own world, and stops
// starting runs after the first failure. Shows runs and frames done on standard error
// when it is a terminal. Returns the first failure, or empty.
std::string RunSweep(const std::vector<RunSpec>& runs, int jobs, int framesPerRun, const RunTask& task);

}  // namespace vellorin::batch
