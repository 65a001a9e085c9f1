// SPDX-License-Identifier: Apache-2.0
#include "analysis/measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/clusters.h"
#include "analysis/world_tally.h"
#include "core/simulation.h"

namespace vellorin::analysis {

namespace {

// Counts of the three groups among a cell's neighbours, one 4-bit field each: a neighbour
// of one-hot code c adds Spread[c]. Eight neighbours never overflow a field.
constexpr std::array<std::uint32_t, 8> Spread = {0, 0x001, 0x010, 0, 0x100, 0, 0, 0};
constexpr std::array<int, 8> GroupOfCode = {0, 1, 2, 0, 3, 0, 0, 0};

int CountOf(std::uint32_t fields, int group) { return int((fields >> (4 * (group - 1))) & 0xF); }

// Neighbour fields of one column: per row, the spread codes of the cell itself (`self`)
// and of the three cells y - 1, y, y + 1 (`triple`), read through the mirrored ring.
struct ColumnFields {
  std::array<std::uint32_t, WorldSize> self, triple;

  void Load(const std::uint8_t* cells, int x) {
    const std::uint8_t* column = cells + TorusGrid::IndexOf(x, 0);
    std::uint32_t above = Spread[column[-1] & 7], here = Spread[column[0] & 7];
    for (int y = 0; y < WorldSize; ++y) {
      const std::uint32_t below = Spread[column[y + 1] & 7];
      self[y] = here;
      triple[y] = above + here + below;
      above = here;
      here = below;
    }
  }
};

constexpr std::uint32_t FieldValues = 1u << 12;

// The field values eight neighbours can give (three counts summing to at most 8) are few:
// numbered densely, a tally of them stays small enough to live in the nearest cache.
constexpr int Censuses = 165;
struct CensusNumbers {
  std::array<std::uint8_t, FieldValues> number{};
  std::array<std::uint32_t, Censuses> fields{};
  constexpr CensusNumbers() {
    int next = 0;
    for (std::uint32_t one = 0; one <= 8; ++one)
      for (std::uint32_t two = 0; one + two <= 8; ++two)
        for (std::uint32_t three = 0; one + two + three <= 8; ++three) {
          const std::uint32_t value = one | two << 4 | three << 8;
          number[value] = std::uint8_t(next);
          fields[std::size_t(next++)] = value;
        }
  }
};
constexpr CensusNumbers Census;
// Where a group's own count sits in the fields; group 0 reads the always-zero top field.
constexpr std::array<int, 4> LikeShift = {12, 0, 4, 8};

// Each cell's group and neighbour counts, tallied: four copies, by row parity and by the
// free zone (copies 2 and 3). Neighbouring cells often fall on the same entry, and
// alternate rows keep one increment from waiting for the last.
using Tallies = std::array<std::array<std::int32_t, 4 * Censuses>, 4>;
using BlockCounts = std::vector<GroupCounts>;

// One pass over the world. With a threshold map, the unhappy agents are counted on the way,
// since the tally does not know each cell's threshold.
template <bool WithMap>
std::int64_t TallyWorld(const std::uint8_t* cells, const std::uint8_t* map, int side, Tallies& tallies,
                        BlockCounts& blocks) {
  std::int64_t unhappy = 0;
  const int blocksPerSide = (WorldSize + side - 1) / side;
  // A block's agents down one column, summed in a register: three 16-bit counts.
  constexpr std::array<std::uint64_t, 8> Wide = {0, 1, 1ull << 16, 0, 1ull << 32, 0, 0, 0};
  // Each row's tally copy, in a column outside the free zone and in one through it.
  std::array<std::array<std::uint8_t, WorldSize>, 2> copies;
  for (int y = 0; y < WorldSize; ++y) {
    copies[0][y] = std::uint8_t(y & 1);
    copies[1][y] = std::uint8_t((y & 1) | (y > 200 && y < 300) << 1);
  }
  // Three columns of neighbour fields roll along x: each column is read once.
  ColumnFields columns[3];
  columns[0].Load(cells, -1);
  columns[1].Load(cells, 0);
  for (int x = 0; x < WorldSize; ++x) {
    ColumnFields& left = columns[x % 3];
    ColumnFields& middle = columns[(x + 1) % 3];
    ColumnFields& right = columns[(x + 2) % 3];
    right.Load(cells, x + 1);
    auto* blockColumn = &blocks[std::size_t(x / side) * blocksPerSide];
    const std::uint8_t* column = cells + TorusGrid::IndexOf(x, 0);
    const std::uint8_t* thresholds = WithMap ? map + TorusGrid::IndexOf(x, 0) : nullptr;
    const std::uint8_t* copyOfRow = x > 200 && x < 300 ? copies[1].data() : copies[0].data();
    // Each cell's neighbour fields, in a loop of its own that the compiler can vectorise.
    std::array<std::uint32_t, WorldSize> around;
    for (int y = 0; y < WorldSize; ++y) around[y] = left.triple[y] + middle.triple[y] - middle.self[y] + right.triple[y];
    for (int top = 0; top < WorldSize; top += side) {
      std::uint64_t inBlock = 0;
      for (int y = top; y < std::min(top + side, WorldSize); ++y) {
        const int code = column[y] & 7;
        const int group = GroupOfCode[code];
        const std::uint32_t fields = around[y];
        const int copy = copyOfRow[y];
        ++tallies[std::size_t(copy)][std::size_t(group) * Censuses + Census.number[fields]];
        inBlock += Wide[code];
        if constexpr (WithMap) {
          // Unhappy: fewer like neighbours than the threshold at its own cell; the free
          // zone demands none.
          const int likeCount = int((fields >> LikeShift[group]) & 0xF);
          unhappy += (group != Empty) & (likeCount < thresholds[y]) & (copy < 2);
        }
      }
      auto& block = blockColumn[top / side];
      for (int group = 1; group <= 3; ++group) block[group] += std::int64_t((inBlock >> (16 * (group - 1))) & 0xFFFF);
    }
  }
  return unhappy;
}

// Group one's agents in the red quadrant.
std::int64_t GroupOneInQuadrant(const std::uint8_t* cells) {
  std::int64_t count = 0;
  for (int x = 0; x < RedQuadrantSize; ++x) {
    const std::uint8_t* column = cells + TorusGrid::IndexOf(x, 0);
    int inColumn = 0;
    for (int y = 0; y < RedQuadrantSize; ++y) inColumn += (column[y] & 7) == WorldGrid::CodeOfState[GroupOne];
    count += inColumn;
  }
  return count;
}

}  // namespace

std::string BlockSideProblem(int side, int width, int height) {
  if (IsBlockSide(side, width, height)) return {};
  return "the block side must be 1.." + std::to_string(std::max(width, height)) + " for a world of " +
         std::to_string(width) + " x " + std::to_string(height) + " cells, not " + std::to_string(side);
}

Measures Measure(const WorldGrid& world, const MeasureSettings& settings) {
  const std::uint8_t* cells = world.Cells().Data();

  // Everything but a threshold map's test depends on a cell only through its group and its
  // three neighbour counts: tally those pairs once per cell and work through the tally
  // after the pass. An empty cell tallies in group 0's slots, read only for the count.
  Tallies tallies{};
  const int side = settings.blockSide, blocksPerSide = (WorldSize + side - 1) / side;
  BlockCounts blocks(std::size_t(blocksPerSide) * blocksPerSide);
  const std::int64_t unhappy = settings.map ? TallyWorld<true>(cells, settings.map->Cells().Data(), side, tallies, blocks)
                                            : TallyWorld<false>(cells, nullptr, side, tallies, blocks);

  WorldTally tally;
  tally.unhappy = unhappy;
  tally.groupOneInQuadrant = GroupOneInQuadrant(cells);
  for (int group = 0; group <= 3; ++group)
    for (int census = 0; census < Censuses; ++census) {
      const std::size_t at = std::size_t(group) * Censuses + std::size_t(census);
      const std::int64_t outside = std::int64_t(tallies[0][at]) + tallies[1][at];
      const std::int64_t agents = outside + tallies[2][at] + tallies[3][at];
      const std::uint32_t fields = Census.fields[std::size_t(census)];
      if (agents == 0) continue;
      tally.cells[group] += agents;
      if (group == Empty) continue;
      const int counts[4] = {0, CountOf(fields, 1), CountOf(fields, 2), CountOf(fields, 3)};
      if (!settings.map && counts[group] < settings.threshold) tally.unhappy += outside;
      const int n = counts[1] + counts[2] + counts[3];
      tally.like[group] += agents * counts[group];
      tally.occupied[group] += agents * n;
      if (n == 0) continue;
      tally.withNeighbours[group] += agents;
      for (int other = 1; other <= 3; ++other) tally.exposureSum[group][other] += double(agents) * counts[other] / n;
    }

  Measures m = MeasuresOf(tally);
  BlockIndices indices(m);
  for (const auto& block : blocks) indices.Add(block);
  indices.Into(m);
  if (settings.clusters) AddClusters(m, SummariseClusters(world, settings.clusterNeighbourhood));
  return m;
}

}  // namespace vellorin::analysis
