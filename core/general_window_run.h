#pragma once

// The Run button for a model off the fast path, the way Simulation::RunRandomCell runs
// today's: frame by frame through the window port, reading the controls once a frame and
// handling events only between frames.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/general_model.h"
#include "core/scaled_view.h"
#include "core/simulation.h"

namespace vellorin {

struct GeneralRun {
  GeneralModel& model;
  // The run's state as the window knows it: its clock (the seed), FrameNumber,
  // StopRequested and MovesMade. Its world is not used.
  Simulation& state;
  // The track bar sets one count demand for every group (the settings' demand is such a
  // count); otherwise the settings' demands hold and the track bar is not read.
  bool trackBarSetsDemand = true;
  // The threshold map for the bitmap rule, [x * height + y]; none converted: all 0.
  const std::optional<std::vector<std::uint8_t>>* map = nullptr;
  // Where moves are painted when Render Each Change is on.
  ScaledView view;
};

// Runs up to MaxFrames frames, or until Stop or the settings' stop rule ends the run.
void RunGeneralRandomCell(GeneralRun& run, WindowPort& port);

}  // namespace vellorin
