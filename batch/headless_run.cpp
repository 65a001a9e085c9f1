/*
 * Fills and runs a simulation without a window; the clock is set before the fill and holds its own
 * copy of the seed.
 */
#include "batch/headless_run.h"

namespace vellorin::batch {

void RunHeadless(Simulation& sim, const RunSettings& settings, const FrameObserver& afterFrame) {
  const std::uint32_t fillSeed = settings.seed;
  sim.SetClock([fillSeed] { return std::int64_t{fillSeed}; });
  sim.FillWorld();
  RunWithoutWindow(sim, {settings.runSeed.value_or(settings.seed), settings.frames, settings.threshold, settings.bmpRule},
                   afterFrame);
}

}  // namespace vellorin::batch
