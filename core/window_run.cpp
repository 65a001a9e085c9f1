// SPDX-License-Identifier: Apache-2.0
#include "core/window_run.h"

#include <string>

#include "core/run_loop.h"

namespace vellorin {

namespace {

class WindowObserver final : public RunObserver {
 public:
  WindowObserver(WindowRun& run, WindowPort& port, const Model& model)
      : run_(run), port_(port), lastDemand_(model.Settings().demands[0]), movesBefore_(run.state.MovesMade) {}

  bool BeforeFrame(int, Model& model) override {
    Simulation& state = run_.state;
    // The frame counter is the window's, shared with a run started from inside the pump:
    // after such a run this one goes on from where that one left it.
    if (++state.FrameNumber > run_.frames) return false;
    port_.ShowFrameNumber(state.FrameNumber);
    if (run_.trackBarSetsDemand) {
      // A planned demand in force from this frame moves the track bar to it, so that
      // reading the track bar keeps it.
      const Demand planned = model.Settings().demands[0];
      if (planned != lastDemand_ && !planned.isShare && planned.value <= port_.TrackBarMaximum())
        port_.MoveTrackBar(int(planned.value));
      state.DesiredNeighbors = port_.TrackBarPosition();
      port_.ShowDesiredNeighbors(state.DesiredNeighbors);
      const Demand demand = Demand::Count(state.DesiredNeighbors);
      if (model.Settings().demands[0] != demand) {
        // Into the run's plan, in force for this frame; before the first, how the run starts.
        const SettingChange change{framesRun_, "threshold", std::to_string(state.DesiredNeighbors)};
        run_.loop->PlanChange(change);
        if (framesRun_ > 0 && run_.changed) run_.changed(change);
      }
    }
    if (state.StopRequested) return false;
    const TrialSwitches switches = port_.Switches();
    // Ticked during a run whose agents each have their own demand, the map has no say.
    model.UseThresholdMap(switches.enableBmpRule && ThresholdMapProblem(model.Settings()).empty());
    painting_ = switches.renderEachChange ? &run_.view : nullptr;
    return true;
  }

  const ScaledView* Painting() override { return painting_; }

  bool AfterFrame(const FrameDone& done, const Model& model) override {
    framesRun_ = done.frame;
    lastDemand_ = model.Settings().demands[0];
    movesMade_ += done.moves;
    run_.state.MovesMade = movesBefore_ + movesMade_;
    port_.PumpEvents();
    return true;
  }

 private:
  WindowRun& run_;
  WindowPort& port_;
  const ScaledView* painting_ = nullptr;
  int framesRun_ = 0;
  Demand lastDemand_;
  std::uint64_t movesBefore_, movesMade_ = 0;
};

}  // namespace

WindowRunEnd RunInWindow(Model& model, WindowRun& run, WindowPort& port) {
  run.state.StopRequested = false;
  model.Seed(static_cast<std::uint32_t>(run.state.GetClock()()));
  run.state.FrameNumber = 0;
  WindowObserver observer(run, port, model);
  // One frame more than a run has: the window's counter passes the last frame before the
  // loop would end, and a frame counted past it is never run.
  RunLoop loop(model, {run.frames + 1, run.planned});
  run.loop = &loop;
  while (loop.Step(observer)) {
  }
  run.loop = nullptr;
  if (loop.End() == RunEnd::StopRule) return WindowRunEnd::StopRule;
  return run.state.FrameNumber > run.frames ? WindowRunEnd::FrameLimit : WindowRunEnd::Stop;
}

WindowRun RunOfRandomCell(const Model& model, Simulation& state, WindowPort& port, bool trackBarSetsDemand,
                          std::function<void(const SettingChange& change)> changed, int frames) {
  return {state, trackBarSetsDemand, ScaledView::WholeBlocks(model.Width(), model.Height(), port.Surface()), std::move(changed),
          frames, {}};
}

WindowRunEnd RunRandomCell(Model& model, Simulation& state, WindowPort& port, bool trackBarSetsDemand,
                           std::function<void(const SettingChange& change)> changed, int frames) {
  WindowRun run = RunOfRandomCell(model, state, port, trackBarSetsDemand, std::move(changed), frames);
  return RunInWindow(model, run, port);
}

}  // namespace vellorin
