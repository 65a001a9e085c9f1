#pragma once

#include <cstdint>
#include <functional>

#include "core/simulation.h"

namespace vellorin {

// Called after each frame with the frame just run.
using FrameObserver = std::function<void(const Simulation&, int frame)>;

struct HeadlessRunSettings {
  std::uint32_t runSeed = 0;  // the clock's reading when Run is pressed
  int frames = MaxFrames;     // the run stops after this many frames
  int threshold = 0;          // the track bar
  bool bmpRule = false;       // Enable BMP Rule; the map must be in the simulation already
};

// Run pressed on the simulation's world as it stands, with no window: fixed controls,
// Render Each Change off, and Stop pressed once `frames` frames have run.
void RunWithoutWindow(Simulation& sim, const HeadlessRunSettings& settings, const FrameObserver& afterFrame = {});

}  // namespace vellorin
