// SPDX-License-Identifier: Apache-2.0
#include "tests/core/reference_general.h"

#include <cstdlib>

namespace reference {

GeneralModel::GeneralModel(const vellorin::ModelSettings& settings)
    : s(settings),
      world(std::size_t(settings.width), std::vector<int>(std::size_t(settings.height), 0)),
      thresholds(std::size_t(settings.width), std::vector<int>(std::size_t(settings.height), 0)),
      offsets(std::size_t(settings.width), std::vector<long long>(std::size_t(settings.height), 0)) {}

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
  const long long spread = s.thresholdSpread.value;
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y)
      offsets[std::size_t(x)][std::size_t(y)] =
          spread > 0 && world[std::size_t(x)][std::size_t(y)] != 0 ? Below(int(2 * spread + 1)) - spread : 0;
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

bool GeneralModel::Satisfied(int group, long long offset, int x, int y) const {
  int like, occupied;
  Count(x, y, group, like, occupied);
  if (std::int64_t(like) * 1'000'000 > s.maxLikeShare * std::int64_t(occupied)) return false;  // too alike
  if (useMap) return like >= thresholds[std::size_t(x)][std::size_t(y)];
  vellorin::Demand demand = s.demands[std::size_t(group - 1)];
  if (s.thresholdSpread.value > 0 && demand.value == 0) demand.isShare = s.thresholdSpread.isShare;  // 0 is either kind
  long long own = demand.value + offset;
  const long long most = demand.isShare ? 1'000'000 : s.NeighbourCount();
  if (own < 0) own = 0;
  if (own > most) own = most;
  if (demand.isShare) return std::int64_t(like) * 1'000'000 >= own * std::int64_t(occupied);
  return like >= own;
}

bool GeneralModel::InFreeZone(int x, int y) const {
  return s.freeZone && 2 * s.width / 5 < x && x < 3 * s.width / 5 && 2 * s.height / 5 < y && y < 3 * s.height / 5;
}

bool GeneralModel::Content(int x, int y) const {
  return InFreeZone(x, y) || Satisfied(world[std::size_t(x)][std::size_t(y)], offsets[std::size_t(x)][std::size_t(y)], x, y);
}

bool GeneralModel::MoveRuleWouldMove(int x, int y) const {
  return world[std::size_t(x)][std::size_t(y)] != 0 && (s.moveRule == vellorin::MoveRule::Destination || !Content(x, y));
}

bool GeneralModel::InReach(int sourceX, int sourceY, int destX, int destY) const {
  if (s.redQuadrant && world[std::size_t(sourceX)][std::size_t(sourceY)] == 1)
    return destX < s.width / 2 && destY < s.height / 2;
  if (s.moveDistance == 0) return true;
  for (int i = -s.moveDistance; i <= s.moveDistance; ++i)
    for (int j = -s.moveDistance; j <= s.moveDistance; ++j)
      if (((sourceX + i) % s.width + s.width) % s.width == destX && ((sourceY + j) % s.height + s.height) % s.height == destY)
        return true;
  return false;
}

bool GeneralModel::AllContent() const {
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y)
      if (world[std::size_t(x)][std::size_t(y)] != 0 && !Content(x, y)) return false;
  return true;
}

bool GeneralModel::CouldMove(int sourceX, int sourceY, int destX, int destY) const {
  if (s.noise > 0)  // a noisy move may take any agent to any empty cell
    return world[std::size_t(sourceX)][std::size_t(sourceY)] != 0 && world[std::size_t(destX)][std::size_t(destY)] == 0;
  return RuleMoves(sourceX, sourceY, destX, destY);
}

bool GeneralModel::RuleMoves(int sourceX, int sourceY, int destX, int destY) const {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  if (group == 0) return false;
  if (world[std::size_t(destX)][std::size_t(destY)] != 0) return false;
  switch (s.moveRule) {
    case vellorin::MoveRule::Destination:
      return InFreeZone(destX, destY) || Satisfied(group, offsets[std::size_t(sourceX)][std::size_t(sourceY)], destX, destY);
    case vellorin::MoveRule::Unhappy:
      return !Content(sourceX, sourceY) &&
             (InFreeZone(destX, destY) || Satisfied(group, offsets[std::size_t(sourceX)][std::size_t(sourceY)], destX, destY));
    case vellorin::MoveRule::UnhappyAny:
      return !Content(sourceX, sourceY);
  }
  return false;
}

bool GeneralModel::Settled() const {
  for (int sourceX = 0; sourceX < s.width; ++sourceX)
    for (int sourceY = 0; sourceY < s.height; ++sourceY) {
      for (int destX = 0; destX < s.width; ++destX)
        for (int destY = 0; destY < s.height; ++destY)
          if (InReach(sourceX, sourceY, destX, destY) && CouldMove(sourceX, sourceY, destX, destY)) return false;
    }
  return true;
}

void GeneralModel::Trial() {
  const int sourceX = Below(s.width);
  const int sourceY = Below(s.height);
  TrialFrom(sourceX, sourceY);
}

void GeneralModel::TrialFrom(int sourceX, int sourceY) {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  int destX = 0, destY = 0;
  auto drawDestination = [&] {
    if (s.moveDistance == 0) {
      destX = Below(s.width);
      destY = Below(s.height);
    } else {
      const int d = s.moveDistance;
      destX = ((sourceX + Below(2 * d + 1) - d) % s.width + s.width) % s.width;
      destY = ((sourceY + Below(2 * d + 1) - d) % s.height + s.height) % s.height;
    }
    if (s.redQuadrant && group == 1) {
      destX = Below(s.width / 2);
      destY = Below(s.height / 2);
    }
  };
  drawDestination();
  auto occupied = [&] { return world[std::size_t(destX)][std::size_t(destY)] != 0; };
  if (MoveRuleWouldMove(sourceX, sourceY))
    for (int attempt = 2; attempt <= s.attempts && occupied(); ++attempt) drawDestination();
  bool move = RuleMoves(sourceX, sourceY, destX, destY);
  if (group != 0 && s.noise > 0 && Below(1'000'000) < s.noise && !occupied()) move = true;
  if (move) {
    world[std::size_t(destX)][std::size_t(destY)] = group;
    world[std::size_t(sourceX)][std::size_t(sourceY)] = 0;
    offsets[std::size_t(destX)][std::size_t(destY)] = offsets[std::size_t(sourceX)][std::size_t(sourceY)];
    offsets[std::size_t(sourceX)][std::size_t(sourceY)] = 0;
    ++moves;
  }
}

void GeneralModel::Frame() {
  if (s.schedule == vellorin::Schedule::Trials) {
    for (std::int64_t i = 0; i < s.TrialsInFrame(); ++i) Trial();
    return;
  }
  std::vector<std::pair<int, int>> agents;
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y)
      if (world[std::size_t(x)][std::size_t(y)] != 0) agents.emplace_back(x, y);
  for (int i = int(agents.size()) - 1; i >= 1; --i) {
    const int j = Below(i + 1);
    std::swap(agents[std::size_t(i)], agents[std::size_t(j)]);
  }
  for (const auto& [x, y] : agents) TrialFrom(x, y);
}

}  // namespace reference
