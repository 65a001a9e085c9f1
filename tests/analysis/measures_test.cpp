// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "analysis/measure_columns.h"
#include "core/simulation.h"
#include "tests/analysis/plain_measures.h"

namespace vellorin::analysis {
namespace {

// Checks the measures of the default world in two ways: against values worked out by hand for
// simple patterns, and against a plain version of the same definitions, column by column. Worlds
// come from a function of the coordinates or from a short seeded simulation, and each is measured
// by both versions with the same settings. The columns are reached through the table the output
// uses, so their names, cluster marks and number format are pinned here too.
WorldGrid WorldOf(const std::function<int(int x, int y)>& groupAt) {
  WorldGrid world;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) world.Set(x, y, groupAt(x, y));
  return world;
}

// Every column of two measurements, by name, to the precision the files carry.
void ExpectSameColumns(const Measures& actual, const Measures& expected) {
  for (const MeasureColumn& column : MeasureColumns())
    EXPECT_NEAR(column.value(actual), column.value(expected), 1e-9) << column.name;
}

struct HandMade {
  const char* name;
  WorldGrid world;
  int threshold;
  // Expected values; columns not named here are checked against the plain version only.
  std::vector<std::pair<const char*, double>> expected;
};

// An unknown name is reported as a failure of its own, so a misspelt column cannot pass where the
// expected value happens to be 0.
double ValueOf(const Measures& m, const char* name) {
  for (const MeasureColumn& column : MeasureColumns())
    if (std::string_view(column.name) == name) return column.value(m);
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST(Measures, HandMadeWorldsGiveTheKnownAnswers) {
  // Agents in the free zone do not count as unhappy. On the checkerboard each agent has 4 like
  // neighbours of 8, short of the 5 wanted, so all but these 9801 of the 250000 are unhappy.
  const int freeZone = 99 * 99;
  // The first two worlds are built on 10 x 10 squares: one gives each square a single group, the
  // other gives each square 25, 50 and 25 agents of groups 1, 2 and 3, the mix of the whole world.
  // They are the two ends of the block measures, 1 and 0.
  const HandMade cases[] = {
      {"every block holds one group", WorldOf([](int x, int y) { return 1 + (x / 10 + y / 10) % 3; }), 0,
       {{"theil_h", 1}, {"dissimilarity", 1}}},
      {"every block mixed alike", WorldOf([](int x, int y) { return 1 + x % 2 + y % 2; }), 0,
       {{"theil_h", 0}, {"dissimilarity", 0}}},
      {"one group only", WorldOf([](int, int) { return 2; }), 7,
       {{"like_share", 1}, {"isolation_group2", 1}, {"isolation_group1", 0}, {"exposure_2_1", 0},
        {"theil_h", 0}, {"dissimilarity", 0}, {"unhappy_share", 0}, {"clusters", 1},
        {"mean_cluster_size", 250000}, {"largest_cluster_share", 1}, {"agents_group2", 250000},
        {"segregation_coefficient", 3}}},
      {"checkerboard of two groups", WorldOf([](int x, int y) { return (x + y) % 2 ? 2 : 3; }), 5,
       {{"like_share", 0.5}, {"isolation_group3", 0.5}, {"exposure_2_3", 0.5}, {"exposure_2_1", 0},
        {"theil_h", 0}, {"dissimilarity", 0}, {"clusters", 2}, {"mean_cluster_size", 125000},
        {"largest_cluster_share", 0.5}, {"unhappy_share", double(250000 - freeZone) / 250000}}},
      {"a lone agent", WorldOf([](int x, int y) { return x == 499 && y == 0 ? 1 : 0; }), 1,
       {{"like_share", 0}, {"isolation_group1", 0}, {"unhappy_share", 1}, {"clusters", 1},
        {"mean_cluster_size", 1}, {"largest_cluster_share", 1}, {"group1_in_red_quadrant", 0}, {"theil_h", 0}}},
      {"an empty world", WorldGrid(), 3,
       {{"like_share", 0}, {"unhappy_share", 0}, {"theil_h", 0}, {"dissimilarity", 0}, {"clusters", 0},
        {"mean_cluster_size", 0}, {"largest_cluster_share", 0}}},
      {"clusters that wrap across the edges",
       WorldOf([](int x, int y) {
         // Five cells on each side of the edge make one cluster of 10. The mean is weighted by
         // agents: (10 * 10 + 2 * 2) / 12. If the wrap were missed there would be four clusters,
         // not two.
         if (y == 10 && (x >= 495 || x <= 4)) return 3;            // one line through x = 0
         if ((x == 499 && y == 499) || (x == 0 && y == 0)) return 2;  // one diagonal pair across the corner
         return 0;
       }),
       0, {{"clusters", 2}, {"mean_cluster_size", (100.0 + 4.0) / 12}, {"largest_cluster_share", 10.0 / 12}}},
      {"clusters that wrap across the top and bottom",
       WorldOf([](int x, int y) {
         // Three cells on each side make a cluster of 6, so the weighted mean is (6 * 6 + 2 * 2) /
         // 8 = 5.
         if (x == 250 && (y >= 497 || y <= 2)) return 1;               // one column through y = 0
         // The pair touches only by a step of one in x taken together with the wrap in y.
         if ((x == 100 && y == 499) || (x == 101 && y == 0)) return 2;  // one diagonal pair across it
         return 0;
       }),
       0, {{"clusters", 2}, {"mean_cluster_size", (36.0 + 4.0) / 8}, {"largest_cluster_share", 6.0 / 8}}},
  };
  for (const HandMade& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasureSettings settings{c.threshold};
    const Measures m = Measure(c.world, settings);
    // For large values such as 125000 this tolerance is finer than the spacing of doubles, so they
    // must match exactly.
    for (const auto& [column, value] : c.expected) EXPECT_NEAR(ValueOf(m, column), value, 1e-12) << column;
    ExpectSameColumns(m, PlainMeasure(c.world, settings));
  }
}

TEST(Measures, AFilledAndRunWorldMatchesThePlainDefinitions) {
  Simulation sim([] { return 2024; });
  sim.FillWorld();
  for (int frame = 0; frame < 3; ++frame) sim.RunTrials(TrialsPerFrame, {false, false}, {});
  // The generator's raw output is fixed by the standard, so the remainder below gives the same map
  // on every platform; a library distribution would not promise that.
  std::mt19937 random(5);
  ThresholdGrid map;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) map.Set(x, y, int(random() % 8));

  // In order: a plain threshold, a threshold map, blocks of 25, and blocks of a single cell, where
  // no block can hold two groups. The map is passed by address and must outlive the measuring.
  const MeasureSettings settings[] = {{3}, {0, &map}, {6, nullptr, 25}, {2, nullptr, 1}};
  for (const MeasureSettings& s : settings) {
    SCOPED_TRACE(s.blockSide);
    const Measures m = Measure(sim.World, s);
    ExpectSameColumns(m, PlainMeasure(sim.World, s));
    EXPECT_GT(m.theilH, 0);
    EXPECT_GT(m.clusters, 1000);
    double exposureOfGroupOne = 0;
    // The sum includes group one itself, the like part of the neighbourhood; without it the total
    // would fall short of 1.
    for (int h = 1; h <= 3; ++h) exposureOfGroupOne += m.exposure[1][h];
    EXPECT_NEAR(exposureOfGroupOne, 1, 1e-9);  // the shares of a neighbourhood add up
  }
}

TEST(Measures, TheClusterColumnsAreMarkedAsSuch) {
  std::vector<std::string> fromClusters;
  for (const MeasureColumn& column : MeasureColumns())
    if (column.fromClusters) fromClusters.push_back(column.name);
  // Vectors compare in order, so moving one of these columns in the table fails here as well.
  EXPECT_EQ(fromClusters, (std::vector<std::string>{"clusters", "mean_cluster_size", "largest_cluster_share",
                                                    "segregation_coefficient"}));
}

TEST(Measures, ColumnsAreWrittenWithADecimalPointAndWholeCounts) {
  Measures m;
  m.likeShare = 0.25;
  m.clusters = 1234;
  const auto& columns = MeasureColumns();
  // Relies on the like share being the first column; another column there would not read 0.25.
  EXPECT_EQ(FormatValue(columns[0], m), "0.250000");
  const auto clusters = std::find_if(columns.begin(), columns.end(),
                                     [](const MeasureColumn& c) { return std::string_view(c.name) == "clusters"; });
  // Stops the test here, since the next line dereferences the iterator.
  ASSERT_NE(clusters, columns.end());
  EXPECT_EQ(FormatValue(*clusters, m), "1234");

  // One header fits every model: a group the model lacks leaves its columns empty.
  const auto fourth = std::find_if(columns.begin(), columns.end(),
                                   [](const MeasureColumn& c) { return c.name == "exposure_1_4"; });
  ASSERT_NE(fourth, columns.end());
  EXPECT_EQ(FormatValue(*fourth, m), "");
  // Only the number of groups changes: the same exposure, still zero, goes from left blank to
  // written as a number.
  m.groups = 4;
  EXPECT_EQ(FormatValue(*fourth, m), "0.000000");
}

}  // namespace
}  // namespace vellorin::analysis
