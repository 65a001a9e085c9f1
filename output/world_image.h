#pragma once

// The world as a QImage, for the window: its Save World, Open World and the drawing surface.

#include <QImage>
#include <optional>
#include <string>

#include <vector>

#include "core/model.h"
#include "core/simulation.h"
#include "output/world_png.h"

namespace vellorin::output {

// The world as a picture: pixel (x, y) in the colour of cell (x, y).
QImage WorldImage(const WorldGrid& world);

// The world a picture shows, when it is exactly what WorldImage makes: 500 x 500 pixels,
// each white, red, green or blue. Otherwise nullopt, and `error` says why.
std::optional<WorldGrid> WorldFromImage(const QImage& image, std::string& error);

// Reads a world picture (PNG, or any format Qt reads) from a file named by its bytes.
std::optional<WorldGrid> LoadWorldFile(const std::string& path, std::string& error);

// Any model's world as a picture: one pixel per cell, in the groups' colours.
QImage WorldImageOf(const Model& model);

// Writes `image` to `path` as PNG, whole or not at all; on failure returns the reason.
// `quality` is Qt's PNG setting (-1 its default; 50 compresses about as well, far faster).
std::string SaveImageWhole(const QImage& image, const std::string& path, int quality = -1);

}  // namespace vellorin::output
