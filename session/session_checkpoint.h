// SPDX-License-Identifier: Apache-2.0
#pragma once

// A run session as it stands, in plain values a front end can store (Python pickles it):
// the world (see core/world_checkpoint.h), the world as filled, and the run in progress
// with its plan, its frames so far and the world it started from. Taken up again, the run
// goes on frame for frame as it would have.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/run_loop.h"
#include "core/world_checkpoint.h"

namespace vellorin {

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


}  // namespace vellorin
