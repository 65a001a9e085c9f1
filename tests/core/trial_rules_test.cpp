// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <vector>

#include "core/simulation.h"

namespace vellorin {
namespace {

// Sets up single relocation trials and checks whether the agent moves, what the trial leaves in
// the neighbour counts and the threshold, and which pixels it paints. Each RuleCase in the table
// becomes one TrialRules test, with source and destination passed to RelocationTrialAt instead of
// drawn. Painting has a test of its own, and the last test runs a whole frame of drawn trials to
// see where group one arrives.
struct Placed {
  int x, y, state;
};

struct RuleCase {
  const char* name;
  Placed mover;             // the source cell and what it holds
  int destX, destY;
  // Placed after the mover, so an entry on the mover's cell would overwrite it. An occupied
  // destination is listed here too.
  std::vector<Placed> others;  // every other occupied cell
  int desired;
  bool bmpRule;
  // Written to the map in every case, but expected to matter only with bmpRule on.
  int mapValue;             // threshold map entry at the destination
  bool moves;
};

// Like neighbours of (x, y) of the given group at the first `count` of its 8 neighbours.
std::vector<Placed> Around(int x, int y, int state, int count) {
  // Cells are taken in order of dx, then dy, so a count of 6 gives the whole dx = -1 column, both
  // cells of the middle one and the first of dx = 1. The centre is skipped. Adding WorldSize
  // before the remainder keeps it from going negative: x = 0 with dx = -1 gives 499.
  std::vector<Placed> cells;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if ((dx || dy) && int(cells.size()) < count)
        cells.push_back({(x + dx + WorldSize) % WorldSize, (y + dy + WorldSize) % WorldSize, state});
  return cells;
}

// Thresholds of 7 make a single neighbour decide. In the adjacent mover case six others surround
// (100, 100) and the mover at (99, 99) is the seventh. The free zone cases have no neighbours at
// all, so only the zone, 201 to 299 in both directions, can let the agent in.
const RuleCase Cases[] = {
    {"threshold 0 moves anywhere", {10, 10, 2}, 100, 100, {}, 0, false, 0, true},
    {"threshold 1 with no neighbours stays", {10, 10, 2}, 100, 100, {}, 1, false, 0, false},
    {"threshold 7 with 6 like stays", {10, 10, 3}, 100, 100, Around(100, 100, 3, 6), 7, false, 0, false},
    {"threshold 7 with 7 like moves", {10, 10, 3}, 100, 100, Around(100, 100, 3, 7), 7, false, 0, true},
    {"other groups do not count", {10, 10, 2}, 100, 100, Around(100, 100, 3, 8), 1, false, 0, false},
    {"adjacent mover counts itself", {99, 99, 2}, 100, 100,
     {{99, 100, 2}, {99, 101, 2}, {100, 99, 2}, {100, 101, 2}, {101, 99, 2}, {101, 100, 2}}, 7, false, 0, true},
    {"occupied destination", {10, 10, 2}, 100, 100, {{100, 100, 3}}, 0, false, 0, false},
    {"empty source", {10, 10, 0}, 100, 100, {}, 0, false, 0, false},
    {"destination equals source", {10, 10, 2}, 10, 10, {}, 0, false, 0, false},
    {"free zone starts after 200", {10, 10, 2}, 200, 250, {}, 7, false, 0, false},
    {"free zone at 201", {10, 10, 2}, 201, 201, {}, 7, false, 0, true},
    {"free zone at 299", {10, 10, 2}, 299, 299, {}, 7, false, 0, true},
    {"free zone ends before 300 in x", {10, 10, 2}, 300, 250, {}, 7, false, 0, false},
    {"free zone ends before 300 in y", {10, 10, 2}, 250, 300, {}, 7, false, 0, false},
    {"group one into quadrant and free zone", {10, 10, 1}, 249, 249, {}, 7, false, 0, true},
    {"wrap at the origin", {50, 50, 2}, 0, 0, Around(0, 0, 2, 7), 7, false, 0, true},
    {"wrap at column 499 and row 0", {50, 50, 3}, 499, 0,
     {{0, 499, 3}, {0, 0, 3}, {0, 1, 3}, {498, 499, 3}, {498, 0, 3}, {498, 1, 3}, {499, 499, 3}}, 7, false, 0, true},
    {"far side of the wrap is missing one", {50, 50, 3}, 499, 0,
     {{0, 499, 3}, {0, 0, 3}, {0, 1, 3}, {498, 499, 3}, {498, 0, 3}, {498, 1, 3}}, 7, false, 0, false},
    {"bitmap rule with a zero map ignores the bar", {10, 10, 2}, 100, 100, {}, 7, true, 0, true},
    {"bitmap rule demands the map value", {10, 10, 2}, 100, 100, Around(100, 100, 2, 2), 0, true, 3, false},
    {"bitmap rule met with equality", {10, 10, 2}, 100, 100, Around(100, 100, 2, 3), 7, true, 3, true},
};

class TrialRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TrialRules, MovesExactlyWhenTheRulesAllow) {
  const RuleCase& c = GetParam();
  Simulation sim;
  sim.World.Set(c.mover.x, c.mover.y, c.mover.state);
  for (const Placed& p : c.others) sim.World.Set(p.x, p.y, p.state);
  sim.ThresholdMap.Set(c.destX, c.destY, c.mapValue);
  sim.DesiredNeighbors = c.desired;
  // Read after all cells are placed, as the destination may be one of them or the source itself.
  const int destBefore = sim.World.Get(c.destX, c.destY);

  sim.RelocationTrialAt(c.mover.x, c.mover.y, c.destX, c.destY, {c.bmpRule, false}, {});

  int total = 0;
  for (int count : sim.NeighborCounts) total += count;
  // All 8 neighbours are counted by state, empty ones included, even when an empty source or
  // occupied destination rules out a move.
  EXPECT_EQ(total, 8);
  if (c.moves) {
    EXPECT_EQ(sim.World.Get(c.destX, c.destY), c.mover.state);
    EXPECT_EQ(sim.World.Get(c.mover.x, c.mover.y), Empty);
  } else {
    EXPECT_EQ(sim.World.Get(c.destX, c.destY), destBefore);
    EXPECT_EQ(sim.World.Get(c.mover.x, c.mover.y), c.mover.state);
  }
  // The map value replaces the threshold only for an agent facing an empty cell, and it remains
  // even when the agent then stays: a map value of 3 with 2 like neighbours leaves 3 behind.
  const bool agentToEmpty = c.mover.state != Empty && destBefore == Empty;
  EXPECT_EQ(sim.DesiredNeighbors, c.bmpRule && agentToEmpty ? c.mapValue : c.desired);
}

INSTANTIATE_TEST_SUITE_P(Table, TrialRules, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so two case names must not differ in
                           // punctuation alone.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(MoveCell, PaintsOnlyWhenRenderEachChangeIsOn) {
  for (bool render : {false, true}) {
    Simulation sim;
    sim.World.Set(3, 4, GroupThree);
    std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
    // The mover has no like neighbours at (5, 6) and is outside the free zone, so the move depends
    // on the threshold starting at 0.
    sim.RelocationTrialAt(3, 4, 5, 6, {false, render}, {pixels.data(), WorldSize, WorldSize, WorldSize});
    ASSERT_EQ(sim.World.Get(5, 6), GroupThree);
    // Pixels are row-major while cells are addressed x first: cell (5, 6) is pixel 6 * 500 + 5 =
    // 3005.
    EXPECT_EQ(pixels[6 * WorldSize + 5], render ? RgbPixel(0, 0, 255) : 0u);
    EXPECT_EQ(pixels[4 * WorldSize + 3], render ? White : 0u);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), WorldSize * WorldSize - (render ? 2 : 0));
  }
}

TEST(RelocationTrial, GroupOneOnlyEverMovesIntoTheTopLeftQuarter) {
  Simulation sim([] { return 17; });
  sim.FillWorld();
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y)
      if (sim.World.Get(x, y) != Empty) sim.World.Set(x, y, GroupOne);
  const WorldGrid before = sim.World;
  sim.RunTrials(TrialsPerFrame, {}, {});
  int arrivals = 0;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y)
      if (before.Get(x, y) == Empty && sim.World.Get(x, y) == GroupOne) {
        ++arrivals;
        ASSERT_TRUE(x < RedQuadrantSize && y < RedQuadrantSize) << x << "," << y;
      }
  // Without a minimum, the test would also pass if nobody moved.
  EXPECT_GT(arrivals, 1000);
}

}  // namespace
}  // namespace vellorin
