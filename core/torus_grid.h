// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cell_state.h"

namespace vellorin {

// A WorldSize x WorldSize grid of bytes on a torus, stored column by column (x-major,
// cell (x, y) follows cell (x, y - 1)) with a one-cell ring of mirrored border cells
// around it. The ring lets a neighbourhood be read with plain loads, no wrapping.
class TorusGrid {
 public:
  static constexpr int Stride = 512;  // stored bytes per column; rows 0 and 501 are the ring
  static constexpr int StoredColumns = WorldSize + 2;

  TorusGrid() : bytes_(static_cast<std::size_t>(StoredColumns) * Stride, 0) {}

  static constexpr std::size_t IndexOf(int x, int y) {
    return static_cast<std::size_t>(x + 1) * Stride + static_cast<std::size_t>(y + 1);
  }

  std::uint8_t At(int x, int y) const { return bytes_[IndexOf(x, y)]; }

  void Store(int x, int y, std::uint8_t value) {
    bytes_[IndexOf(x, y)] = value;
    if (IsOnEdge(x) || IsOnEdge(y)) MirrorIntoRing(x, y, value);
  }

  void Fill(std::uint8_t value) { std::memset(bytes_.data(), value, bytes_.size()); }

  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }

  static constexpr bool IsOnEdge(int coordinate) {
    return coordinate == 0 || coordinate == WorldSize - 1;
  }

  bool operator==(const TorusGrid& other) const = default;

 private:
  // Copies of an edge cell live in the ring on the opposite side: (0, y) is also (500, y).
  void MirrorIntoRing(int x, int y, std::uint8_t value) {
    const int xs[2] = {x, RingTwin(x)};
    const int ys[2] = {y, RingTwin(y)};
    for (int xi : xs)
      for (int yi : ys) bytes_[IndexOf(xi, yi)] = value;
  }

  static constexpr int RingTwin(int coordinate) {
    if (coordinate == 0) return WorldSize;
    if (coordinate == WorldSize - 1) return -1;
    return coordinate;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace vellorin
