#pragma once

#include <array>
#include <cstdint>

#include "core/world_grid.h"

namespace vellorin::batch {

// How segregated a world is, in the usual "percent similar" sense.
struct SegregationStats {
  // Over all agents: like neighbours / occupied neighbours (0 when no agent has any).
  double likeShare = 0;
  // The same for the agents of each group; index 0 unused.
  std::array<double, 4> likeShareOfGroup{};
  // Share of group 1's agents inside the top-left quarter, the only place they move to.
  double groupOneInRedQuadrant = 0;
};

SegregationStats MeasureSegregation(const WorldGrid& world);

}  // namespace vellorin::batch
