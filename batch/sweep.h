#pragma once

#include <string>
#include <vector>

#include "batch/seed_run.h"

namespace vellorin::batch {

struct SweepOutcome {
  std::vector<SeedSummary> summaries;  // in the order of the seeds
  std::string error;                   // the first failure, if any
};

// Runs every seed, `options.jobs` at a time, each on its own thread with its own world.
// Shows progress on standard error when it is a terminal.
SweepOutcome RunSweep(const BatchOptions& options, const ThresholdGrid* map);

}  // namespace vellorin::batch
