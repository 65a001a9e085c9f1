// SPDX-License-Identifier: Apache-2.0
#include "core/world_checkpoint.h"

#include "core/settings_table.h"

namespace vellorin {

// Turns a model into plain values and back, so that what Of reads from one model Restore can put
// into another. Settings travel as option words: SettingsWords writes them with the demands last,
// and SettingsOfWords reads them back and refuses a word left over. Restore checks sizes and
// groups before it builds anything, then fills the new model.
std::vector<std::string> SettingsWords(const ModelSettings& settings) {
  std::vector<std::string> words = SettingsAsArguments(settings);
  for (std::string& word : DemandArguments(settings)) words.push_back(std::move(word));
  return words;
}

std::string SettingsOfWords(const std::vector<std::string>& words, ModelSettings& settings) {
  std::vector<std::string> left = words;
  std::vector<std::pair<std::string, std::string>> given;
  if (std::string why = TakeSettingArguments(left, given, true); !why.empty()) return why;
  if (!left.empty()) return "'" + left.front() + "' is no setting";
  // Starts from the defaults, so that a setting missing from the words does not keep the caller's
  // old value.
  settings = ModelSettings{};
  return ReadSettings(given, settings);
}

WorldCheckpoint WorldCheckpoint::Of(const Model& model) {
  WorldCheckpoint world;
  const ModelSettings& settings = model.Settings();
  world.settings = SettingsWords(settings);
  world.cells.resize(std::size_t(settings.width) * std::size_t(settings.height));
  model.CopyColumns(world.cells.data());
  world.mapOn = model.UsesThresholdMap();
  world.map = model.ThresholdMapValues();
  world.offsets = model.DemandOffsets();
  world.random = model.RandomState();
  return world;
}

std::string WorldCheckpoint::Restore(std::optional<Model>& model) const {
  ModelSettings read;
  if (std::string why = SettingsOfWords(settings, read); !why.empty()) return "its settings: " + why;
  const std::size_t size = std::size_t(read.width) * std::size_t(read.height);
  if (cells.size() != size) return "its world is not of its settings' size";
  if (map.size() != size) return "its threshold map is not of the world's size";
  for (const std::uint8_t state : cells)
    if (state > read.groups) return "its world holds a group its settings have not";
  // Until here the caller's model is untouched. From here on it is replaced, and a refusal of the
  // offsets leaves it empty.
  Model& made = model.emplace(read);
  for (int x = 0; x < read.width; ++x)
    for (int y = 0; y < read.height; ++y) made.SetCell(x, y, cells[std::size_t(x) * std::size_t(read.height) + std::size_t(y)]);
  made.LoadThresholdMap(map);
  made.UseThresholdMap(mapOn);
  if (!made.SetDemandOffsets(offsets)) {
    model.reset();
    return "its agents' demand offsets do not fit its settings";
  }
  // Set last, so that nothing done above can move the random source on from the saved state.
  made.SetRandomState(random);
  return {};
}

}  // namespace vellorin
