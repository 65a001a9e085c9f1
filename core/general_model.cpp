// SPDX-License-Identifier: Apache-2.0
#include "core/general_model.h"

#include <algorithm>
#include <cstdlib>

#include "core/settings_table.h"
#if VELLORIN_THREADS
#include "core/parallel_trials.h"
#endif

namespace vellorin {

GeneralModel::GeneralModel(const ModelSettings& settings)
    : settings_(settings),
      radius_(settings.radius),
      stride_(std::size_t(settings.height + 2 * settings.radius)),
      cells_(std::size_t(settings.width + 2 * settings.radius) * stride_ + ColumnCensus::Slack, 0),
      columnCensus_(stride_, settings.radius, settings.neighbourhood == Neighbourhood::Moore),
      byColumns_(settings.radius >= 2) {
  bounded_ = settings.edges == Edges::Bounded;
  const int r = radius_;
  for (int i = -r; i <= r; ++i)
    for (int j = -r; j <= r; ++j) {
      const bool inside = settings.neighbourhood == Neighbourhood::Moore ? true : std::abs(i) + std::abs(j) <= r;
      if ((i != 0 || j != 0) && inside) {
        offsets_.push_back(std::ptrdiff_t(i) * std::ptrdiff_t(stride_) + j);
        steps_.emplace_back(i, j);
      }
    }
  SetDemands(settings.demands);
  usesVariants_ = UsesVariants(settings);
}

void GeneralModel::SetDemands(const std::array<Demand, MaxGroups>& demands) {
  settings_.demands = demands;
  acceptingKept_ = false;
  // A count demand's share is 0 and a share demand's count is 0, so that one test covers both.
  needCount_ = {};
  needShare_ = {};
  for (int g = 1; g <= settings_.groups; ++g) {
    const Demand& demand = demands[std::size_t(g - 1)];
    (demand.isShare ? needShare_ : needCount_)[std::size_t(g)] = demand.value;
  }
}

void GeneralModel::Adopt(const ModelSettings& settings) {
  settings_ = settings;
  acceptingKept_ = false;
  usesVariants_ = UsesVariants(settings);
  SetDemands(settings.demands);
}

void GeneralModel::SetCell(int x, int y, int state) {
  acceptingKept_ = false;
  PutCell(x, y, state);
}

void GeneralModel::PutCell(int x, int y, int state) {
  // The cell and its mirrors in the border: up to four places near a corner.
  const int w = settings_.width, h = settings_.height, r = radius_;
  if (bounded_ || (x >= r && x < w - r && y >= r && y < h - r)) {  // no copy in the border
    cells_[Index(x, y)] = std::uint8_t(state);
    return;
  }
  const int xs[3] = {x, x < r ? x + w : x, x >= w - r ? x - w : x};
  const int ys[3] = {y, y < r ? y + h : y, y >= h - r ? y - h : y};
  for (int a : xs)
    for (int b : ys) cells_[Index(a, b)] = std::uint8_t(state);
}

void GeneralModel::LoadColumns(const std::uint8_t* columns) {
  acceptingKept_ = false;
  demandOffsets_.clear();  // a world not filled here: every agent demands its group's
  const int w = settings_.width, h = settings_.height, r = radius_;
  for (int x = 0; x < w; ++x) {
    std::uint8_t* column = &cells_[Index(x, 0)];
    std::copy_n(columns + std::size_t(x) * std::size_t(h), h, column);
    if (bounded_) continue;
    std::copy_n(column + h - r, r, column - r);  // the border above mirrors the last rows
    std::copy_n(column, r, column + h);          // the one below, the first rows
  }
  for (int x = 0; x < r && !bounded_; ++x) {  // the border columns, borders and all
    std::copy_n(&cells_[Index(w - r + x, -r)], stride_, &cells_[Index(x - r, -r)]);
    std::copy_n(&cells_[Index(x, -r)], stride_, &cells_[Index(w + x, -r)]);
  }
}

bool GeneralModel::SetDemandOffsets(const std::vector<std::int32_t>& offsets) {
  const std::int64_t spread = settings_.thresholdSpread.value;
  if (!offsets.empty() && offsets.size() != std::size_t(settings_.width) * std::size_t(settings_.height)) return false;
  for (const std::int32_t offset : offsets)
    if (offset < -spread || offset > spread) return false;
  acceptingKept_ = false;  // what choose keeps depends on the demands
  demandOffsets_ = offsets;
  return true;
}

void GeneralModel::Clear() {
  acceptingKept_ = false;
  std::fill(cells_.begin(), cells_.end(), std::uint8_t{0});
  demandOffsets_.clear();
}

void GeneralModel::Fill(std::uint32_t seed) {
  const std::vector<std::int64_t> weights = FillWeights(settings_);
  std::int64_t total = 0;
  for (std::int64_t w : weights) total += w;
  Random.Seed(seed);
  if (settings_.start == Start::Checkerboard) {
    // The groups in turn along each diagonal, then each cell emptied with the chance of a
    // vacancy (drawn at every cell, at density 1 too).
    for (int x = 0; x < settings_.width; ++x)
      for (int y = 0; y < settings_.height; ++y)
        SetCell(x, y, Random.Below(std::int32_t(Million)) < Million - settings_.density ? 0 : 1 + (x + y) % settings_.groups);
  }
  for (int x = 0; x < settings_.width && settings_.start == Start::Random; ++x)
    for (int y = 0; y < settings_.height; ++y) {
      std::int64_t v = Random.Below(std::int32_t(total));
      int state = 0;
      while (v >= weights[std::size_t(state)]) v -= weights[std::size_t(state++)];
      SetCell(x, y, state);
    }
  // Then each agent's offset from its group's demand, in the same order.
  demandOffsets_.clear();
  const std::int64_t spread = settings_.thresholdSpread.value;
  if (spread == 0) return;
  demandOffsets_.assign(std::size_t(settings_.width) * std::size_t(settings_.height), 0);
  for (int x = 0; x < settings_.width; ++x)
    for (int y = 0; y < settings_.height; ++y)
      if (Cell(x, y) != 0)
        demandOffsets_[std::size_t(x) * std::size_t(settings_.height) + std::size_t(y)] =
            std::int32_t(Random.Below(std::int32_t(2 * spread + 1)) - spread);
}

namespace {

// Like and occupied cells among the neighbours of `centre` (offsets in index steps).
void CountAround(const std::uint8_t* centre, const std::ptrdiff_t* offsets, std::size_t neighbours, int group,
                 int& like, int& occupied) {
  like = occupied = 0;
  for (std::size_t k = 0; k < neighbours; ++k) {
    const int cell = centre[offsets[k]];
    occupied += cell != 0;
    like += cell == group;
  }
}

}  // namespace

void GeneralModel::Census(std::size_t index, int group, int& like, int& occupied) const {
  if (byColumns_) columnCensus_.Count(cells_.data() + index, group, like, occupied);
  else CountAround(cells_.data() + index, offsets_.data(), offsets_.size(), group, like, occupied);
}

std::array<int, MaxGroups + 1> GeneralModel::NeighbourCounts(int x, int y) const {
  std::array<int, MaxGroups + 1> counts{};
  const std::uint8_t* centre = cells_.data() + Index(x, y);
  for (std::ptrdiff_t offset : offsets_) ++counts[centre[offset]];
  return counts;
}

bool GeneralModel::Satisfied(int group, std::int64_t offset, int x, int y, int like, int occupied) const {
  const bool notTooAlike = std::int64_t(like) * Million <= settings_.maxLikeShare * occupied;
  if (thresholdMap_)
    return notTooAlike && like >= (*thresholdMap_)[std::size_t(x) * std::size_t(settings_.height) + std::size_t(y)];
  if (offset == 0) return notTooAlike && MeetsDemand(needCount_, needShare_, group, like, occupied);
  // An agent's own demand: its group's plus its offset, held to what a demand can be.
  const bool share = settings_.thresholdSpread.isShare;
  const std::int64_t own = std::clamp((share ? needShare_ : needCount_)[std::size_t(group)] + offset, std::int64_t{0},
                                      share ? Million : std::int64_t(offsets_.size()));
  return notTooAlike && (share ? std::int64_t(like) * Million >= own * occupied : like >= own);
}

bool GeneralModel::IsContent(int x, int y) const {
  if (InFreeZoneOf(settings_, x, y)) return true;
  const int group = Cell(x, y);
  int like, occupied;
  Census(Index(x, y), group, like, occupied);
  return Satisfied(group, OffsetAt(x, y), x, y, like, occupied);
}

bool GeneralModel::AllContent() const {
  for (int x = 0; x < settings_.width; ++x)
    for (int y = 0; y < settings_.height; ++y)
      if (Cell(x, y) != 0 && !IsContent(x, y)) return false;
  return true;
}

namespace {

// For each of a column's `cells` cells from `centre` on, how many of its neighbours are
// `wanted` (a byte per cell: its own group, or one value for all), a column at a time so
// that the compiler can count many cells at once. Counts fit a byte: at most 120 neighbours.
template <typename Wanted>
void CountColumn(const std::uint8_t* centre, const std::vector<std::ptrdiff_t>& offsets, int cells, Wanted wanted,
                 std::uint8_t* counts) {
  std::fill_n(counts, cells, std::uint8_t{0});
  for (const std::ptrdiff_t offset : offsets) {
    const std::uint8_t* around = centre + offset;
    for (int y = 0; y < cells; ++y) counts[y] = std::uint8_t(counts[y] + wanted(around[y], y));
  }
}

}  // namespace

bool GeneralModel::Settled() const {
  // Who may move and where can then depend on the agent, not on its group alone.
  // A jump on a board reaches every cell as on a torus, unless a move distance cuts it at
  // an edge: the tests below serve both, their censuses taken with the board's empty border.
  if (settings_.relocation != Relocation::Jump || !settings_.countMover || settings_.judge != Judging::Trial ||
      (settings_.edges == Edges::Bounded && settings_.moveDistance > 0))
    return RuleSettled();
  if (settings_.moveDistance != 0 || settings_.thresholdSpread.value != 0 || settings_.noise != 0)
    return SettledWithVariants();
  const int w = settings_.width, h = settings_.height;
  const MoveRule rule = settings_.moveRule;
  std::vector<std::uint8_t> like(static_cast<std::size_t>(h)), empty(static_cast<std::size_t>(h));
  auto countEmpty = [&](const std::uint8_t* column) {
    CountColumn(column, offsets_, h, [](std::uint8_t cell, int) { return cell == 0; }, empty.data());
  };
  const int neighbours = int(offsets_.size());
  // The groups with an agent the rule would move: any agent, or one not content.
  std::array<bool, MaxGroups + 1> movers{};
  int moving = 0;
  for (int x = 0; x < w && moving < settings_.groups; ++x) {
    const std::uint8_t* column = Column(x);
    if (rule == MoveRule::Destination) {
      for (int y = 0; y < h && moving < settings_.groups; ++y)
        if (column[y] != 0 && !movers[column[y]]) movers[column[y]] = ++moving > 0;
      continue;
    }
    CountColumn(column, offsets_, h, [column](std::uint8_t cell, int y) { return cell == column[y]; }, like.data());
    countEmpty(column);
    for (int y = 0; y < h; ++y) {
      const int group = column[y];
      if (group == 0 || movers[std::size_t(group)] || InFreeZoneOf(settings_, x, y) ||
          Satisfied(group, 0, x, y, like[std::size_t(y)], neighbours - empty[std::size_t(y)]))
        continue;
      movers[std::size_t(group)] = true;
      ++moving;
    }
  }
  if (moving == 0) return true;
  // Does an empty cell take one of them in? Group 1 with the red quadrant on only looks in
  // the top-left quarter.
  const bool quadrant = settings_.redQuadrant;
  std::array<std::vector<std::uint8_t>, MaxGroups + 1> counts;
  for (int x = 0; x < w; ++x) {
    const std::uint8_t* column = Column(x);
    if (rule != MoveRule::UnhappyAny) {
      countEmpty(column);
      for (int group = 1; group <= settings_.groups; ++group) {
        if (!movers[std::size_t(group)]) continue;
        counts[std::size_t(group)].resize(std::size_t(h));
        CountColumn(column, offsets_, h, [group](std::uint8_t cell, int) { return cell == group; },
                    counts[std::size_t(group)].data());
      }
    }
    for (int y = 0; y < h; ++y) {
      if (column[y] != 0) continue;
      const bool groupOneMayGo = !quadrant || (x < w / 2 && y < h / 2);
      const bool takesAny = rule == MoveRule::UnhappyAny || InFreeZoneOf(settings_, x, y);
      for (int group = 1; group <= settings_.groups; ++group) {
        if (!movers[std::size_t(group)] || (group == 1 && !groupOneMayGo)) continue;
        if (takesAny ||
            Satisfied(group, 0, x, y, counts[std::size_t(group)][std::size_t(y)], neighbours - empty[std::size_t(y)]))
          return false;
      }
    }
  }
  return true;
}

std::uint64_t GeneralModel::RunTrials(std::int64_t count, const ScaledView* view) {
  if (usesVariants_) {
    const VariantDraws below(settings_);
    std::uint64_t moves = 0;
    for (std::int64_t trial = 0; trial < count; ++trial) {
      const int sourceX = int(below.width.Of(std::uint32_t(Random.NextRaw())));
      const int sourceY = int(below.height.Of(std::uint32_t(Random.NextRaw())));
      moves += RuleTrial(sourceX, sourceY, false, below, view);
    }
    return moves;
  }
  const ScaledView* painting = view && view->Paints() ? view : nullptr;
  // Moves painted as they happen stay in the sequence's order: one thread.
#if VELLORIN_THREADS
  const std::size_t cells = std::size_t(settings_.width) * std::size_t(settings_.height);
  if (threads_ > 1 && !painting && !settings_.redQuadrant && count > 0 &&
      (alwaysParallel_ || ParallelPays(cells, threads_))) {
    if (ParallelTrials* crew = crew_.Of(threads_)) {
      ++parallelRuns_;
      return crew->Run(*this, count);
    }
  }
#endif
  return TrialsMadeAhead(count, painting);
}

void GeneralModel::UseThreads(int threads, bool always) {
  threads_ = std::max(1, threads);
  alwaysParallel_ = always;
}

std::uint64_t GeneralModel::RunFrame(const ScaledView* view) {
  if (view && !view->Paints()) view = nullptr;
  return settings_.schedule == Schedule::Sweeps ? VariantFrame(view) : RunTrials(settings_.TrialsInFrame(), view);
}

}  // namespace vellorin
