// SPDX-License-Identifier: Apache-2.0
#include "tests/analysis/plain_measures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/simulation.h"

namespace vellorin::analysis {

namespace {

// Computes a world's segregation measures by direct counting, so that each figure can be traced to
// its definition. PlainMeasure scans the grid for neighbour counts, scans it again for block
// counts, then passes the world as a cell callback to FloodFillClusterSizes and
// PlainNeighbourMeasure and puts their results into Measures. Those two take size, edges and cell
// lookup as arguments, so they also work on worlds that are not a WorldGrid. State 0 is an empty
// cell and a group's number is its array index, which is why loops over groups start at 1.
int Wrapped(int coordinate) { return (coordinate + WorldSize) % WorldSize; }

double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

// Natural-log entropy of the group shares, ignoring slot 0. Counts of 2, 2 and 0 give ln 2, about
// 0.693. The test for a positive count avoids log(0), and with no agents it also keeps the zero
// total from being a divisor.
double EntropyOf(const std::array<double, 4>& counts) {
  const double total = counts[1] + counts[2] + counts[3];
  double e = 0;
  for (int g = 1; g <= 3; ++g)
    if (counts[g] > 0) e -= counts[g] / total * std::log(counts[g] / total);
  return e;
}

}  // namespace

Measures PlainMeasure(const WorldGrid& world, const MeasureSettings& settings) {
  Measures m;
  std::array<double, 4> like{}, occupied{}, agentsWithNeighbours{};
  std::array<std::array<double, 4>, 4> exposure{};
  double unhappy = 0, redInQuadrant = 0;
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) {
      const int g = world.Get(x, y);
      ++m.cells[g];
      if (g == 0) continue;
      std::array<int, 4> around{};
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          if (dx != 0 || dy != 0) ++around[world.Get(Wrapped(x + dx), Wrapped(y + dy))];
      const int n = 8 - around[0];
      // Pooled neighbour counts weight an agent by how many neighbours it has, while exposure
      // averages one share per agent. Two agents with 1 like of 1 and 0 like of 4 give a like
      // share of 1/5 but an exposure to their own group of 1/2.
      like[g] += around[g];
      occupied[g] += n;
      if (n > 0) {
        ++agentsWithNeighbours[g];
        for (int h = 1; h <= 3; ++h) exposure[g][h] += double(around[h]) / n;
      }
      const int threshold = settings.map ? settings.map->Get(x, y) : settings.threshold;
      if (!InFreeZone(x, y) && around[g] < threshold) ++unhappy;
      if (g == 1 && x < 250 && y < 250) ++redInQuadrant;
    }
  const double agents = double(m.cells[1] + m.cells[2] + m.cells[3]);
  for (int g = 1; g <= 3; ++g) {
    m.likeShareOfGroup[g] = Ratio(like[g], occupied[g]);
    for (int h = 1; h <= 3; ++h) m.exposure[g][h] = Ratio(exposure[g][h], agentsWithNeighbours[g]);
  }
  m.likeShare = Ratio(like[1] + like[2] + like[3], occupied[1] + occupied[2] + occupied[3]);
  m.unhappyShare = Ratio(unhappy, agents);
  m.groupOneInRedQuadrant = Ratio(redInQuadrant, double(m.cells[1]));

  // Blocks.
  std::map<std::pair<int, int>, std::array<double, 4>> blocks;
  // Integer division names the block, so blockSide must not be 0, and the last blocks are narrower
  // when it does not divide WorldSize.
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) ++blocks[{x / settings.blockSide, y / settings.blockSide}][world.Get(x, y)];
  const std::array<double, 4> totals = {0, double(m.cells[1]), double(m.cells[2]), double(m.cells[3])};
  const double e = agents > 0 ? EntropyOf(totals) : 0;
  double interaction = 0;
  for (int g = 1; g <= 3; ++g)
    if (agents > 0) interaction += totals[g] / agents * (1 - totals[g] / agents);
  double h = 0, d = 0;
  for (const auto& [where, counts] : blocks) {
    const double t = counts[1] + counts[2] + counts[3];
    // An empty block carries no weight, and its shares below would be 0/0.
    if (t == 0) continue;
    h += t * (e - EntropyOf(counts));
    for (int g = 1; g <= 3; ++g) d += t * std::fabs(counts[g] / t - totals[g] / agents);
  }
  // Blocks that each hold a single group have entropy 0, so h reaches agents * e and the result is
  // 1. With one group in the whole world e is 0, and the measure stays 0.
  m.theilH = e > 0 ? h / (agents * e) : 0;
  // Two equal groups in separate blocks: interaction is 0.5, each agent adds 0.5 + 0.5 to d, so d
  // / (2 * agents * 0.5) is 1.
  m.dissimilarity = interaction > 0 ? d / (2 * agents * interaction) : 0;

  // Clusters by flood fill.
  double squares = 0, largest = 0;
  for (const std::int64_t size : FloodFillClusterSizes(WorldSize, WorldSize, [&](int x, int y) { return world.Get(x, y); })) {
    ++m.clusters;
    squares += double(size) * double(size);
    largest = std::max(largest, double(size));
  }
  // This is the mean over agents, not over clusters: sizes 1 and 3 give (1 + 9) / 4 = 2.5, not 2.
  m.meanClusterSize = Ratio(squares, agents);
  m.largestClusterShare = Ratio(largest, agents);
  m.segregationCoefficient = Ratio(3 * squares, agents * agents);  // three groups

  const std::vector<std::pair<int, int>> eight = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  const PlainNeighbourMeasures around = PlainNeighbourMeasure(
      WorldSize, WorldSize, 3, [&](int x, int y) { return world.Get(x, y); }, eight, true, settings.blockSide);
  m.moransI = around.moransI;
  m.spatialProximity = around.spatialProximity;
  m.entropy = around.entropy;
  m.blockEntropy = around.blockEntropy;
  m.interfaceDensity = around.interfaceDensity;
  return m;
}

std::vector<std::int64_t> FloodFillClusterSizes(int width, int height, const std::function<int(int x, int y)>& cell,
                                                bool diagonal, bool wraps) {
  std::vector<bool> seen(std::size_t(width) * std::size_t(height));
  auto at = [height](int x, int y) { return std::size_t(x) * std::size_t(height) + std::size_t(y); };
  std::vector<std::int64_t> sizes;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const int state = cell(x, y);
      if (state == 0 || seen[at(x, y)]) continue;
      std::int64_t size = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      // Cells are marked when pushed, not when popped, so one reached from several neighbours
      // enters the stack and the size once.
      seen[at(x, y)] = true;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++size;
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy) {
            if (!diagonal && dx != 0 && dy != 0) continue;
            // Must come before the modulo below, which would bring an off-board cell back in at
            // the opposite edge.
            if (!wraps && (cx + dx < 0 || cx + dx >= width || cy + dy < 0 || cy + dy >= height)) continue;
            const int nx = (cx + dx + width) % width, ny = (cy + dy + height) % height;
            if (!seen[at(nx, ny)] && cell(nx, ny) == state) {
              seen[at(nx, ny)] = true;
              stack.push_back({nx, ny});
            }
          }
      }
      sizes.push_back(size);
    }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

PlainNeighbourMeasures PlainNeighbourMeasure(int width, int height, int groups, const std::function<int(int x, int y)>& cell,
                                             const std::vector<std::pair<int, int>>& steps, bool wraps, int blockSide) {
  PlainNeighbourMeasures m;
  // Every ordered pair of neighbouring agents (i, j).
  std::vector<std::pair<int, int>> pairs;  // their groups
  // Cell states index this directly, so cell must return 0 to groups.
  std::vector<int> agentsOf(std::size_t(groups) + 1, 0);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const int g = cell(x, y);
      if (g == 0) continue;
      ++agentsOf[std::size_t(g)];
      for (const auto& [dx, dy] : steps) {
        int nx = x + dx, ny = y + dy;
        if (!wraps && (nx < 0 || nx >= width || ny < 0 || ny >= height)) continue;
        // Steps may be longer than the world, so one added width is not enough: for width 5, -7 %
        // 5 is -2, and adding 5 gives 3.
        nx = (nx % width + width) % width;
        ny = (ny % height + height) % height;
        if (cell(nx, ny) != 0) pairs.emplace_back(g, cell(nx, ny));
      }
    }
  double agents = 0;
  for (int g = 1; g <= groups; ++g) agents += agentsOf[std::size_t(g)];
  const double w = double(pairs.size());
  // Without a neighbouring pair the function returns here with its initial zeros, the entropies
  // included, as w is a divisor below.
  if (w == 0) return m;
  double unlike = 0;
  for (const auto& [a, b] : pairs) unlike += a != b;
  m.interfaceDensity = unlike / w;
  // White: P_gg = sum over pairs in g of c_ij / N_g^2, P_tt = sum over all pairs / N^2.
  double proximity = 0;
  for (int g = 1; g <= groups; ++g) {
    const double n = agentsOf[std::size_t(g)];
    if (n == 0) continue;
    double within = 0;
    for (const auto& [a, b] : pairs) within += a == g && b == g;
    proximity += n * (within / (n * n));
  }
  // Two equal groups with no unlike pairs give 2; a value of 1 means like agents are no closer
  // than agents overall.
  m.spatialProximity = proximity / (agents * (w / (agents * agents)));
  // Moran: x_i = [i in g] over the agents.
  for (int g = 1; g <= groups; ++g) {
    const double mean = agentsOf[std::size_t(g)] / agents;
    // A group with no agents or all of them has no variance, so spread would be 0 and the division
    // undefined; its slot stays 0.
    if (mean == 0 || mean == 1) continue;
    double cross = 0, spread = 0;
    for (const auto& [a, b] : pairs) cross += ((a == g) - mean) * ((b == g) - mean);
    // Agents of one group share one deviation, so summing by group equals summing by agent: 1 of 4
    // agents in g gives 0.5625 + 3 * 0.0625 = 0.75.
    for (int h = 1; h <= groups; ++h) spread += agentsOf[std::size_t(h)] * ((h == g) - mean) * ((h == g) - mean);
    m.moransI[std::size_t(g)] = agents / w * cross / spread;
  }
  // Entropies: of the world, and of each block weighted by its agents.
  auto entropy = [groups](const std::vector<double>& counts) {
    double total = 0, e = 0;
    for (int g = 1; g <= groups; ++g) total += counts[std::size_t(g)];
    for (int g = 1; g <= groups; ++g)
      if (counts[std::size_t(g)] > 0) e -= counts[std::size_t(g)] / total * std::log(counts[std::size_t(g)] / total);
    return e;
  };
  std::vector<double> all(agentsOf.begin(), agentsOf.end());
  m.entropy = entropy(all);
  std::map<std::pair<int, int>, std::vector<double>> blocks;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      std::vector<double>& block = blocks[{x / blockSide, y / blockSide}];
      // The map creates an empty vector on first access; later calls change nothing, so counts are
      // kept.
      block.resize(std::size_t(groups) + 1);
      ++block[std::size_t(cell(x, y))];
    }
  for (const auto& [where, counts] : blocks) {
    double t = 0;
    for (int g = 1; g <= groups; ++g) t += counts[std::size_t(g)];
    if (t > 0) m.blockEntropy += t * entropy(counts) / agents;
  }
  return m;
}

}  // namespace vellorin::analysis
