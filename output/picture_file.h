// SPDX-License-Identifier: Apache-2.0
#pragma once

// A picture the window drew (the drawing surface, the chart) written as PNG. Worlds are
// written by world_png.h, the same for the window and the runner.
#include <QImage>
#include <string>

namespace vellorin::output {

// Writes `image` to `path` as PNG, whole or not at all; on failure returns the reason.
// `quality` is Qt's PNG setting (-1 its default; 50 compresses about as well, far faster).
std::string SaveImageWhole(const QImage& image, const std::string& path, int quality = -1);

}  // namespace vellorin::output
