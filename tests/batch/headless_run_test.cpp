// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/core/reference_model.h"
#include "tests/core/window_without_display.h"

namespace vellorin::experiments {
namespace {

// Runs the simulation without a display, then replays the same fill, seeding and trials on a plain
// model. The two must agree on the generator's final state as well as on every cell, so a
// difference in the random draws shows even where the worlds happen to match.
TEST(HeadlessRun, EndsWithThePlainModelsWorldAfterFillAndRun) {
  const std::uint32_t seed = 1765789200;
  const int frames = 3, threshold = 4;
  Simulation sim;
  std::vector<int> framesSeen;
  RunHeadless(sim, {seed, frames, threshold, false},
              [&](const Simulation&, int frame) { framesSeen.push_back(frame); });

  reference::Model model;
  model.Fill(seed);
  model.Seed(seed);  // Run seeds again from the same second
  for (int frame = 0; frame < frames; ++frame) {
    model.desired = threshold;
    for (int i = 0; i < TrialsPerFrame; ++i) model.Trial(false, false);
  }
  // Frames are reported counting from 1, unlike the loop above.
  EXPECT_EQ(framesSeen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sim.Random.State(), model.State());
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(sim.World.Get(x, y), model.world[x][y]) << x << "," << y;
}

}  // namespace
}  // namespace vellorin::experiments
