// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model_settings.h"
#include "core/world_grid.h"

namespace vellorin::analysis {

struct ClusterSizes {
  std::vector<std::int64_t> sizes;  // agents in each cluster, in no particular order
};

// A world as columns of cell codes: column x is `height` bytes from first + x * stride; a
// cell's code is its byte & mask, 0 empty, at most 7. It wraps at its edges (a torus)
// unless `wraps` is false (a board).
struct CellColumns {
  const std::uint8_t* first;
  std::size_t stride;
  int width, height;
  std::uint8_t mask;
  bool wraps = true;
};

// Connected regions of one code, across the edges when the world wraps: cells join their 8
// neighbours (Moore) or only the 4 that share a side (von Neumann).
ClusterSizes FindClusters(const CellColumns& world, Neighbourhood joining = Neighbourhood::Moore);
ClusterSizes FindClusters(const WorldGrid& world, Neighbourhood joining = Neighbourhood::Moore);

// What the measures need of the clusters, without a list of them (a world of 10^8 cells
// can have tens of millions): how many, the sum of their sizes squared (added in the
// order FindClusters lists them), and the largest.
struct ClusterSummary {
  std::int64_t count = 0;
  double squares = 0;
  std::int64_t largest = 0;
};
ClusterSummary SummariseClusters(const CellColumns& world, Neighbourhood joining);
ClusterSummary SummariseClusters(const WorldGrid& world, Neighbourhood joining);

// The cluster-size distribution: how many clusters of each size each code (group) has,
// ordered by code, then size.
struct ClusterCount {
  int group = 0;
  std::int64_t size = 0, clusters = 0;
  bool operator==(const ClusterCount&) const = default;
};
std::vector<ClusterCount> ClusterDistribution(const CellColumns& world, Neighbourhood joining);

}  // namespace vellorin::analysis
