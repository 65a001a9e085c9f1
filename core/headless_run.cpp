#include "core/headless_run.h"

namespace vellorin {

namespace {

// A window that is never shown: fixed controls, and a pump that presses Stop once the
// wanted number of frames has run.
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

}  // namespace

void RunWithoutWindow(Simulation& sim, const HeadlessRunSettings& settings, const FrameObserver& afterFrame) {
  const std::uint32_t seed = settings.runSeed;
  sim.SetClock([seed] { return std::int64_t{seed}; });
  HeadlessPort port(sim, settings, afterFrame);
  sim.RunRandomCell(port);
}

}  // namespace vellorin
