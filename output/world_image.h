#pragma once

#include <QImage>
#include <string>

#include "core/simulation.h"

namespace vellorin::output {

// The world as a picture: pixel (x, y) in the colour of cell (x, y).
QImage WorldImage(const WorldGrid& world);

// Writes `image` to `path` as PNG, whole or not at all; on failure returns the reason.
std::string SaveImageWhole(const QImage& image, const std::string& path);

}  // namespace vellorin::output
