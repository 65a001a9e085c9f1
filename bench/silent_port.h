// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/window_port.h"

namespace vellorin {

// A window that shows nothing: the track bar at a fixed threshold, both switches off.
struct SilentPort : WindowPort {
  int threshold = 0;
  int TrackBarPosition() override { return threshold; }
  TrialSwitches Switches() override { return {false, false}; }
  void ShowFrameNumber(int) override {}
  void ShowDesiredNeighbors(int) override {}
  PixelBuffer Surface() override { return {}; }
  void PumpEvents() override {}
};

}  // namespace vellorin
