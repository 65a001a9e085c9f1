// SPDX-License-Identifier: Apache-2.0
#pragma once

// Segregation measures of one world: the standard set that people studying segregation
// models judge a run by. Plain C++, the same numbers for the window, the runner and Python.
#include <array>
#include <cstdint>
#include <string>

#include "core/model_settings.h"
#include "core/world_grid.h"

namespace vellorin::analysis {

inline constexpr int DefaultBlockSide = 10;

struct MeasureSettings {
  int threshold = 0;                   // the track bar's value, used where no map is given
  const ThresholdGrid* map = nullptr;  // the threshold map, when the bitmap rule is on
  int blockSide = DefaultBlockSide;    // side of the square blocks for Theil's H and D, 1..500
  bool clusters = true;                // the one costly measure: skip it when not needed
  Neighbourhood clusterNeighbourhood = Neighbourhood::Moore;  // which neighbours join a cluster
};

// Index 0 of the per-group arrays stands for empty cells or is unused; 1..groups are the
// groups. A group that is absent, a world with no agents and one with no neighbours give 0.
struct Measures {
  static constexpr int Slots = MaxGroups + 1;
  int groups = 3;                           // the model's; columns of groups beyond it stay empty
  std::array<std::int64_t, Slots> cells{};  // cells holding each state; [0] is empty cells
  double likeShare = 0;
  std::array<double, Slots> likeShareOfGroup{};
  double unhappyShare = 0;
  std::array<std::array<double, Slots>, Slots> exposure{};  // [g][h]; [g][g] is the isolation of g
  double theilH = 0;
  double dissimilarity = 0;
  double entropy = 0;           // E: the world's diversity, -sum p ln p over the groups' shares of agents
  double blockEntropy = 0;      // the agents' mean entropy of their blocks; H = (E - this) / E
  double spatialProximity = 0;  // White's SP, with the neighbourhood as contiguity: 1 when mixed at random
  double interfaceDensity = 0;  // unlike neighbours / occupied neighbours: 1 - the like share
  std::array<double, Slots> moransI{};  // Moran's I of membership in each group, over the agents
  std::int64_t clusters = 0;
  double meanClusterSize = 0;
  double largestClusterShare = 0;
  double segregationCoefficient = 0;
  double groupOneInRedQuadrant = 0;

  std::int64_t Agents() const {
    std::int64_t agents = 0;
    for (int g = 1; g < Slots; ++g) agents += cells[g];
    return agents;
  }
  double Isolation(int group) const { return exposure[group][group]; }
};

Measures Measure(const WorldGrid& world, const MeasureSettings& settings = {});

// Blocks for Theil's H and D are squares tiled from (0, 0); where the side does not divide
// the world's, the last column and row of blocks are narrower and shorter, and count with
// the agents they hold. A side fits a world when it is 1 up to the world's longer side.
constexpr bool IsBlockSide(int side, int width = WorldSize, int height = WorldSize) {
  return side >= 1 && side <= (width > height ? width : height);
}
// Why a block side does not fit a world of that size, or empty.
std::string BlockSideProblem(int side, int width, int height);

}  // namespace vellorin::analysis
