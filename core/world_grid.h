// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/torus_grid.h"

namespace vellorin {

class ThresholdGrid;

// What the fast trial loop writes beside each cell's group: the like neighbours a mover
// needs to enter it, and whether it lies on an edge (its copies are in the ring too).
struct CellDemand {
  bool valid = false;
  bool fromMap = false;
  int threshold = 0;             // the track bar's, without the map
  std::uint64_t mapVersion = 0;  // the map's, with it
  bool operator==(const CellDemand&) const = default;
};

// The world. Each cell is one byte: its group one-hot in the low three bits (empty 0,
// groups 1, 2, 4), so that the like neighbours of a group are counted with a mask over a
// few bytes at once; above them, for the fast loop, the cell's demand (DemandShift), a bit
// set in every cell (PresenceBit) and the edge flag (EdgeBit). Only the group bits are the
// world; everything reads them masked.
class WorldGrid {
 public:
  static constexpr std::array<std::uint8_t, 4> CodeOfState = {0, 1, 2, 4};
  static constexpr std::array<std::int8_t, 8> StateOfCode = {0, 1, 2, -1, 3, -1, -1, -1};
  static constexpr std::uint8_t GroupBits = 7;
  static constexpr int DemandShift = 3;  // bits 3..5: 0..7
  static constexpr std::uint8_t PresenceBit = 0x40;  // lets a mover's census count its destination once
  static constexpr std::uint8_t EdgeBit = 0x80;

  int Get(int x, int y) const { return StateOfCode[cells_.At(x, y) & GroupBits]; }
  void Set(int x, int y, int state) {
    cells_.Store(x, y, std::uint8_t((cells_.At(x, y) & ~GroupBits) | CodeOfState[state & 3]));
  }
  void Clear() {
    cells_.Fill(0);
    demand_ = {};
  }

  TorusGrid& Cells() { return cells_; }
  const TorusGrid& Cells() const { return cells_; }

  // The demand written beside the groups, and rewriting it for another threshold or map.
  const CellDemand& Demand() const { return demand_; }
  void WriteDemand(const CellDemand& demand, const ThresholdGrid* map);

  // Worlds are equal when their groups are: what is written beside them is not the world.
  bool operator==(const WorldGrid& other) const;

 private:
  TorusGrid cells_;
  CellDemand demand_;
};

// The per-cell thresholds used while the bitmap rule is on; each entry 0..7.
class ThresholdGrid {
 public:
  ThresholdGrid() = default;
  ThresholdGrid(const ThresholdGrid& other) : cells_(other.cells_) {}
  ThresholdGrid& operator=(const ThresholdGrid& other) {
    cells_ = other.cells_;
    version_ = NextVersion();
    return *this;
  }

  int Get(int x, int y) const { return cells_.At(x, y); }
  void Set(int x, int y, int threshold) {
    cells_.Store(x, y, static_cast<std::uint8_t>(threshold));
    version_ = NextVersion();
  }

  const TorusGrid& Cells() const { return cells_; }
  // A number no other content of any grid has had: whoever wrote down demand from this
  // map can tell whether it has changed since.
  std::uint64_t Version() const { return version_; }

  bool operator==(const ThresholdGrid& other) const { return cells_ == other.cells_; }

 private:
  static std::uint64_t NextVersion() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }

  TorusGrid cells_;
  std::uint64_t version_ = NextVersion();
};

}  // namespace vellorin
