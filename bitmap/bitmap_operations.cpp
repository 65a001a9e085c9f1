// SPDX-License-Identifier: Apache-2.0
#include "bitmap/bitmap_operations.h"

namespace vellorin {

void RequireWidth(const LoadedBitmap& bitmap, int width) {
  if (!bitmap.IsEmpty() && bitmap.Width() < width)
    throw BitmapError("The picture is " + std::to_string(bitmap.Width()) + " pixels wide, but at least " +
                      std::to_string(width) + " are needed");
}

void RequireFullWidth(const LoadedBitmap& bitmap) { RequireWidth(bitmap, WorldSize); }

std::vector<std::uint8_t> ThresholdsFromBitmap(const LoadedBitmap& bitmap, int width, int height) {
  RequireWidth(bitmap, width);
  std::vector<std::uint8_t> map(std::size_t(width) * std::size_t(height));
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* pixel = bitmap.ScanLine(row);
    for (int column = 0; column < width; ++column, pixel += 3)
      map[std::size_t(column) * std::size_t(height) + std::size_t(row)] = std::uint8_t(pixel[2] / RedPerThresholdStep);
  }
  return map;
}

namespace {

// Calls visit(column, row, pixel bytes) for the top-left 500 x 500 pixels, row by row.
template <typename Visit>
void ForEachPixel(const LoadedBitmap& bitmap, Visit&& visit) {
  RequireFullWidth(bitmap);
  for (int row = 0; row < WorldSize; ++row) {
    const std::uint8_t* pixel = bitmap.ScanLine(row);
    for (int column = 0; column < WorldSize; ++column, pixel += 3) visit(column, row, pixel);
  }
}

}  // namespace

void RenderBMP(const LoadedBitmap& bitmap, PixelBuffer surface) {
  ForEachPixel(bitmap, [&](int column, int row, const std::uint8_t* bgr) {
    if (surface.Contains(column, row)) surface.At(column, row) = RgbPixel(bgr[2], bgr[1], bgr[0]);
  });
}

void BMPtoArray(const LoadedBitmap& bitmap, ThresholdGrid& thresholdMap) {
  // Converted aside and kept only whole: a picture too short fails at its first missing
  // row, and a map half from this picture and half from the last would mislead every run.
  ThresholdGrid converted = thresholdMap;
  ForEachPixel(bitmap, [&](int column, int row, const std::uint8_t* bgr) {
    converted.Set(column, row, bgr[2] / RedPerThresholdStep);
  });
  thresholdMap = std::move(converted);
}

}  // namespace vellorin
