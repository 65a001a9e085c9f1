// SPDX-License-Identifier: Apache-2.0
#pragma once

// Run pressed with no window to show it: fixed controls, Render Each Change off, and a pump
// that presses Stop once the wanted number of frames has run. The tests' way of asking
// what the window would make, through the window's own run.
#include <cstdint>
#include <functional>
#include <optional>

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

class HeadlessPort : public WindowPort {
 public:
  HeadlessPort(Simulation& sim, const HeadlessRunSettings& settings, const FrameObserver& afterFrame)
      : sim_(sim), settings_(settings), afterFrame_(afterFrame) {}

  int TrackBarPosition() override { return settings_.threshold; }
  TrialSwitches Switches() override { return {settings_.bmpRule, false}; }
  void ShowFrameNumber(int) override {}
  void ShowDesiredNeighbors(int) override {}
  PixelBuffer Surface() override { return {}; }
  void PumpEvents() override {
    ++framesRun_;
    if (afterFrame_) afterFrame_(sim_, framesRun_);
    if (framesRun_ >= settings_.frames) sim_.StopRequested = true;
  }

 private:
  Simulation& sim_;
  const HeadlessRunSettings& settings_;
  const FrameObserver& afterFrame_;
  int framesRun_ = 0;
};

// Run pressed at `settings.runSeed` on the simulation's world as it stands.
inline void RunWithoutWindow(Simulation& sim, const HeadlessRunSettings& settings, const FrameObserver& afterFrame = {}) {
  const std::uint32_t seed = settings.runSeed;
  sim.SetClock([seed] { return std::int64_t{seed}; });
  HeadlessPort port(sim, settings, afterFrame);
  sim.RunRandomCell(port);
}

struct RunSettings {
  std::uint32_t seed = 0;  // the clock's reading for Fill World (and for Run, unless runSeed says otherwise)
  int frames = MaxFrames;
  int threshold = 0;       // the track bar
  bool bmpRule = false;    // Enable BMP Rule; the map must be in the simulation already
  std::optional<std::uint32_t> runSeed = {};  // the clock's reading for Run, when it differs
};

// Fill World, then Run, as if both buttons were pressed at the given clock readings.
inline void RunHeadless(Simulation& sim, const RunSettings& settings, const FrameObserver& afterFrame = {}) {
  const std::uint32_t fillSeed = settings.seed;
  sim.SetClock([fillSeed] { return std::int64_t{fillSeed}; });
  sim.FillWorld();
  RunWithoutWindow(sim, {settings.runSeed.value_or(settings.seed), settings.frames, settings.threshold, settings.bmpRule},
                   afterFrame);
}

}  // namespace vellorin
