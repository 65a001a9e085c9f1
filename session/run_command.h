// SPDX-License-Identifier: Apache-2.0
#pragma once

// The vellorin-batch command that repeats a run: one way of writing it for every front end
// (the window's Copy as Command, the page's "Copy as command").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model_settings.h"
#include "core/run_loop.h"

namespace vellorin {

struct RunToRepeat {
  ModelSettings settings;                  // as the run started
  std::optional<std::uint32_t> fillSeed;   // Fill World's clock reading; or
  std::optional<std::string> worldFile;    // the saved world the run started from
  std::uint32_t runSeed = 0;               // Run's clock reading
  int frames = 0;
  std::vector<SettingChange> changes;      // during the run
  std::optional<std::string> mapFile;      // the bitmap rule's picture, when the run used it
  std::vector<std::string> outputs;        // what the command writes: {"--image", "world.png"}
};

// What the command a front end gives writes: the world and its measures, beside it.
inline std::vector<std::string> RepeatOutputs() { return {"--image", "world.png", "--stats", "measures.csv"}; }

// The command as words, the program's name first: the seeds, the frames, the settings that
// differ from the defaults, the map or the demand, the changes, then the outputs.
std::vector<std::string> RunCommandWords(const RunToRepeat& run);

// Words as a POSIX shell takes them back: a word of plain characters as it stands, any
// other in single quotes.
std::string ShellCommand(const std::vector<std::string>& words);

}  // namespace vellorin
