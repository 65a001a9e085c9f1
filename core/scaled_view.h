// SPDX-License-Identifier: Apache-2.0
#pragma once

// A world of any size shown whole on the window's square surface: scaled to fit, keeping
// its aspect, each pixel showing the cell nearest its centre (no blending), centred. A
// 500 x 500 world maps one cell to one pixel, exactly as today's model paints.
#include <cstdint>
#include <vector>

#include "core/cell_state.h"
#include "core/window_port.h"

namespace vellorin {

// A colour darkened for marking, such as an unhappy agent.
constexpr Pixel Darker(Pixel colour) {
  const Pixel red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
  return 0xFF000000u | ((red * 11 / 20) << 16) | ((green * 11 / 20) << 8) | (blue * 11 / 20);
}

class ScaledView {
 public:
  ScaledView() = default;
  ScaledView(int worldWidth, int worldHeight, PixelBuffer surface);
  // The same, but a world smaller than the surface each way shows at the largest whole
  // zoom that fits: every cell an equal square block (the window's surface). A larger world
  // is scaled down as above.
  static ScaledView WholeBlocks(int worldWidth, int worldHeight, PixelBuffer surface);

  // The pixels that show cell (x, y) take this state's colour (marked: darker).
  void PaintCell(int x, int y, int state, bool marked = false) const {
    const Pixel colour = marked ? Darker(GroupColours[std::size_t(state)]) : GroupColours[std::size_t(state)];
    for (int py = rowFirst_[std::size_t(y)]; py < rowFirst_[std::size_t(y) + 1]; ++py)
      for (int px = columnFirst_[std::size_t(x)]; px < columnFirst_[std::size_t(x) + 1]; ++px)
        surface_.At(px, py) = colour;
  }

  // The cell pixel (px, py) shows, or false when it is outside the world's picture.
  bool CellAt(int px, int py, int& x, int& y) const;

  bool Paints() const { return surface_.pixels != nullptr; }
  // The surface painted: for a 500 x 500 world, pixel (x, y) shows cell (x, y).
  const PixelBuffer& Buffer() const { return surface_; }
  int Left() const { return columnFirst_.empty() ? 0 : columnFirst_.front(); }
  int Top() const { return rowFirst_.empty() ? 0 : rowFirst_.front(); }
  int ShownWidth() const { return columnFirst_.empty() ? 0 : columnFirst_.back() - columnFirst_.front(); }
  int ShownHeight() const { return rowFirst_.empty() ? 0 : rowFirst_.back() - rowFirst_.front(); }

 private:
  PixelBuffer surface_;
  int worldWidth_ = 0, worldHeight_ = 0;
  // Column x of the world shows in pixel columns columnFirst_[x] .. columnFirst_[x + 1] - 1
  // (none when the two are equal: a world wider than the surface skips some); rows alike.
  std::vector<int> columnFirst_, rowFirst_;
};

}  // namespace vellorin
