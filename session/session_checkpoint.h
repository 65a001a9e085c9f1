// SPDX-License-Identifier: Apache-2.0
#pragma once

// A run session as it stands, in plain values a front end can store (Python pickles it):
// the world with everything its next frames depend on, the world as filled, and the run
// in progress with its plan, its frames so far and the world it started from. Taken up
// again, the run goes on frame for frame as it would have.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/run_loop.h"

namespace vellorin {

struct WorldCheckpoint {
  std::vector<std::string> settings;      // as options: the settings table's words
  std::vector<std::uint8_t> cells;        // [x * height + y]
  std::vector<std::uint8_t> map;          // the threshold map's values (all 0 until one is loaded)
  bool mapOn = false;
  std::vector<std::int32_t> offsets;      // each agent's demand offset (a threshold spread)
  std::uint64_t random = 0;               // the random source's state

  static WorldCheckpoint Of(const Model& model);
  // The world again; empty, or why these values make no world.
  std::string Restore(std::optional<Model>& model) const;
};

struct RunCheckpoint {
  std::vector<std::string> start;         // the run's settings as it started, as options
  std::uint32_t runSeed = 0;
  WorldCheckpoint startWorld;
  bool startedFromFill = false;
  int frames = 0;                         // its plan
  std::vector<SettingChange> changes;
  int framesRun = 0;
  std::optional<RunEnd> end;
};

struct SessionCheckpoint {
  std::optional<WorldCheckpoint> world;
  std::vector<std::string> filledWith;
  std::uint32_t fillSeed = 0;
  bool filled = false, asFilled = false;
  std::optional<RunCheckpoint> run;
};

// Settings as the options that make them, and back.
std::vector<std::string> SettingsWords(const ModelSettings& settings);
std::string SettingsOfWords(const std::vector<std::string>& words, ModelSettings& settings);

}  // namespace vellorin
