/*
 * Measures segregation in whichever world a model runs. MeasureModel hands the model a reader, and
 * the overload called back decides the path: the default simulation goes to Measure, the general
 * model to MeasureGeneral. The latter gathers all its counts in one pass over the cells, then
 * turns them into shares and block indices, and last runs the cluster search if the settings ask
 * for it.
 */
#include "analysis/model_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/clusters.h"
#include "core/simulation.h"

namespace vellorin::analysis {

namespace {

// An empty whole gives 0 rather than NaN, so worlds without agents or neighbours need no special
// case.
double Share(double part, double whole) { return whole == 0 ? 0.0 : part / whole; }

using Counts = std::array<std::int64_t, Measures::Slots>;

// -sum p ln p over the groups' shares of `total`.
double Entropy(const Counts& counts, int groups, double total) {
  double entropy = 0;
  // Absent groups are skipped because 0 * ln 0 would come out as NaN. Two equal groups give ln 2,
  // about 0.693.
  for (int group = 1; group <= groups; ++group)
    if (counts[group] > 0) {
      const double p = double(counts[group]) / total;
      entropy -= p * std::log(p);
    }
  return entropy;
}

}  // namespace

Measures MeasureModel(const Model& model, const ModelMeasureSettings& settings) {
  // Each engine's world measured in its own form: the default model's by the measures
  // made for its grid.
  struct Measurer : WorldReader {
    const ModelMeasureSettings& settings;
    Measures result;
    explicit Measurer(const ModelMeasureSettings& s) : settings(s) {}
    void Read(const Simulation& world, bool mapOn, int demand) override {
      // The demand serves as the threshold only when no map is passed; the map is borrowed from
      // the world for this call.
      result = Measure(world.World, {demand, mapOn ? &world.ThresholdMap : nullptr, settings.blockSide, settings.clusters,
                                     settings.clusterNeighbourhood});
    }
    void Read(const GeneralModel& world) override { result = MeasureGeneral(world, settings); }
  } measurer(settings);
  model.Present(measurer);
  return measurer.result;
}

Measures MeasureGeneral(const GeneralModel& model, const ModelMeasureSettings& settings) {
  const ModelSettings& s = model.Settings();
  const int w = s.width, h = s.height, groups = s.groups, side = settings.blockSide;
  Measures m;
  // FormatValue compares this with a column's highest group, so it must be the model's own number.
  m.groups = groups;
  // Rounded up, so that a remainder gets a block of its own: width 95 with side 10 gives 10
  // blocks, the last 5 wide.
  const int blocksAcross = (w + side - 1) / side, blocksDown = (h + side - 1) / side;
  // Each block's count of each state, in 32 bits (a block has at most 10^8 cells): on a
  // world of 10^8 cells the blocks of side 10 take 12 MB for two groups, not 56.
  const std::size_t states = std::size_t(groups) + 1;
  std::vector<std::int32_t> blocks(std::size_t(blocksAcross) * std::size_t(blocksDown) * states);
  Counts like{}, occupied{}, withNeighbours{};
  std::array<std::array<double, Measures::Slots>, Measures::Slots> exposureSum{};
  std::int64_t unhappy = 0, groupOneInQuadrant = 0;
  // A census in one register: each state's count in a byte of its own (at most 120
  // neighbours), summed from a table, with no store that the next cell must wait for.
  std::array<std::uint64_t, 8> spread{};
  // Eight neighbours, 3 empty, 4 of group 1 and 1 of group 2, sum to 3 + 4 * 256 + 65536 = 66563;
  // each byte reads back as one count. Eight bytes leave room for states 0 to 7.
  for (int state = 0; state <= groups; ++state) spread[std::size_t(state)] = std::uint64_t{1} << (8 * state);
  const std::vector<std::ptrdiff_t>& offsets = model.Offsets();
  const int neighbours = int(offsets.size());
  // Reciprocals computed once replace a division for each agent and group in the pass.
  std::vector<double> inverse(std::size_t(neighbours) + 1, 0.0);
  for (int n = 1; n <= neighbours; ++n) inverse[std::size_t(n)] = 1.0 / n;
  for (int x = 0; x < w; ++x) {
    const std::uint8_t* column = model.Column(x);
    std::int32_t* blockColumn = &blocks[std::size_t(x / side) * std::size_t(blocksDown) * states];
    for (int y = 0; y < h; ++y) {
      const int group = column[y];
      ++m.cells[group];
      ++blockColumn[std::size_t(y / side) * states + std::size_t(group)];
      if (group == 0) continue;
      std::uint64_t fields = 0;
      // Nothing wraps here: every offset from any cell must land on a stored state no greater than
      // groups.
      for (std::ptrdiff_t offset : offsets) fields += spread[column[std::ptrdiff_t(y) + offset]];
      // The lowest byte counts empty neighbours, so the rest are occupied.
      const int n = neighbours - int(fields & 0xFF);
      const int likeCount = int((fields >> (8 * group)) & 0xFF);
      like[group] += likeCount;
      occupied[group] += n;
      // Agents with no occupied neighbour have no exposure and stay out of the mean's divisor too.
      if (n > 0) {
        ++withNeighbours[group];
        for (int other = 1; other <= groups; ++other)
          exposureSum[group][other] += double((fields >> (8 * other)) & 0xFF) * inverse[std::size_t(n)];
      }
      // The model judges contentment from the counts just made, so the neighbours are not read
      // again.
      unhappy += !model.IsContentGiven(x, y, group, likeCount, n);
      groupOneInQuadrant += group == 1 && x < w / 2 && y < h / 2;
    }
  }

  // Pooled over agents, not averaged over groups: 3 like of 4 and 1 of 6 give 4 / 10.
  std::int64_t allLike = 0, allOccupied = 0;
  for (int group = 1; group <= groups; ++group) {
    m.likeShareOfGroup[group] = Share(double(like[group]), double(occupied[group]));
    allLike += like[group];
    allOccupied += occupied[group];
    for (int other = 1; other <= groups; ++other)
      m.exposure[group][other] = Share(exposureSum[group][other], double(withNeighbours[group]));
  }
  m.likeShare = Share(double(allLike), double(allOccupied));
  const double agents = double(m.Agents());
  m.unhappyShare = Share(double(unhappy), agents);
  m.groupOneInRedQuadrant = Share(double(groupOneInQuadrant), double(m.cells[1]));

  if (agents > 0) {
    // Theil's H and dissimilarity D over the blocks, as for today's model.
    const double entropy = Entropy(m.cells, groups, agents);
    double interaction = 0;
    for (int group = 1; group <= groups; ++group) {
      const double p = double(m.cells[group]) / agents;
      interaction += p * (1 - p);
    }
    double theilSum = 0, dissimilaritySum = 0;
    for (std::size_t first = 0; first < blocks.size(); first += states) {
      Counts block{};
      // Widened to 64 bits so that Entropy can take it; slots beyond the model's groups stay 0.
      std::copy_n(&blocks[first], states, block.begin());
      double t = 0;
      for (int group = 1; group <= groups; ++group) t += double(block[group]);
      // A block without agents carries no weight, and its shares would divide by zero.
      if (t == 0) continue;
      theilSum += t * (entropy - Entropy(block, groups, t));
      for (int group = 1; group <= groups; ++group)
        dissimilaritySum += t * std::fabs(double(block[group]) / t - double(m.cells[group]) / agents);
    }
    // With a single group present both divisors are 0, and the indices are set to 0.
    m.theilH = entropy > 0 ? theilSum / (agents * entropy) : 0;
    m.dissimilarity = interaction > 0 ? dissimilaritySum / (2 * agents * interaction) : 0;
  }

  if (settings.clusters) {
    const ClusterSummary clusters =
        SummariseClusters(CellColumns{model.Column(0), model.ColumnStride(), w, h, 7}, settings.clusterNeighbourhood);
    m.clusters = clusters.count;
    // Clusters of 6 and 2 agents give 40 / 8 = 5, where the plain mean would be 4.
    m.meanClusterSize = Share(clusters.squares, agents);
    m.largestClusterShare = Share(double(clusters.largest), agents);
    // Two groups of 4 agents, each in one cluster, give 2 * 32 / 64 = 1.
    m.segregationCoefficient = Share(groups * clusters.squares, agents * agents);
  }
  return m;
}

}  // namespace vellorin::analysis
