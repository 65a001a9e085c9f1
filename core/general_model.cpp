#include "core/general_model.h"

#include <cstdlib>

namespace vellorin {

GeneralModel::GeneralModel(const ModelSettings& settings)
    : settings_(settings),
      radius_(settings.radius),
      stride_(std::size_t(settings.height + 2 * settings.radius)),
      cells_(std::size_t(settings.width + 2 * settings.radius) * stride_, 0) {
  const int r = radius_;
  for (int i = -r; i <= r; ++i)
    for (int j = -r; j <= r; ++j) {
      const bool inside = settings.neighbourhood == Neighbourhood::Moore ? true : std::abs(i) + std::abs(j) <= r;
      if ((i != 0 || j != 0) && inside) offsets_.push_back(std::ptrdiff_t(i) * std::ptrdiff_t(stride_) + j);
    }
}

void GeneralModel::SetCell(int x, int y, int state) {
  // The cell and its mirrors in the border: up to four places near a corner.
  const int w = settings_.width, h = settings_.height, r = radius_;
  const int xs[3] = {x, x < r ? x + w : x, x >= w - r ? x - w : x};
  const int ys[3] = {y, y < r ? y + h : y, y >= h - r ? y - h : y};
  for (int a : xs)
    for (int b : ys) cells_[Index(a, b)] = std::uint8_t(state);
}

void GeneralModel::Clear() { std::fill(cells_.begin(), cells_.end(), std::uint8_t{0}); }

void GeneralModel::Fill(std::uint32_t seed) {
  const std::vector<std::int64_t> weights = FillWeights(settings_);
  std::int64_t total = 0;
  for (std::int64_t w : weights) total += w;
  Random.Seed(seed);
  for (int x = 0; x < settings_.width; ++x)
    for (int y = 0; y < settings_.height; ++y) {
      std::int64_t v = Random.Below(std::int32_t(total));
      int state = 0;
      while (v >= weights[std::size_t(state)]) v -= weights[std::size_t(state++)];
      SetCell(x, y, state);
    }
}

void GeneralModel::Census(std::size_t index, int group, int& like, int& occupied) const {
  like = occupied = 0;
  const std::uint8_t* centre = cells_.data() + index;
  for (std::ptrdiff_t offset : offsets_) {
    const int cell = centre[offset];
    occupied += cell != 0;
    like += cell == group;
  }
}

std::array<int, MaxGroups + 1> GeneralModel::NeighbourCounts(int x, int y) const {
  std::array<int, MaxGroups + 1> counts{};
  const std::uint8_t* centre = cells_.data() + Index(x, y);
  for (std::ptrdiff_t offset : offsets_) ++counts[centre[offset]];
  return counts;
}

bool GeneralModel::Satisfied(int group, int x, int y, int like, int occupied) const {
  if (thresholdMap_) return like >= (*thresholdMap_)[std::size_t(x) * std::size_t(settings_.height) + std::size_t(y)];
  const Demand& demand = settings_.demands[std::size_t(group - 1)];
  return demand.isShare ? std::int64_t(like) * Million >= demand.value * occupied : like >= demand.value;
}

bool GeneralModel::IsContent(int x, int y) const {
  if (InFreeZoneOf(settings_, x, y)) return true;
  const int group = Cell(x, y);
  int like, occupied;
  Census(Index(x, y), group, like, occupied);
  return Satisfied(group, x, y, like, occupied);
}

bool GeneralModel::AllContent() const {
  for (int x = 0; x < settings_.width; ++x)
    for (int y = 0; y < settings_.height; ++y)
      if (Cell(x, y) != 0 && !IsContent(x, y)) return false;
  return true;
}

std::uint64_t GeneralModel::RunTrials(std::int64_t count) {
  const int w = settings_.width, h = settings_.height;
  const MoveRule rule = settings_.moveRule;
  // RandomBelow(n) is raw mod n; every n here is at least 2.
  const FastModulo belowW{std::uint32_t(w)}, belowH{std::uint32_t(h)}, belowHalfW{std::uint32_t(w / 2)},
      belowHalfH{std::uint32_t(h / 2)};
  auto next = [this] { return std::uint32_t(Random.NextRaw()); };
  std::uint64_t moves = 0;
  for (std::int64_t trial = 0; trial < count; ++trial) {
    const int sourceX = int(belowW.Of(next())), sourceY = int(belowH.Of(next()));
    int destX = int(belowW.Of(next())), destY = int(belowH.Of(next()));
    const int group = Cell(sourceX, sourceY);
    if (settings_.redQuadrant && group == 1) {
      destX = int(belowHalfW.Of(next()));
      destY = int(belowHalfH.Of(next()));
    }
    if (group == 0 || Cell(destX, destY) != 0) continue;
    if (rule != MoveRule::Destination && IsContent(sourceX, sourceY)) continue;
    if (rule != MoveRule::UnhappyAny && !InFreeZoneOf(settings_, destX, destY)) {
      int like, occupied;
      Census(Index(destX, destY), group, like, occupied);
      if (!Satisfied(group, destX, destY, like, occupied)) continue;
    }
    SetCell(destX, destY, group);
    SetCell(sourceX, sourceY, 0);
    ++moves;
  }
  return moves;
}

}  // namespace vellorin
