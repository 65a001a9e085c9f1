// SPDX-License-Identifier: Apache-2.0
#pragma once

// The measures written the plainest way, straight from their definitions, to check the
// fast one against.
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/measures.h"

namespace vellorin::analysis {

Measures PlainMeasure(const WorldGrid& world, const MeasureSettings& settings);

// The sizes of the 8-connected regions of one state (0 left out) of a width x height world
// that wraps (or, not `wraps`, a board), by flood fill, smallest first.
std::vector<std::int64_t> FloodFillClusterSizes(int width, int height, const std::function<int(int x, int y)>& cell,
                                                bool diagonal = true, bool wraps = true);

}  // namespace vellorin::analysis
