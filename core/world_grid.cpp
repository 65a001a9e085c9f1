// SPDX-License-Identifier: Apache-2.0
#include "core/world_grid.h"

#include "core/simulation.h"

namespace vellorin {

// Writes each cell's demand, presence and edge bits beside its group bits, and compares worlds by
// the group bits alone.
void WorldGrid::WriteDemand(const CellDemand& demand, const ThresholdGrid* map) {
  std::uint8_t* bytes = cells_.Data();
  for (int x = -1; x <= WorldSize; ++x) {
    // The ring around the world copies the opposite side: x = -1 takes the demand of WorldSize -
    // 1, and x = WorldSize that of 0.
    const int wrappedX = (x + WorldSize) % WorldSize;
    for (int y = -1; y <= WorldSize; ++y) {
      const int wrappedY = (y + WorldSize) % WorldSize;
      const int needed = InFreeZone(wrappedX, wrappedY) ? 0 : map ? map->Get(wrappedX, wrappedY) : demand.threshold;
      const bool edge = TorusGrid::IsOnEdge(wrappedX) || TorusGrid::IsOnEdge(wrappedY);
      std::uint8_t& byte = bytes[TorusGrid::IndexOf(x, y)];
      // The demand must be 0..7: 8 shifted by 3 would be 0x40, the presence bit.
      byte = std::uint8_t((byte & GroupBits) | (needed << DemandShift) | PresenceBit | (edge ? EdgeBit : 0));
    }
  }
  demand_ = demand;
}

bool WorldGrid::operator==(const WorldGrid& other) const {
  const std::uint8_t* a = cells_.Data();
  const std::uint8_t* b = other.cells_.Data();
  for (int x = -1; x <= WorldSize; ++x)
    for (int y = -1; y <= WorldSize; ++y) {
      const std::size_t at = TorusGrid::IndexOf(x, y);
      if ((a[at] & GroupBits) != (b[at] & GroupBits)) return false;
    }
  return true;
}

}  // namespace vellorin
