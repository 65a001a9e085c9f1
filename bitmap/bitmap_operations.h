#pragma once

#include "bitmap/loaded_bitmap.h"
#include "core/simulation.h"

namespace vellorin {

// Paints the picture's top-left 500 x 500 pixels upright, row by row, in their own colours.
void RenderBMP(const LoadedBitmap& bitmap, PixelBuffer surface);

// ThresholdMap[column][row] = red / 35 (0..7) for the top-left 500 x 500 pixels, row by row.
// A picture with fewer rows fails at its first missing row; rows before it are converted.
void BMPtoArray(const LoadedBitmap& bitmap, ThresholdGrid& thresholdMap);

inline constexpr int RedPerThresholdStep = 35;

// Refuses a picture narrower than the world: its rows would be read past their end.
void RequireFullWidth(const LoadedBitmap& bitmap);

}  // namespace vellorin
