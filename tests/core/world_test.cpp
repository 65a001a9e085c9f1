// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "core/simulation.h"
#include "tests/core/reference_model.h"

namespace vellorin {
namespace {

// Checks how the simulation's world starts, fills, empties, wraps and is painted. Filling is
// compared cell by cell with reference::Model given the same seed. The clock is a lambda returning
// a fixed number, so each fill can be repeated exactly.
TEST(World, StartsEmptyWithZeroThresholds) {
  Simulation sim;
  for (int x = 0; x < WorldSize; x += 7)
    for (int y = 0; y < WorldSize; y += 3) {
      ASSERT_EQ(sim.World.Get(x, y), Empty);
      ASSERT_EQ(sim.ThresholdMap.Get(x, y), 0);
    }
}

TEST(World, FillDrawsColumnByColumnFromTheClockSeed) {
  Simulation sim([] { return 1234; });
  sim.FillWorld();
  reference::Model model;
  model.Fill(1234);
  std::array<int, 4> census{};
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) {
      ASSERT_EQ(sim.World.Get(x, y), model.world[x][y]) << x << "," << y;
      ++census[sim.World.Get(x, y)];
    }
  // An even draw over four states gives about 250000 / 4 = 62500 cells each.
  for (int count : census) EXPECT_NEAR(count, WorldSize * WorldSize / 4, 2000);
  // Equal states show that both fills also drew equally often, so later draws would agree too.
  EXPECT_EQ(sim.Random.State(), model.State());
}

TEST(World, TwoFillsInTheSameSecondGiveTheSameWorld) {
  Simulation sim([] { return 99; });
  sim.FillWorld();
  const WorldGrid first = sim.World;
  sim.RunTrials(1000, {}, {});  // stir the world and the generator
  sim.FillWorld();
  EXPECT_EQ(sim.World, first);
}

TEST(World, EmptyClearsEveryCellAndItsMirrors) {
  Simulation sim([] { return 3; });
  sim.FillWorld();
  sim.EmptyWorld();
  Simulation fresh;
  EXPECT_EQ(sim.World, fresh.World);
}

TEST(World, EdgeCellsAreSeenAcrossTheWrap) {
  // A cell written on an edge must be what its neighbour across the edge counts.
  Simulation sim;
  sim.World.Set(499, 499, GroupTwo);
  sim.World.Set(0, 499, GroupTwo);
  sim.World.Set(499, 0, GroupThree);
  sim.CountNeighbors(0, 0);
  // Of the 8 neighbours of (0, 0), two across the wrap hold group two and one holds group three,
  // which leaves 5 empty.
  EXPECT_EQ(sim.NeighborCounts, (std::array<std::int32_t, 4>{5, 0, 2, 1}));
}

TEST(Painting, RenderWorldPaintsEveryCellInItsStateColour) {
  Simulation sim;
  sim.World.Set(0, 0, GroupOne);
  sim.World.Set(499, 2, GroupTwo);
  sim.World.Set(7, 499, GroupThree);
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  RenderWorld(sim.World, {pixels.data(), WorldSize, WorldSize, WorldSize});
  EXPECT_EQ(pixels[0], RgbPixel(255, 0, 0));
  // The index is y * width + x, so cell (499, 2) is pixel 1499.
  EXPECT_EQ(pixels[2 * WorldSize + 499], RgbPixel(0, 255, 0));
  EXPECT_EQ(pixels[499 * WorldSize + 7], RgbPixel(0, 0, 255));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), White), WorldSize * WorldSize - 3);
}

}  // namespace
}  // namespace vellorin
