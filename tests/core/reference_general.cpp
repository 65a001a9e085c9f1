#include "tests/core/reference_general.h"

#include <cstdlib>

namespace reference {

GeneralModel::GeneralModel(const vellorin::ModelSettings& settings)
    : s(settings),
      world(std::size_t(settings.width), std::vector<int>(std::size_t(settings.height), 0)),
      thresholds(std::size_t(settings.width), std::vector<int>(std::size_t(settings.height), 0)) {}

void GeneralModel::Fill(std::uint32_t seed) {
  const std::int64_t d = s.density;
  std::int64_t shareSum = 0;
  for (int g = 0; g < s.groups; ++g) shareSum += s.shares[g];
  std::vector<std::int64_t> weights;
  weights.push_back((1'000'000 - d) * shareSum);
  for (int g = 0; g < s.groups; ++g) weights.push_back(d * s.shares[g]);
  std::int64_t divisor = 0;
  for (std::int64_t w : weights) {
    std::int64_t a = divisor, b = w;
    while (b != 0) {
      const std::int64_t t = a % b;
      a = b;
      b = t;
    }
    divisor = a;
  }
  std::int64_t total = 0;
  for (std::int64_t& w : weights) {
    w /= divisor;
    total += w;
  }
  Seed(seed);
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y) {
      const std::int64_t v = Below(std::int32_t(total));
      std::int64_t sum = 0;
      for (int k = 0; k <= s.groups; ++k) {
        sum += weights[std::size_t(k)];
        if (v < sum) {
          world[std::size_t(x)][std::size_t(y)] = k;
          break;
        }
      }
    }
}

void GeneralModel::Count(int x, int y, int group, int& like, int& occupied) const {
  like = occupied = 0;
  for (int i = -s.radius; i <= s.radius; ++i)
    for (int j = -s.radius; j <= s.radius; ++j) {
      if (i == 0 && j == 0) continue;
      if (s.neighbourhood == vellorin::Neighbourhood::VonNeumann && std::abs(i) + std::abs(j) > s.radius) continue;
      const int nx = ((x + i) % s.width + s.width) % s.width;
      const int ny = ((y + j) % s.height + s.height) % s.height;
      const int cell = world[std::size_t(nx)][std::size_t(ny)];
      if (cell != 0) ++occupied;
      if (cell == group) ++like;
    }
}

bool GeneralModel::Satisfied(int group, int x, int y) const {
  int like, occupied;
  Count(x, y, group, like, occupied);
  if (useMap) return like >= thresholds[std::size_t(x)][std::size_t(y)];
  const vellorin::Demand demand = s.demands[std::size_t(group - 1)];
  if (demand.isShare) return std::int64_t(like) * 1'000'000 >= demand.value * std::int64_t(occupied);
  return like >= demand.value;
}

bool GeneralModel::InFreeZone(int x, int y) const {
  return s.freeZone && 2 * s.width / 5 < x && x < 3 * s.width / 5 && 2 * s.height / 5 < y && y < 3 * s.height / 5;
}

bool GeneralModel::Content(int x, int y) const {
  return InFreeZone(x, y) || Satisfied(world[std::size_t(x)][std::size_t(y)], x, y);
}

bool GeneralModel::AllContent() const {
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y)
      if (world[std::size_t(x)][std::size_t(y)] != 0 && !Content(x, y)) return false;
  return true;
}

bool GeneralModel::CouldMove(int sourceX, int sourceY, int destX, int destY) const {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  if (group == 0) return false;
  if (world[std::size_t(destX)][std::size_t(destY)] != 0) return false;
  switch (s.moveRule) {
    case vellorin::MoveRule::Destination:
      return InFreeZone(destX, destY) || Satisfied(group, destX, destY);
    case vellorin::MoveRule::Unhappy:
      return !Content(sourceX, sourceY) && (InFreeZone(destX, destY) || Satisfied(group, destX, destY));
    case vellorin::MoveRule::UnhappyAny:
      return !Content(sourceX, sourceY);
  }
  return false;
}

bool GeneralModel::Settled() const {
  for (int sourceX = 0; sourceX < s.width; ++sourceX)
    for (int sourceY = 0; sourceY < s.height; ++sourceY) {
      const bool quarter = s.redQuadrant && world[std::size_t(sourceX)][std::size_t(sourceY)] == 1;
      for (int destX = 0; destX < (quarter ? s.width / 2 : s.width); ++destX)
        for (int destY = 0; destY < (quarter ? s.height / 2 : s.height); ++destY)
          if (CouldMove(sourceX, sourceY, destX, destY)) return false;
    }
  return true;
}

void GeneralModel::Trial() {
  const int sourceX = Below(s.width);
  const int sourceY = Below(s.height);
  int destX = Below(s.width);
  int destY = Below(s.height);
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  if (s.redQuadrant && group == 1) {
    destX = Below(s.width / 2);
    destY = Below(s.height / 2);
  }
  const bool move = CouldMove(sourceX, sourceY, destX, destY);
  if (move) {
    world[std::size_t(destX)][std::size_t(destY)] = group;
    world[std::size_t(sourceX)][std::size_t(sourceY)] = 0;
    ++moves;
  }
}

}  // namespace reference
