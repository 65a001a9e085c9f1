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

// The neighbour and block measures of any world, each from its definition: Moran's I by its
// double sum over pairs of neighbouring agents, White's SP by its proximities, E and the
// blocks' entropy by the blocks, the interface density by unlike pairs. `steps` are the
// neighbourhood's offsets; a board (not `wraps`) has no neighbour beyond an edge.
struct PlainNeighbourMeasures {
  std::array<double, Measures::Slots> moransI{};
  double spatialProximity = 0, entropy = 0, blockEntropy = 0, interfaceDensity = 0;
};
PlainNeighbourMeasures PlainNeighbourMeasure(int width, int height, int groups, const std::function<int(int x, int y)>& cell,
                                             const std::vector<std::pair<int, int>>& steps, bool wraps, int blockSide);

}  // namespace vellorin::analysis
