// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <vector>

#include "core/window_port.h"

namespace vellorin {

// A window made of fields: records what the run shows and lets a test act in the pump.
struct FakePort : WindowPort {
  int trackBar = 0;
  TrialSwitches switches{false, true};
  std::vector<int> framesShown;
  std::vector<int> desiredShown;
  std::vector<Pixel> pixels = std::vector<Pixel>(WorldSize * WorldSize, 0);
  int pumps = 0;
  std::function<void(int pump)> onPump;  // called with the 1-based count of pumps so far

  int TrackBarPosition() override { return trackBar; }
  TrialSwitches Switches() override { return switches; }
  void ShowFrameNumber(int frame) override { framesShown.push_back(frame); }
  void ShowDesiredNeighbors(int desired) override { desiredShown.push_back(desired); }
  PixelBuffer Surface() override { return {pixels.data(), WorldSize, WorldSize, WorldSize}; }
  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
};

}  // namespace vellorin
