// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Run button: the one run loop, observed through the window port as the window has
// always run. Before each frame the frame number is shown, the track bar is read (its
// count is the demand, when it sets the demand) and shown, and the stop flag is tested;
// the frame runs with the bitmap rule when Enable BMP Rule is checked and paints its moves
// when Render Each Change is; then the event pump runs, which may press Stop, or Run again.
#include <functional>

#include "core/model.h"
#include "core/run_loop.h"
#include "core/scaled_view.h"
#include "core/simulation.h"

namespace vellorin {

struct WindowRun {
  // The run's state as the window keeps it: the clock (Run's seed), FrameNumber (shared
  // with a run started from inside the pump), StopRequested, DesiredNeighbors, MovesMade.
  Simulation& state;
  // Does the track bar set the demand (one count for every group)? Otherwise the settings'
  // demands hold and the track bar is not read.
  bool trackBarSetsDemand = true;
  // Where moves are painted when Render Each Change is on.
  ScaledView view;
  // Told when the track bar gives the run a new demand from frame `afterFrame` + 1 on, so
  // that the run can be written down with its changes.
  std::function<void(const SettingChange& change)> changed;
  // Frames in the run at most: MaxFrames, or fewer when the window was opened with them.
  int frames = MaxFrames;
  // Changes planned before the run began (a copied command's --at), each in force from the
  // frame after its own; the track bar follows a planned demand it can show.
  std::vector<SettingChange> planned;
  // The run's loop while it goes on: a change made during the run (the track bar's, the
  // Model dialog's) goes into its plan, in force from the next frame.
  RunLoop* loop = nullptr;
};

// How a window's run ended: Stop (or the window closing), all its frames run, or the
// settings' stop rule.
enum class WindowRunEnd { Stop, FrameLimit, StopRule };

// Runs up to run.frames frames, or until Stop or the settings' stop rule ends the run.
WindowRunEnd RunInWindow(Model& model, WindowRun& run, WindowPort& port);

// Run pressed on any model: the run above, its moves painted onto the port's surface with
// the world scaled to it; `changed` hears the track bar's moves during the run.
WindowRunEnd RunRandomCell(Model& model, Simulation& state, WindowPort& port, bool trackBarSetsDemand,
                           std::function<void(const SettingChange& change)> changed = {}, int frames = MaxFrames);
// The same for a run the caller holds (to reach its loop while it goes on).
WindowRun RunOfRandomCell(const Model& model, Simulation& state, WindowPort& port, bool trackBarSetsDemand,
                          std::function<void(const SettingChange& change)> changed, int frames);

}  // namespace vellorin
