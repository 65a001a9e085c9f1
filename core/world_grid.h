#pragma once

#include <array>
#include <cstdint>

#include "core/torus_grid.h"

namespace vellorin {

// The world. Each cell is kept as a one-hot byte (empty 0, groups 1, 2, 4) so that the
// like neighbours of a group are counted with a mask over a few bytes at once.
class WorldGrid {
 public:
  static constexpr std::array<std::uint8_t, 4> CodeOfState = {0, 1, 2, 4};
  static constexpr std::array<std::int8_t, 8> StateOfCode = {0, 1, 2, -1, 3, -1, -1, -1};

  int Get(int x, int y) const { return StateOfCode[cells_.At(x, y) & 7]; }
  void Set(int x, int y, int state) { cells_.Store(x, y, CodeOfState[state & 3]); }
  void Clear() { cells_.Fill(0); }

  TorusGrid& Cells() { return cells_; }
  const TorusGrid& Cells() const { return cells_; }

  bool operator==(const WorldGrid& other) const = default;

 private:
  TorusGrid cells_;
};

// The per-cell thresholds used while the bitmap rule is on; each entry 0..7.
class ThresholdGrid {
 public:
  int Get(int x, int y) const { return cells_.At(x, y); }
  void Set(int x, int y, int threshold) { cells_.Store(x, y, static_cast<std::uint8_t>(threshold)); }

  const TorusGrid& Cells() const { return cells_; }

  bool operator==(const ThresholdGrid& other) const = default;

 private:
  TorusGrid cells_;
};

}  // namespace vellorin
