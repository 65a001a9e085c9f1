// SPDX-License-Identifier: Apache-2.0
#pragma once

// What one pass over a world counts, and the measures that follow from the counts. Each
// world's form has its own pass (a tally of censuses for the default model's grid, a
// census a cell for every other); the formulas below are the one place every measure
// but the clusters' pass is written.
#include <array>
#include <cstdint>

#include "analysis/clusters.h"
#include "analysis/measures.h"

namespace vellorin::analysis {

using GroupCounts = std::array<std::int64_t, Measures::Slots>;

struct WorldTally {
  int groups = 3;
  GroupCounts cells{};           // cells holding each state; [0] is empty cells
  GroupCounts like{};            // like neighbours of each group's agents, summed
  GroupCounts occupied{};        // their occupied neighbours, summed
  GroupCounts withNeighbours{};  // agents with at least one occupied neighbour
  // [g][h]: over g's agents with occupied neighbours, the h share of those, summed.
  std::array<std::array<double, Measures::Slots>, Measures::Slots> exposureSum{};
  std::int64_t unhappy = 0;             // agents not content at their cell
  std::int64_t groupOneInQuadrant = 0;  // group 1's agents in the red quadrant
};

// The measures the counts give: cells, like shares, exposure, the interface density, White's
// spatial proximity, Moran's I, the unhappy share and group 1's share in the red quadrant. Theil's H and D come from the blocks, the cluster
// figures from the clusters.
Measures MeasuresOf(const WorldTally& tally);

// Theil's information index H (Theil and Finizza 1971; Reardon and Firebaugh 2002) and
// the multigroup dissimilarity D (Duncan and Duncan 1955; Reardon and Firebaugh 2002),
// summed block by block over a world whose cells are already counted in `m`.
class BlockIndices {
 public:
  explicit BlockIndices(const Measures& m);
  void Add(const GroupCounts& block);  // one block's agents of each group ([0] unread)
  void Into(Measures& m) const;

 private:
  const Measures& m_;
  double agents_, entropy_, interaction_ = 0;
  double theilSum_ = 0, dissimilaritySum_ = 0, blockEntropySum_ = 0;
};

// The cluster figures (Gauvin, Vannimenus and Nadal 2009) from a world's clusters.
void AddClusters(Measures& m, const ClusterSummary& clusters);

}  // namespace vellorin::analysis
