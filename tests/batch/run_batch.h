// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runner's tests with no Qt: vellorin-batch run to its end with its output read, a
// shell script run beside it, and the few text, file and picture helpers they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cell_state.h"
#include "core/settings_table.h"
#include "core/world_grid.h"
#include "output/result_tables.h"
#include "output/world_png.h"
#include "tests/batch/runner_process.h"
#include "tests/scratch_folder.h"

namespace vellorin::experiments {

using Words = std::vector<std::string>;
inline Words operator+(Words first, const Words& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Outcome {
  int exitCode;
  std::string out, err;
};

// Runs the vellorin-batch executable to its end, in the current folder.
inline Outcome RunBatch(const Words& arguments) {
  RunnerProcess runner(arguments, std::filesystem::current_path());
  const RunnerEnd end = runner.Wait();
  return {end.status, end.out, end.err};
}

// Runs a bash script with $B set to the runner, in `folder`.
inline Outcome RunShell(const std::string& folder, const std::string& script) {
  RunnerProcess shell({"-c", script}, folder, std::nullopt, "/bin/bash");
  const RunnerEnd end = shell.Wait();
  return {end.status, end.out, end.err};
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
inline bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
inline long CountOf(const std::string& text, char c) { return long(std::count(text.begin(), text.end(), c)); }

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
inline void WriteText(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline bool Exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

// The lines of a text that are not empty.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The names in a folder, sorted ("." and ".." aside; hidden ones too).
inline std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The model settings' fields of a row of today's model, every group demanding `demand`.
inline std::string TodaysSettingFields(const std::string& demand) {
  ModelSettings today;
  Demand given;
  EXPECT_EQ(ReadDemand(demand, given), "");
  today.DemandForAll(given);
  std::string fields;
  for (const SettingInfo& row : SettingsTable())
    if (!row.column.empty()) {
      if (!fields.empty()) fields += ',';
      fields += output::CsvField(row.write(today));
    }
  return fields;
}
// The settings' columns, in the table's order.
inline std::string SettingColumnNames() {
  std::string names;
  for (const SettingInfo& row : SettingsTable())
    if (!row.column.empty()) {
      if (!names.empty()) names += ',';
      names += row.column;
    }
  return names;
}

// The fields of one CSV row, quotes undone.
inline std::vector<std::string> CsvFields(const std::string& row) {
  const std::string line = row + "\n";
  std::size_t offset = 0;
  return output::NextCsvRecord(line, offset).value_or(std::vector<std::string>{});
}
inline std::size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto at = std::find(names.begin(), names.end(), name);
  EXPECT_NE(at, names.end()) << name;
  return std::size_t(at - names.begin());
}

// A CSV table read whole, its cells by row and column name.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  const std::string& At(std::size_t row, const std::string& column) const { return rows[row].at(IndexOf(header, column)); }
};
inline Csv ReadCsvFile(const std::string& path) {
  Csv csv;
  const std::vector<std::string> lines = Lines(ReadText(path));
  if (lines.empty()) return csv;
  csv.header = CsvFields(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) csv.rows.push_back(CsvFields(lines[i]));
  return csv;
}

// A world picture's states, row by row, read back through the groups' colours; empty
// when the file is no picture.
struct WorldPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> states;  // [y * width + x]
  int At(int x, int y) const { return states[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  bool operator==(const WorldPicture&) const = default;
};
inline WorldPicture PictureOf(const std::filesystem::path& path) {
  std::string error;
  const auto picture = output::DecodePng(ReadText(path), std::size_t(1) << 28, error);
  EXPECT_TRUE(picture) << path << ": " << error;
  WorldPicture world;
  if (!picture) return world;
  world.width = picture->width;
  world.height = picture->height;
  for (Pixel pixel : picture->pixels) {
    const auto state = std::find(GroupColours.begin(), GroupColours.end(), pixel | 0xFF000000u);
    world.states.push_back(std::uint8_t(state - GroupColours.begin()));
  }
  return world;
}
// The picture a world of the window's model makes.
inline WorldPicture PictureOfWorld(const WorldGrid& world) {
  WorldPicture picture{WorldSize, WorldSize, {}};
  for (int y = 0; y < WorldSize; ++y)
    for (int x = 0; x < WorldSize; ++x) picture.states.push_back(std::uint8_t(world.Get(x, y)));
  return picture;
}
inline std::vector<std::uint8_t> StatesOfPicture(const std::filesystem::path& path) { return PictureOf(path).states; }

}  // namespace vellorin::experiments
