// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <numeric>

#include "core/simulation.h"
#include "tests/core/fake_port.h"

namespace vellorin {
namespace {

// Drives RunRandomCell through a fake port and checks which frame numbers are shown, how often
// events are pumped and when a run ends. The port's onPump hook receives the running pump count;
// in it the tests press Stop, change controls or start a second run inside the first. Counting
// builds the expected frame numbers, both ends included. An outer and a nested run share the
// simulation's FrameNumber and StopRequested.
std::vector<int> Counting(int from, int to) {
  std::vector<int> values(to - from + 1);
  std::iota(values.begin(), values.end(), from);
  return values;
}

TEST(RunLoop, EmptyWorldRunsAllFramesWithoutAMove) {
  Simulation sim([] { return 5; });
  FakePort port;
  sim.RunRandomCell(port);
  EXPECT_EQ(port.framesShown, Counting(1, 999));
  EXPECT_EQ(port.pumps, 999);
  // The counter ends one past the last frame shown.
  EXPECT_EQ(sim.FrameNumber, 1000);
  EXPECT_EQ(sim.World, Simulation().World);
  EXPECT_EQ(std::count(port.pixels.begin(), port.pixels.end(), 0u), WorldSize * WorldSize);
}

TEST(RunLoop, StopDuringAFrameEndsAfterItShowingTheNextNumber) {
  for (int stopFrame : {1, 4}) {
    Simulation sim([] { return 8; });
    sim.FillWorld();
    FakePort port;
    port.onPump = [&](int pump) {
      if (pump == stopFrame) sim.StopRequested = true;
    };
    sim.RunRandomCell(port);
    EXPECT_EQ(port.pumps, stopFrame);
    // The number after the stopped frame is shown but never pumped: a stop in frame 4 shows 1 to 5
    // with 4 pumps.
    EXPECT_EQ(port.framesShown, Counting(1, stopFrame + 1));
    EXPECT_EQ(port.desiredShown.size(), port.framesShown.size());
    EXPECT_EQ(sim.FrameNumber, stopFrame + 1);
  }
}

TEST(RunLoop, StopBeforeRunHasNoEffect) {
  Simulation sim([] { return 8; });
  // The run has to clear this flag when it starts, or it would end before reaching pump 2.
  sim.StopRequested = true;
  FakePort port;
  port.onPump = [&](int pump) {
    if (pump == 2) sim.StopRequested = true;
  };
  sim.RunRandomCell(port);
  EXPECT_EQ(port.pumps, 2);
}

TEST(RunLoop, TrackBarAndSwitchesApplyFromTheNextFrame) {
  Simulation sim([] { return 8; });
  sim.FillWorld();
  FakePort port;
  port.onPump = [&](int pump) {
    if (pump == 1) {
      port.trackBar = 5;
      port.switches.renderEachChange = false;
      // Wipes what frame 1 painted, so a nonzero pixel at the end could only come from later
      // painting.
      std::fill(port.pixels.begin(), port.pixels.end(), 0u);
    }
    if (pump == 2) sim.StopRequested = true;
  };
  sim.RunRandomCell(port);
  EXPECT_EQ(port.desiredShown, (std::vector<int>{0, 5, 5}));
  // Frame 2 moved agents but painted nothing.
  EXPECT_EQ(std::count(port.pixels.begin(), port.pixels.end(), 0u), WorldSize * WorldSize);
}

TEST(RunLoop, RunPaintsMovesAsTheWorldNowStands) {
  Simulation sim([] { return 21; });
  sim.FillWorld();
  FakePort port;
  // The run paints only cells that change, so the others need their colours beforehand.
  RenderWorld(sim.World, port.Surface());
  port.onPump = [&](int) { sim.StopRequested = true; };
  sim.RunRandomCell(port);
  std::vector<Pixel> expected(port.pixels.size());
  RenderWorld(sim.World, {expected.data(), WorldSize, WorldSize, WorldSize});
  EXPECT_EQ(port.pixels, expected);
}

TEST(RunLoop, NestedRunThatStopsEndsTheOuterRunToo) {
  Simulation sim([] { return 8; });
  sim.FillWorld();
  FakePort port;
  port.onPump = [&](int pump) {
    if (pump == 2) sim.RunRandomCell(port);  // Run pressed during frame 2
    if (pump == 5) sim.StopRequested = true;  // Stop during the inner run's frame 3
  };
  sim.RunRandomCell(port);
  // The outer run shows 1 and 2, the inner one 1 to 3 and, once stopped, 4. The outer run then
  // advances the shared counter to 5, shows it and ends, as the stop request still stands.
  EXPECT_EQ(port.framesShown, (std::vector<int>{1, 2, 1, 2, 3, 4, 5}));
  EXPECT_EQ(port.pumps, 5);
}

TEST(RunLoop, NestedRunToItsEndEndsTheOuterRunWithoutAnotherFrame) {
  Simulation sim([] { return 8; });
  FakePort port;
  port.onPump = [&](int pump) {
    if (pump == 3) sim.RunRandomCell(port);
  };
  sim.RunRandomCell(port);
  EXPECT_EQ(port.framesShown.size(), 3u + 999u);
  EXPECT_EQ(port.framesShown.back(), 999);
  // The inner run leaves the counter at 1000 and the outer run's own step makes it 1001, past the
  // last frame.
  EXPECT_EQ(sim.FrameNumber, 1001);
  EXPECT_EQ(port.pumps, 3 + 999);
}

}  // namespace
}  // namespace vellorin
