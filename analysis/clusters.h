#pragma once

#include <cstdint>
#include <vector>

#include "core/world_grid.h"

namespace vellorin::analysis {

struct ClusterSizes {
  std::vector<std::int64_t> sizes;  // agents in each cluster, in no particular order
};

// Connected regions of one group, 8-connected and wrapping at the edges (one union-find pass).
ClusterSizes FindClusters(const WorldGrid& world);

}  // namespace vellorin::analysis
