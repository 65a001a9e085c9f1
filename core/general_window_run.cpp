/*
 * Runs the model a frame at a time until a stop request, the settings' stop rule or MaxFrames ends
 * it. Each frame reads its demand and switches from the port before its trials and pumps events
 * after them, so one frame's trials share the same inputs.
 */
#include "core/general_window_run.h"

namespace vellorin {

void RunGeneralRandomCell(GeneralRun& run, WindowPort& port) {
  Simulation& state = run.state;
  GeneralModel& model = run.model;
  const ModelSettings& settings = model.Settings();
  state.StopRequested = false;
  // Seeded once, before the loop: the frames continue a single random sequence.
  model.Random.Seed(static_cast<std::uint32_t>(state.GetClock()()));
  bool mapOn = false;
  for (state.FrameNumber = 1; state.FrameNumber <= MaxFrames; ++state.FrameNumber) {
    port.ShowFrameNumber(state.FrameNumber);
    if (run.trackBarSetsDemand) {
      state.DesiredNeighbors = port.TrackBarPosition();
      port.ShowDesiredNeighbors(state.DesiredNeighbors);
      std::array<Demand, MaxGroups> demands;
      demands.fill(Demand::Count(state.DesiredNeighbors));
      model.SetDemands(demands);
    }
    // A stop requested during PumpEvents is seen here, after FrameNumber has already advanced.
    if (state.StopRequested) break;
    const TrialSwitches switches = port.Switches();
    // True every frame while the rule is on, but once when it goes off, to drop the map.
    if (switches.enableBmpRule != mapOn || switches.enableBmpRule) {
      // The map is read again each frame: BMP to array may have run between frames.
      if (!switches.enableBmpRule)
        model.SetThresholdMap(std::nullopt);
      else if (run.map && *run.map)
        model.SetThresholdMap(**run.map);
      else
        model.SetThresholdMap(std::vector<std::uint8_t>(std::size_t(settings.width) * std::size_t(settings.height), 0));
      mapOn = switches.enableBmpRule;
    }
    const std::uint64_t moves =
        model.RunTrials(settings.TrialsInFrame(), switches.renderEachChange ? &run.view : nullptr);
    state.MovesMade += moves;
    port.PumpEvents();
    // Judges by this frame's draws alone, unlike Settled().
    if (settings.stopWhen == StopRule::Still && moves == 0) break;
    if (settings.stopWhen == StopRule::Content && model.AllContent()) break;
  }
}

}  // namespace vellorin
