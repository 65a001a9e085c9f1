#pragma once

#include <cstdint>
#include <optional>

#include "core/headless_run.h"

namespace vellorin::batch {

struct RunSettings {
  std::uint32_t seed = 0;  // the clock's reading for Fill World (and for Run, unless runSeed says otherwise)
  int frames = MaxFrames;
  int threshold = 0;       // the track bar
  bool bmpRule = false;    // Enable BMP Rule; the map must be in the simulation already
  std::optional<std::uint32_t> runSeed = {};  // the clock's reading for Run, when it differs
};

// Fill World, then Run, as if both buttons were pressed at the given clock readings, with
// Render Each Change off; the run stops after `frames` frames.
void RunHeadless(Simulation& sim, const RunSettings& settings, const FrameObserver& afterFrame = {});

}  // namespace vellorin::batch
