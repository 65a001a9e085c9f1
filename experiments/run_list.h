// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runs of an experiment: the product of maps (or thresholds) and seeds, in one fixed
// order, each with a stable number; and the slices of it that shards take.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/result_tables.h"

namespace vellorin::experiments {

struct BatchOptions;

// The runner speaks of runs, maps and frames as the result tables do.
using output::FrameRecord;
using output::LoadedMap;
using output::RunSpec;

// Seeds outermost, then maps (or else thresholds), each in the order given:
// --thresholds 2,3 --seeds 1-3 gives (2,1) (3,1) (2,2) (3,2) (2,3) (3,3) as runs 1..6, so
// that the runs done first cover every threshold.
std::vector<RunSpec> BuildRunList(const BatchOptions& options);

struct GridAxes;
// The same runs as a grid, each made from its number when wanted: a million runs hold no list.
GridAxes RunGridOf(const BatchOptions& options);

struct Shard {
  int index = 1;  // 1..count
  int count = 1;
};

// Shard I of N takes every run whose position p (0-based) has p % N == I - 1: disjoint,
// together complete, and each shard gets a similar mix of thresholds and maps.
std::vector<RunSpec> RunsOfShard(const std::vector<RunSpec>& runs, const Shard& shard);

// The shard a scheduler gives this process: Slurm's array variables
// (SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_COUNT, or with MIN, MAX and STEP), or the
// rank of Open MPI (OMPI_COMM_WORLD_RANK and _SIZE) or of another MPI (PMI_RANK and
// PMI_SIZE). None when there is none; the reason when the variables make no sense.
struct ShardFromEnvironment {
  std::optional<Shard> shard;
  std::string error;
  std::string source;  // which variables said so
};
ShardFromEnvironment ShardFromVariables(const std::function<const char*(const char*)>& variable);

// "2/8" -> shard 2 of 8.
std::optional<Shard> ParseShard(const std::string& text);

}  // namespace vellorin::experiments
