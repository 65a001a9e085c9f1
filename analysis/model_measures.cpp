// SPDX-License-Identifier: Apache-2.0
#include "analysis/model_measures.h"

#include <algorithm>
#include <vector>

#include "analysis/clusters.h"
#include "analysis/world_tally.h"
#include "core/simulation.h"

namespace vellorin::analysis {

Measures MeasureModel(const Model& model, const ModelMeasureSettings& settings) {
  // The default model's grid has a faster pass of its own; the results are the same.
  const WorldView view = model.View();
  if (!view.defaultGrid) return MeasureGeneral(*view.general, settings);
  const WorldView::DefaultGrid& grid = *view.defaultGrid;
  return Measure(grid.world->World, {grid.demand, grid.mapOn ? &grid.world->ThresholdMap : nullptr, settings.blockSide,
                                     settings.clusters, settings.clusterNeighbourhood});
}

std::vector<ClusterCount> ModelClusterDistribution(const Model& model, Neighbourhood joining) {
  const WorldView view = model.View();
  if (view.defaultGrid) {
    const WorldGrid& world = view.defaultGrid->world->World;
    std::vector<ClusterCount> distribution = ClusterDistribution(
        CellColumns{world.Cells().Data() + TorusGrid::IndexOf(0, 0), TorusGrid::Stride, WorldSize, WorldSize,
                    WorldGrid::GroupBits},
        joining);
    for (ClusterCount& c : distribution) c.group = WorldGrid::StateOfCode[std::size_t(c.group)];  // codes 1, 2, 4 in order
    return distribution;
  }
  const GeneralModel& general = *view.general;
  const ModelSettings& s = general.Settings();
  return ClusterDistribution(
      CellColumns{general.Column(0), general.ColumnStride(), s.width, s.height, 7, s.edges == Edges::Wrap}, joining);
}

Measures MeasureGeneral(const GeneralModel& model, const ModelMeasureSettings& settings) {
  const ModelSettings& s = model.Settings();
  const int w = s.width, h = s.height, groups = s.groups, side = settings.blockSide;
  WorldTally tally;
  tally.groups = groups;
  const int blocksAcross = (w + side - 1) / side, blocksDown = (h + side - 1) / side;
  // Each block's count of each state, in 32 bits (a block has at most 10^8 cells): on a
  // world of 10^8 cells the blocks of side 10 take 12 MB for two groups, not 56.
  const std::size_t states = std::size_t(groups) + 1;
  std::vector<std::int32_t> blocks(std::size_t(blocksAcross) * std::size_t(blocksDown) * states);
  // A census in one register: each state's count in a byte of its own (at most 120
  // neighbours), summed from a table, with no store that the next cell must wait for.
  std::array<std::uint64_t, 8> spread{};
  for (int state = 0; state <= groups; ++state) spread[std::size_t(state)] = std::uint64_t{1} << (8 * state);
  const std::vector<std::ptrdiff_t>& offsets = model.Offsets();
  const int neighbours = int(offsets.size());
  std::vector<double> inverse(std::size_t(neighbours) + 1, 0.0);
  for (int n = 1; n <= neighbours; ++n) inverse[std::size_t(n)] = 1.0 / n;
  for (int x = 0; x < w; ++x) {
    const std::uint8_t* column = model.Column(x);
    std::int32_t* blockColumn = &blocks[std::size_t(x / side) * std::size_t(blocksDown) * states];
    for (int y = 0; y < h; ++y) {
      const int group = column[y];
      ++tally.cells[group];
      ++blockColumn[std::size_t(y / side) * states + std::size_t(group)];
      if (group == 0) continue;
      std::uint64_t fields = 0;
      for (std::ptrdiff_t offset : offsets) fields += spread[column[std::ptrdiff_t(y) + offset]];
      const int n = neighbours - int(fields & 0xFF);
      const int likeCount = int((fields >> (8 * group)) & 0xFF);
      tally.like[group] += likeCount;
      tally.occupied[group] += n;
      if (n > 0) {
        ++tally.withNeighbours[group];
        for (int other = 1; other <= groups; ++other)
          tally.exposureSum[group][other] += double((fields >> (8 * other)) & 0xFF) * inverse[std::size_t(n)];
      }
      tally.unhappy += !model.IsContentGiven(x, y, group, likeCount, n);
      tally.groupOneInQuadrant += group == 1 && x < w / 2 && y < h / 2;
    }
  }

  Measures m = MeasuresOf(tally);
  BlockIndices indices(m);
  for (std::size_t first = 0; first < blocks.size(); first += states) {
    GroupCounts block{};
    std::copy_n(&blocks[first], states, block.begin());
    indices.Add(block);
  }
  indices.Into(m);
  if (settings.clusters)
    AddClusters(m, SummariseClusters(CellColumns{model.Column(0), model.ColumnStride(), w, h, 7, s.edges == Edges::Wrap},
                                     settings.clusterNeighbourhood));
  return m;
}

}  // namespace vellorin::analysis
