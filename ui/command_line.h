// SPDX-License-Identifier: Apache-2.0
#pragma once

// The window's command line: the runner's model options, so that a copied command or a
// double-clicked world file opens as it ran.
//   vellorin --width 200 --height 120 --groups 2 --density 0.9 --threshold 40%
//   vellorin --world run.png      (or just: vellorin run.png)
//   vellorin --fill-seed 5 --run-seed 6 --frames 200 --threshold 3   (a copied command)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model_settings.h"
#include "core/run_loop.h"

namespace vellorin::ui {

struct WindowOptions {
  std::optional<ModelSettings> settings;  // when any model option was given
  std::optional<std::string> world;       // a world picture to open
  std::optional<std::uint32_t> fillSeed;  // Fill World's seed: the world is filled with it at once
  std::optional<std::uint32_t> runSeed;   // Run's seed
  std::optional<int> frames;              // a Run's frames at most (1..999)
  std::vector<SettingChange> changes;     // --at: changes each Run makes, as the copied run made them
  std::vector<std::string> runnerOutputs;  // the runner's output options given (--image...): not written
  bool help = false;
  bool version = false;
};

// Reads the arguments (the program's name left out). `todaysThreshold` is the demand when
// no threshold is given: the track bar's. Empty, or the reason, in one line.
std::string ReadWindowOptions(std::vector<std::string> arguments, int todaysThreshold, WindowOptions& options);

// The status line's word on the runner's output options a command held, or empty:
// "--image and --stats are the runner's: not written".
std::string IgnoredOutputsText(const std::vector<std::string>& outputs);

// What --help prints.
std::string WindowUsage();

}  // namespace vellorin::ui
