// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <optional>
#include <vector>

#include "experiments/batch_options.h"

#include "experiments/run_list.h"
#include "output/result_tables.h"

namespace vellorin::experiments {

// What the runs start from besides their parameters: the threshold maps, and the saved
// world that takes Fill World's place, each with its file name and SHA-256.
struct RunInputs {
  std::vector<LoadedMap> maps;
  std::optional<std::vector<std::uint8_t>> world;  // each cell's state, [x * height + y]
  std::string worldName, worldSha256;
};

// Loads each map as BMP to array would, large enough for the grid's largest world, and
// the world, which must fit every run's model. Returns the reason the first one fails
// (the loader's message), or empty.
std::string LoadInputs(const BatchOptions& options, RunInputs& inputs);

}  // namespace vellorin::experiments
