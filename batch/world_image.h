#pragma once

#include <QImage>
#include <QString>

#include "core/simulation.h"

namespace vellorin::batch {

// The world as a picture: pixel (x, y) in the colour of cell (x, y).
QImage WorldImage(const WorldGrid& world);

// Writes all of `image` to `path` as PNG, or nothing at all; on failure returns the reason.
QString SaveImageWhole(const QImage& image, const QString& path);

}  // namespace vellorin::batch
