// SPDX-License-Identifier: Apache-2.0
#pragma once

// Worlds as PNG pictures, one pixel a cell in the groups' colours, through libpng alone:
// the runner writes and reads them with no toolkit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell_state.h"
#include "core/model.h"

namespace vellorin::output {

// A world's states, column by column ([x * height + y]), as an indexed PNG in the groups'
// colours; `fast` trades size for speed (for snapshots). Empty when encoding fails.
std::string IndexedWorldPng(const std::vector<std::uint8_t>& columns, int width, int height, bool fast = false);

// Any model's world as a PNG picture.
std::string WorldPng(const Model& model);

// What a saved world tells of itself, in its picture's text chunks: the model's settings as
// the runner's options take them, the seeds behind it and the frames run since its fill.
// A picture without them is a world all the same.
struct WorldNotes {
  std::vector<std::string> settings;  // {"--width", "200", "--groups", "6", ...}
  std::optional<std::uint32_t> fillSeed, runSeed;
  std::optional<int> frame;
  bool operator==(const WorldNotes&) const = default;
};
std::string WorldPng(const Model& model, const WorldNotes& notes);
// The notes of a picture's bytes: nullopt when it has none (or they do not read).
std::optional<WorldNotes> WorldNotesOf(std::string_view png);
// The same of a file (nullopt too when it cannot be read).
std::optional<WorldNotes> WorldNotesOfFile(const std::string& path);

// A PNG picture's pixels, row by row, as opaque-or-not Pixels (0xAARRGGBB).
struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;
};

// Decodes PNG bytes; a picture of more than `maxPixels` pixels comes back with its size
// and no pixels. Bytes that are not a whole PNG give nullopt, and `error` says why, as
// the end of a sentence about the file ("is not a whole picture: it is cut short").
std::optional<DecodedPicture> DecodePng(std::string_view bytes, std::size_t maxPixels, std::string& error);

// A world picture's bytes, read whole (at most 256 MB); otherwise nullopt, and `error` says why.
std::optional<std::string> ReadWorldFile(const std::string& path, std::string& error);

// Reads a picture of a width x height world of at most `groups` groups (one pixel per
// cell, in the groups' colours), from a file named by its bytes: each cell's state,
// indexed [x * height + y]. Otherwise nullopt, and `error` says why.
std::optional<std::vector<std::uint8_t>> LoadWorldCells(const std::string& path, int width, int height, int groups,
                                                        std::string& error);

}  // namespace vellorin::output
