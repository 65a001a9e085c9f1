// SPDX-License-Identifier: Apache-2.0
#pragma once

// A grid of runs into an experiment folder: resumable, shardable, self-describing. The
// runner's `--out` and Python's batch_run(out=...) both come here, so both write and
// resume the same folders.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "experiments/batch_options.h"
#include "experiments/maps.h"

namespace vellorin::experiments {

struct FolderRunEnd {
  std::string error;        // why the grid failed or was refused
  int signal = 0;           // the interrupt that ended it early, or 0
  std::string interrupted;  // then: what is complete and how to go on
};

// Runs the grid of `options` into options.outDir. `program` begins every line it writes
// on standard error (runs already complete, jobs lowered to fit memory). Without --shard,
// a Slurm array task's variables name the shard when `shardFromEnvironment`.
FolderRunEnd RunIntoFolder(BatchOptions options, const RunInputs& inputs, const std::string& program,
                           bool shardFromEnvironment);

// Runs at once that fit in memory: lowers options.jobs with a line that says so, or gives
// the reason when not even one run fits.
struct GridAxes;
std::string FitJobsToMemory(BatchOptions& options, std::size_t runCount, bool measureFrames, const GridAxes& grid,
                            const std::string& program);

// Threads for each run's trials: the cores left over by `jobs` runs at once (at most
// `runCount` of them), at least one; and options.threads made so when none were asked for.
int ThreadsLeftOver(int jobs, std::size_t runCount);
void ResolveThreads(BatchOptions& options, std::size_t runCount);

// The runner's command with these arguments, as metadata records who wrote a folder.
std::vector<std::string> RunnerCommand(const std::vector<std::string>& arguments);

// "Interrupted: 3 of 8 runs complete in DIR; NEXT".
std::string InterruptedLine(std::size_t complete, std::size_t runs, const std::string& where, const std::string& next);

}  // namespace vellorin::experiments
