// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_list.h"

#include <charconv>

#include "experiments/batch_options.h"
#include "experiments/grid.h"
#include "experiments/maps.h"

namespace vellorin::experiments {

namespace {

// As many shards as --shard allows; a scheduler's value beyond it is refused, not cut short.
constexpr long long MaxShards = 1'000'000;

// A scheduler's number: 0..2^53, so that differences of two cannot overflow.
std::optional<long long> Whole(const char* text) {
  // getenv gives null for an unset variable, so unset, empty and malformed values all come back as
  // nullopt.
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view view(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // The whole text must be digits: "12a" stops early, " 12" and "+12" do not parse, and a number
  // too long for long long sets the error.
  if (error != std::errc() || end != view.data() + view.size() || value < 0 || value > (1LL << 53)) return std::nullopt;
  return value;
}

}  // namespace

GridAxes RunGridOf(const BatchOptions& options) {
  GridAxes grid = AxesOf(options, RunInputs{});
  grid.maps.resize(options.mapPaths.size());  // only their number matters for the order
  // Maps take the place of thresholds as the inner axis, so leaving both would change the run
  // count.
  if (!options.mapPaths.empty()) grid.thresholds.clear();
  // An empty identity is enough to mark that the runs start from a saved world; the file is not
  // read.
  if (!options.worldPath.empty()) grid.world = output::MapIdentity{};
  return grid;
}

std::vector<RunSpec> BuildRunList(const BatchOptions& options) {
  const GridAxes grid = RunGridOf(options);
  std::vector<RunSpec> runs;
  for (std::size_t run = 1; run <= grid.RunCount(); ++run) runs.push_back(grid.RunAt(run));
  return runs;
}

std::vector<RunSpec> RunsOfShard(const std::vector<RunSpec>& runs, const Shard& shard) {
  std::vector<RunSpec> mine;
  // Shard 2 of 3 over 7 runs takes positions 1 and 4, which are runs 2 and 5. The count must be at
  // least 1 or the loop would not advance; an index past the list gives no runs.
  for (std::size_t position = std::size_t(shard.index - 1); position < runs.size(); position += std::size_t(shard.count))
    mine.push_back(runs[position]);
  return mine;
}

std::optional<Shard> ParseShard(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  // Only the first slash splits, so "2/8/3" leaves "8/3" as the count and is refused.
  const auto index = Whole(text.substr(0, slash).c_str()), count = Whole(text.substr(slash + 1).c_str());
  if (!index || !count || *count < 1 || *count > MaxShards || *index < 1 || *index > *count) return std::nullopt;
  return Shard{int(*index), int(*count)};
}

ShardFromEnvironment ShardFromVariables(const std::function<const char*(const char*)>& variable) {
  ShardFromEnvironment found;
  auto fail = [&found](const std::string& why) {
    found.error = why;
    return found;
  };
  // Slurm's array is asked first, and once its task ID is set the MPI variables are not looked at,
  // even if the array's values are refused.
  if (variable("SLURM_ARRAY_TASK_ID")) {
    found.source = "Slurm's array variables";
    const auto id = Whole(variable("SLURM_ARRAY_TASK_ID"));
    const auto count = Whole(variable("SLURM_ARRAY_TASK_COUNT"));
    const auto min = Whole(variable("SLURM_ARRAY_TASK_MIN")), max = Whole(variable("SLURM_ARRAY_TASK_MAX"));
    const auto step = Whole(variable("SLURM_ARRAY_TASK_STEP"));
    if (!id || !min) return fail("SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_MIN must be whole numbers");
    // A step that is unset or unreadable counts as 1.
    const long long stride = step.value_or(1);
    if (stride < 1 || (*id - *min) < 0 || (*id - *min) % stride != 0)
      return fail("SLURM_ARRAY_TASK_ID does not fall on the array's steps");
    long long tasks = 0;
    // The given count wins over one worked out from the maximum. For tasks 10 to 30 in steps of 5,
    // the maximum gives (30 - 10) / 5 + 1 = 5, and ID 20 becomes shard 3 of 5.
    if (count)
      tasks = *count;
    else if (max)
      tasks = (*max - *min) / stride + 1;
    else
      return fail("Slurm gave neither SLURM_ARRAY_TASK_COUNT nor SLURM_ARRAY_TASK_MAX");
    const long long index = (*id - *min) / stride + 1;
    if (tasks < 1 || index > tasks) return fail("SLURM_ARRAY_TASK_ID lies outside the array");
    // Keeps both numbers within int for the casts below.
    if (tasks > MaxShards) return fail("Slurm's array has more than " + std::to_string(MaxShards) + " tasks");
    found.shard = Shard{int(index), int(tasks)};
    return found;
  }
  for (const auto& [rankName, sizeName] : {std::pair{"OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_SIZE"},
                                           std::pair{"PMI_RANK", "PMI_SIZE"}}) {
    // The first rank variable that is set decides; if its size is absent that is an error, not a
    // reason to try the next pair.
    if (!variable(rankName)) continue;
    found.source = std::string(rankName) + " and " + sizeName;
    const auto rank = Whole(variable(rankName)), size = Whole(variable(sizeName));
    if (!rank || !size || *size < 1 || *rank < 0 || *rank >= *size)
      return fail(std::string(rankName) + " and " + sizeName + " must give a rank below the size");
    if (*size > MaxShards)
      return fail(std::string(sizeName) + " is over " + std::to_string(MaxShards) + ", more shards than a grid can use");
    // Ranks count from 0 and shards from 1: rank 0 of 4 is shard 1 of 4.
    found.shard = Shard{int(*rank) + 1, int(*size)};
    return found;
  }
  // No scheduler variables: neither shard nor error is set, and the caller runs the whole grid.
  return found;
}

}  // namespace vellorin::experiments
