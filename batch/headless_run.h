#pragma once

#include <cstdint>
#include <functional>

#include "core/simulation.h"

namespace vellorin::batch {

struct RunSettings {
  std::uint32_t seed = 0;  // the clock's reading for Fill World and Run alike
  int frames = MaxFrames;
  int threshold = 0;       // the track bar
  bool bmpRule = false;    // Enable BMP Rule; the map must be in the simulation already
};

// Called after each frame with the frame just run.
using FrameObserver = std::function<void(const Simulation&, int frame)>;

// Fill World, then Run, as if both buttons were pressed within the same second, with
// Render Each Change off; the run stops after `frames` frames.
void RunHeadless(Simulation& sim, const RunSettings& settings, const FrameObserver& afterFrame = {});

}  // namespace vellorin::batch
