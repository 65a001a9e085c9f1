// SPDX-License-Identifier: Apache-2.0
#pragma once

// A world with everything its next frames depend on, in plain values a front end or a
// folder can store: its settings, cells, threshold map, each agent's demand offset and the
// random source's state. Made again, its frames go on as the original's would.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"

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

// Settings as the options that make them, and back.
std::vector<std::string> SettingsWords(const ModelSettings& settings);
std::string SettingsOfWords(const std::vector<std::string>& words, ModelSettings& settings);

}  // namespace vellorin
