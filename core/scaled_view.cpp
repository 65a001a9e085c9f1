// SPDX-License-Identifier: Apache-2.0
#include "core/scaled_view.h"

#include <algorithm>

namespace vellorin {

namespace {

// Pixel p of a span of `shown` pixels shows cell p * cells / shown: the first pixel showing
// cell c is the least p with p * cells >= c * shown.
std::vector<int> FirstPixels(int cells, int shown, int offset) {
  std::vector<int> first(std::size_t(cells) + 1);
  for (int c = 0; c <= cells; ++c)
    first[std::size_t(c)] = offset + int((std::int64_t(c) * shown + cells - 1) / cells);
  return first;
}

}  // namespace

ScaledView::ScaledView(int worldWidth, int worldHeight, PixelBuffer surface)
    : surface_(surface), worldWidth_(worldWidth), worldHeight_(worldHeight) {
  // The larger side fills the surface; the other keeps the world's aspect.
  int shownWidth = surface.width, shownHeight = surface.height;
  if (std::int64_t(worldWidth) * surface.height > std::int64_t(worldHeight) * surface.width)
    shownHeight = std::max(1, int(std::int64_t(surface.width) * worldHeight / worldWidth));
  else
    shownWidth = std::max(1, int(std::int64_t(surface.height) * worldWidth / worldHeight));
  columnFirst_ = FirstPixels(worldWidth, shownWidth, (surface.width - shownWidth) / 2);
  rowFirst_ = FirstPixels(worldHeight, shownHeight, (surface.height - shownHeight) / 2);
}

ScaledView ScaledView::WholeBlocks(int worldWidth, int worldHeight, PixelBuffer surface) {
  const int zoom = std::min(surface.width / worldWidth, surface.height / worldHeight);
  if (zoom < 1) return ScaledView(worldWidth, worldHeight, surface);
  ScaledView view;
  view.surface_ = surface;
  view.worldWidth_ = worldWidth;
  view.worldHeight_ = worldHeight;
  view.columnFirst_ = FirstPixels(worldWidth, worldWidth * zoom, (surface.width - worldWidth * zoom) / 2);
  view.rowFirst_ = FirstPixels(worldHeight, worldHeight * zoom, (surface.height - worldHeight * zoom) / 2);
  return view;
}

bool ScaledView::CellAt(int px, int py, int& x, int& y) const {
  if (px < Left() || py < Top() || px >= Left() + ShownWidth() || py >= Top() + ShownHeight()) return false;
  x = int(std::int64_t(px - Left()) * worldWidth_ / ShownWidth());
  y = int(std::int64_t(py - Top()) * worldHeight_ / ShownHeight());
  return true;
}

}  // namespace vellorin
