// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "bitmap/loaded_bitmap.h"
#include <vector>

#include "core/simulation.h"

namespace vellorin {

// Paints the picture's top-left 500 x 500 pixels upright, row by row, in their own colours.
void RenderBMP(const LoadedBitmap& bitmap, PixelBuffer surface);

// ThresholdMap[column][row] = red / 35 (0..7) for the top-left 500 x 500 pixels, row by row.
// A picture with fewer rows fails at its first missing row; rows before it are converted.
void BMPtoArray(const LoadedBitmap& bitmap, ThresholdGrid& thresholdMap);

inline constexpr int RedPerThresholdStep = 35;

// The threshold map of a width x height world, as BMPtoArray makes today's: red / 35 of
// the top-left pixels, indexed [x * height + y]. The picture must have been loaded keeping
// at least that much; one too narrow or too short fails as BMPtoArray fails.
std::vector<std::uint8_t> ThresholdsFromBitmap(const LoadedBitmap& bitmap, int width, int height);

// Refuses a picture narrower than the world: its rows would be read past their end.
void RequireFullWidth(const LoadedBitmap& bitmap);
// The same for a world `width` cells wide.
void RequireWidth(const LoadedBitmap& bitmap, int width);

}  // namespace vellorin
