// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vellorin::experiments {

// How far a sweep is, 0..1: the runs done, each whole however many frames it ran (a stop
// rule ends runs early), and the runs going on by their frames against what the runs done
// took on average; so the time left is the pace of the runs completed.
struct SweepProgress {
  std::size_t runsDone = 0, runs = 0;
  long long framesDone = 0, framesInDoneRuns = 0;
  int framesPerRun = 1;

  double Done() const;
  double Left(double seconds) const;  // seconds left at the pace so far
};

// Does the `index`-th run of the sweep: `frameDone` after each of its frames; returns the
// reason it failed, or empty.
using RunTask = std::function<std::string(std::size_t index, const std::function<void()>& frameDone)>;

// Does runs 0..runCount-1, `jobs` at a time, each on its own thread with its own world,
// and stops starting runs after the first failure. Shows runs and frames done on standard
// error when it is a terminal, and lines beginning with `program` in a log. Returns the
// first failure, or empty.
std::string RunSweep(std::size_t runCount, int jobs, int framesPerRun, const RunTask& task, const std::string& program);

}  // namespace vellorin::experiments
