// SPDX-License-Identifier: Apache-2.0
// Measures of any model's world: the general way agrees with today's model's own where
// both apply, and gives the known answers on small hand-made worlds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "analysis/measure_columns.h"
#include "analysis/clusters.h"
#include "analysis/model_measures.h"
#include "core/simulation.h"
#include "tests/analysis/plain_measures.h"

namespace vellorin::analysis {
namespace {

TEST(ModelMeasures, TheGeneralWayAgreesWithTodaysModelsMeasuresForAnyBlockSideAndClusters) {
  Simulation sim([] { return 2025; });
  sim.FillWorld();
  for (int frame = 0; frame < 3; ++frame) sim.RunTrials(TrialsPerFrame, {false, false}, {});
  for (int threshold : {2, 5}) {
    ModelSettings settings;
    settings.DemandForAll(Demand::Count(threshold));
    GeneralModel general(settings);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) general.SetCell(x, y, sim.World.Get(x, y));
    // Sides that divide 500 and ragged ones (the last blocks smaller); clusters of 8 and 4.
    for (const auto& [side, joining] : {std::pair{10, Neighbourhood::Moore}, std::pair{25, Neighbourhood::VonNeumann},
                                        std::pair{7, Neighbourhood::Moore}, std::pair{333, Neighbourhood::VonNeumann}}) {
      SCOPED_TRACE(side);
      const Measures expected = Measure(sim.World, {threshold, nullptr, side, true, joining});
      const Measures actual = MeasureGeneral(general, {side, true, joining});
      for (const MeasureColumn& column : MeasureColumns()) {
        if (column.AppliesTo(3)) {
          EXPECT_NEAR(column.value(actual), column.value(expected), 1e-9) << column.name;
        }
      }
      EXPECT_EQ(FormatValue(MeasureColumns().back(), actual), "");  // agents_group6
    }
  }
}

TEST(ModelMeasures, ClustersAgreeWithAFloodFillOnWorldsOfEveryShapeJoiningEightOrFour) {
  struct Shape {
    int width, height, groups;
    double density;
  };
  // Narrow worlds wrap into themselves; long columns need many runs; full ones have none
  // empty.
  const Shape shapes[] = {{5, 5, 1, 0.5},  {5, 9, 2, 0.75},   {7, 12, 6, 0.9},  {33, 20, 3, 0.6},
                          {64, 9, 2, 1.0}, {17, 300, 3, 0.75}, {120, 80, 6, 0.3}, {40, 41, 1, 0.8}};
  std::mt19937 random(11);
  for (const Shape& shape : shapes) {
    for (int world = 0; world < 20; ++world) {
      ModelSettings settings;
      settings.width = shape.width;
      settings.height = shape.height;
      settings.groups = shape.groups;
      GeneralModel model(settings);
      std::uniform_real_distribution<double> unit(0, 1);
      for (int x = 0; x < shape.width; ++x)
        for (int y = 0; y < shape.height; ++y)
          model.SetCell(x, y, unit(random) < shape.density ? 1 + int(random() % unsigned(shape.groups)) : 0);
      for (const Neighbourhood joining : {Neighbourhood::Moore, Neighbourhood::VonNeumann})
        for (const bool wraps : {true, false}) {
          std::vector<std::int64_t> found =
              FindClusters(CellColumns{model.Column(0), model.ColumnStride(), shape.width, shape.height, 7, wraps}, joining)
                  .sizes;
          std::sort(found.begin(), found.end());
          ASSERT_EQ(found, FloodFillClusterSizes(shape.width, shape.height, [&](int x, int y) { return model.Cell(x, y); },
                                                 joining == Neighbourhood::Moore, wraps))
              << shape.width << " x " << shape.height << ", world " << world << (joining == Neighbourhood::Moore ? ", 8" : ", 4")
              << (wraps ? "" : ", a board");
        }
    }
  }
}

// A world whose runs would take more than 64 MB at once: its codes are found one after
// another, in one room, and give what a flood fill gives.
TEST(ModelMeasures, ClustersOfAWorldTooBigForEveryCodeAtOnce) {
  const int width = 4200, height = 4100;  // 17 million agents: 69 MB of runs if all at once
  std::vector<std::uint8_t> cells(std::size_t(width) * std::size_t(height));
  std::mt19937 random(5);
  for (std::uint8_t& cell : cells) cell = std::uint8_t(1 + random() % 3u);
  const auto at = [height](int x, int y) { return std::size_t(x) * std::size_t(height) + std::size_t(y); };
  std::vector<std::int64_t> found = FindClusters(CellColumns{cells.data(), std::size_t(height), width, height, 7}).sizes;
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found, FloodFillClusterSizes(width, height, [&](int x, int y) { return cells[at(x, y)]; }, true));
}

// A distribution as text, "group:size x clusters" entries, for readable comparisons.
std::string Written(const std::vector<ClusterCount>& distribution) {
  std::string text;
  for (const ClusterCount& c : distribution)
    text += std::to_string(c.group) + ":" + std::to_string(c.size) + "x" + std::to_string(c.clusters) + " ";
  return text;
}

// The cluster-size distribution, group by group, against a flood fill of each group alone;
// the default model's grid and the general model's give the same.
TEST(ModelMeasures, TheClusterSizeDistributionCountsEachGroupsClustersBySize) {
  std::mt19937 random(17);
  for (const bool wraps : {true, false})
    for (const Neighbourhood joining : {Neighbourhood::Moore, Neighbourhood::VonNeumann}) {
      ModelSettings settings;
      settings.width = 23;
      settings.height = 19;
      settings.groups = 3;
      settings.edges = wraps ? Edges::Wrap : Edges::Bounded;
      GeneralModel model(settings);
      for (int x = 0; x < 23; ++x)
        for (int y = 0; y < 19; ++y) model.SetCell(x, y, int(random() % 4u));
      const std::vector<ClusterCount> found = ClusterDistribution(
          CellColumns{model.Column(0), model.ColumnStride(), 23, 19, 7, wraps}, joining);
      std::vector<ClusterCount> expected;
      for (int g = 1; g <= 3; ++g) {
        std::map<std::int64_t, std::int64_t> bySize;
        for (const std::int64_t size : FloodFillClusterSizes(23, 19, [&](int x, int y) { return model.Cell(x, y) == g ? g : 0; },
                                                             joining == Neighbourhood::Moore, wraps))
          ++bySize[size];
        for (const auto& [size, clusters] : bySize) expected.push_back({g, size, clusters});
      }
      EXPECT_EQ(Written(found), Written(expected)) << wraps << " " << int(joining);
    }
  // One world on today's grid (the fast engine) and on the general engine (a setting that
  // only the general engine runs, which leaves the world as it is).
  Simulation sim([] { return 12; });
  sim.FillWorld();
  sim.RunTrials(TrialsPerFrame, {false, false}, {});
  ModelSettings general;
  general.countMover = false;
  Model fast{ModelSettings{}}, slow(general);
  ASSERT_TRUE(fast.View().defaultGrid);
  ASSERT_FALSE(slow.View().defaultGrid);
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) {
      fast.SetCell(x, y, sim.World.Get(x, y));
      slow.SetCell(x, y, sim.World.Get(x, y));
    }
  const std::vector<ClusterCount> distribution = ModelClusterDistribution(fast);
  EXPECT_EQ(Written(distribution), Written(ModelClusterDistribution(slow)));
  std::int64_t clusters = 0;
  for (const ClusterCount& c : distribution) clusters += c.clusters;
  EXPECT_EQ(clusters, MeasureModel(fast).clusters);
}

// Group 1 on the first and last columns of a 10 x 10 world of group 2: one cluster across
// the edge of a torus, two on a board, where an edge agent's census has only the cells inside.
TEST(ModelMeasures, OnABoardNothingBeyondAnEdgeIsANeighbour) {
  for (const Edges edges : {Edges::Wrap, Edges::Bounded}) {
    ModelSettings settings;
    settings.width = settings.height = 10;
    settings.groups = 2;
    settings.edges = edges;
    settings.redQuadrant = settings.freeZone = false;
    settings.DemandForAll(Demand::Count(3));
    GeneralModel model(settings);
    for (int x = 0; x < 10; ++x)
      for (int y = 0; y < 10; ++y) model.SetCell(x, y, x == 0 || x == 9 ? 1 : 2);
    const Measures m = MeasureGeneral(model, {5});
    const bool board = edges == Edges::Bounded;
    EXPECT_EQ(m.clusters, board ? 3 : 2);
    // Wrapped: 5 like of 8 each. A board: 2 of 5 inside, 1 of 3 at the corners.
    EXPECT_DOUBLE_EQ(m.likeShareOfGroup[1], board ? (16.0 * 2 + 4 * 1) / (16.0 * 5 + 4 * 3) : 5.0 / 8);
    // Count demand 3 is not scaled at an edge: every group-1 agent on a board is unhappy.
    EXPECT_DOUBLE_EQ(m.unhappyShare, board ? 0.2 : 0.0);
  }
}

// Moran's I, White's SP, the entropies and the interface density against their
// definitions on random worlds of every neighbourhood, on a torus and on a board.
TEST(ModelMeasures, NeighbourAndBlockMeasuresAgreeWithTheirDefinitions) {
  struct Shape {
    int width, height, groups, radius;
    Neighbourhood neighbourhood;
    Edges edges;
    double density;
    int blockSide;
  };
  const Shape shapes[] = {{30, 20, 2, 1, Neighbourhood::Moore, Edges::Wrap, 0.8, 5},
                          {25, 31, 3, 2, Neighbourhood::VonNeumann, Edges::Wrap, 0.6, 7},
                          {19, 23, 6, 3, Neighbourhood::Moore, Edges::Bounded, 0.9, 4},
                          {17, 15, 1, 1, Neighbourhood::VonNeumann, Edges::Bounded, 0.5, 3},
                          {12, 12, 4, 1, Neighbourhood::Moore, Edges::Bounded, 0.05, 6}};
  std::mt19937 random(31);
  for (const Shape& shape : shapes) {
    ModelSettings settings;
    settings.width = shape.width;
    settings.height = shape.height;
    settings.groups = shape.groups;
    settings.radius = shape.radius;
    settings.neighbourhood = shape.neighbourhood;
    settings.edges = shape.edges;
    GeneralModel model(settings);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int x = 0; x < shape.width; ++x)
      for (int y = 0; y < shape.height; ++y)
        model.SetCell(x, y, unit(random) < shape.density ? 1 + int(random() % unsigned(shape.groups)) : 0);
    std::vector<std::pair<int, int>> steps;
    for (int i = -shape.radius; i <= shape.radius; ++i)
      for (int j = -shape.radius; j <= shape.radius; ++j)
        if ((i || j) && (shape.neighbourhood == Neighbourhood::Moore || std::abs(i) + std::abs(j) <= shape.radius))
          steps.emplace_back(i, j);
    const Measures m = MeasureGeneral(model, {shape.blockSide, false});
    const PlainNeighbourMeasures plain =
        PlainNeighbourMeasure(shape.width, shape.height, shape.groups, [&](int x, int y) { return model.Cell(x, y); }, steps,
                              shape.edges == Edges::Wrap, shape.blockSide);
    SCOPED_TRACE(shape.width);
    for (int g = 1; g <= shape.groups; ++g) EXPECT_NEAR(m.moransI[g], plain.moransI[std::size_t(g)], 1e-12) << g;
    EXPECT_NEAR(m.spatialProximity, plain.spatialProximity, 1e-12);
    EXPECT_NEAR(m.entropy, plain.entropy, 1e-12);
    EXPECT_NEAR(m.blockEntropy, plain.blockEntropy, 1e-12);
    EXPECT_NEAR(m.interfaceDensity, plain.interfaceDensity, 1e-12);
    EXPECT_NEAR(m.interfaceDensity, 1 - m.likeShare, 1e-12);
  }
}

// A full checkerboard of two groups: under von Neumann every neighbour is unlike (I = -1,
// SP = 0); under Moore half are (I = 0, SP = 1); either way E = ln 2.
TEST(ModelMeasures, ACheckerboardsNeighbourMeasuresAreKnown) {
  for (const Neighbourhood neighbourhood : {Neighbourhood::VonNeumann, Neighbourhood::Moore}) {
    ModelSettings settings;
    settings.width = settings.height = 10;
    settings.groups = 2;
    settings.neighbourhood = neighbourhood;
    GeneralModel model(settings);
    for (int x = 0; x < 10; ++x)
      for (int y = 0; y < 10; ++y) model.SetCell(x, y, 1 + (x + y) % 2);
    const Measures m = MeasureGeneral(model, {2, false});
    const bool four = neighbourhood == Neighbourhood::VonNeumann;
    EXPECT_DOUBLE_EQ(m.moransI[1], four ? -1.0 : 0.0);
    EXPECT_DOUBLE_EQ(m.moransI[2], four ? -1.0 : 0.0);
    EXPECT_DOUBLE_EQ(m.spatialProximity, four ? 0.0 : 1.0);
    EXPECT_DOUBLE_EQ(m.interfaceDensity, four ? 1.0 : 0.5);
    EXPECT_DOUBLE_EQ(m.entropy, std::log(2.0));
    EXPECT_DOUBLE_EQ(m.blockEntropy, std::log(2.0));  // every 2 x 2 block holds both, two each
  }
}

TEST(ModelMeasures, TwoHalvesOnASmallWorldWithFourNeighbours) {
  ModelSettings settings;
  settings.width = settings.height = 10;
  settings.groups = 2;
  settings.neighbourhood = Neighbourhood::VonNeumann;
  settings.DemandForAll(Demand::Count(4));
  GeneralModel model(settings);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) model.SetCell(x, y, x < 5 ? 1 : 2);
  const Measures m = MeasureGeneral(model, {5});
  // Columns 4, 5, 9 and 0 meet the other half (across the wrap too): 3 like of 4.
  EXPECT_DOUBLE_EQ(m.likeShare, (60 * 4 + 40 * 3) / 400.0);
  EXPECT_DOUBLE_EQ(m.exposure[1][2], 20 * 0.25 / 50);
  EXPECT_DOUBLE_EQ(m.unhappyShare, 39 / 100.0);  // those 40 but the one in the free zone, (5, 5)
  EXPECT_EQ(m.clusters, 2);
  EXPECT_DOUBLE_EQ(m.segregationCoefficient, 1.0);
  EXPECT_DOUBLE_EQ(m.theilH, 1.0);
  EXPECT_DOUBLE_EQ(m.dissimilarity, 1.0);
  EXPECT_DOUBLE_EQ(m.groupOneInRedQuadrant, 25 / 50.0);

  // Blocks of 4 leave a last row and column of 2: two of them straddle the halves.
  const Measures ragged = MeasureGeneral(model, {4});
  EXPECT_GT(ragged.theilH, 0.5);
  EXPECT_LT(ragged.theilH, 1.0);
}

}  // namespace
}  // namespace vellorin::analysis
