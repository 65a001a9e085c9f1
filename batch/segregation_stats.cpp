/*
 * Measures segregation in one pass over the grid, counting like and occupied neighbours by the
 * group of the cell at the centre, and turns the counts into shares at the end.
 */
#include "batch/segregation_stats.h"

#include "core/simulation.h"

namespace vellorin::batch {

namespace {

double Share(std::int64_t part, std::int64_t whole) { return whole == 0 ? 0.0 : double(part) / double(whole); }

}  // namespace

SegregationStats MeasureSegregation(const WorldGrid& world) {
  // Indexed by cell value, so groups must be 1 to 3.
  std::array<std::int64_t, 4> like{}, occupied{};
  std::int64_t groupOne = 0, groupOneInQuadrant = 0;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) {
      const int group = world.Get(x, y);
      if (group == Empty) continue;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          if (dx == 0 && dy == 0) continue;
          // The grid wraps round; WorldSize is added first because -1 % WorldSize would stay -1.
          const int neighbour = world.Get((x + dx + WorldSize) % WorldSize, (y + dy + WorldSize) % WorldSize);
          if (neighbour == Empty) continue;
          ++occupied[group];
          if (neighbour == group) ++like[group];
        }
      if (group == GroupOne) {
        ++groupOne;
        if (x < RedQuadrantSize && y < RedQuadrantSize) ++groupOneInQuadrant;
      }
    }
  SegregationStats stats;
  std::int64_t allLike = 0, allOccupied = 0;
  for (int group = 1; group <= 3; ++group) {
    stats.likeShareOfGroup[group] = Share(like[group], occupied[group]);
    allLike += like[group];
    allOccupied += occupied[group];
  }
  // Pooled counts, not a mean of the group shares: 2 of 4 and 6 of 6 give 0.8, not 0.75.
  stats.likeShare = Share(allLike, allOccupied);
  stats.groupOneInRedQuadrant = Share(groupOneInQuadrant, groupOne);
  return stats;
}

}  // namespace vellorin::batch
