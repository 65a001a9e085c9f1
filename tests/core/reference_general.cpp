// SPDX-License-Identifier: Apache-2.0
#include "tests/core/reference_general.h"

#include <algorithm>
#include <cstdlib>

namespace reference {

// Plays the rule on a grid of ints by exhaustive steps. Fill sets the cells and the demand
// offsets; Frame then runs Trial or TrialFrom, which hands the source to Jump, Swap or Relocate.
// Those judge cells through Content and Accepts, both resting on CountFor and SatisfiedGiven, and
// change world and offsets together. Settled searches for a possible move without drawing
// anything. All draws advance one inherited generator, so a draw added, dropped or reordered
// shifts the later results.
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
  // Weight 0 is the empty cell, the rest are the groups, all on one integer scale. Density 700000
  // with shares 1 and 1 gives 600000, 700000, 700000; the common divisor 100000 reduces them to 6,
  // 7, 7 with total 20.
  weights.push_back((1'000'000 - d) * shareSum);
  for (int g = 0; g < s.groups; ++g) weights.push_back(d * s.shares[g]);
  std::int64_t divisor = 0;
  for (std::int64_t w : weights) {
    // Euclid's algorithm, folded over the weights. Starting from 0 makes the first non-zero weight
    // the divisor, and a zero weight leaves it unchanged.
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
  if (s.start == vellorin::Start::Checkerboard) {
    for (int x = 0; x < s.width; ++x)
      for (int y = 0; y < s.height; ++y) {
        const std::int64_t v = Below(1'000'000);
        // The cell's draw decides only whether it is empty; the group follows from the position,
        // so diagonals with equal x + y share one group.
        world[std::size_t(x)][std::size_t(y)] = v < 1'000'000 - s.density ? 0 : 1 + (x + y) % s.groups;
      }
  }
  for (int x = 0; x < s.width && s.start == vellorin::Start::Random; ++x)
    for (int y = 0; y < s.height; ++y) {
      const std::int64_t v = Below(std::int32_t(total));
      std::int64_t sum = 0;
      // Walks the running sum until it passes v. With weights 6, 7, 7 a v of 0 to 5 is empty, 6 to
      // 12 is group 1 and 13 to 19 is group 2.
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

bool GeneralModel::IsNeighbour(int x, int y, int aroundX, int aroundY) const {
  for (int i = -s.radius; i <= s.radius; ++i)
    for (int j = -s.radius; j <= s.radius; ++j) {
      if (i == 0 && j == 0) continue;
      if (s.neighbourhood == vellorin::Neighbourhood::VonNeumann && std::abs(i) + std::abs(j) > s.radius) continue;
      int nx = aroundX + i, ny = aroundY + j;
      if (s.edges == vellorin::Edges::Bounded) {
        if (!Inside(nx, ny)) continue;
      } else {
        nx = WrapX(nx);
        ny = WrapY(ny);
      }
      if (nx == x && ny == y) return true;
    }
  return false;
}

// The source (-1, -1) matches no cell on the grid, so no neighbour is left out of this census.
void GeneralModel::Count(int x, int y, int group, int& like, int& occupied) const {
  CountFor(x, y, group, -1, -1, like, occupied);
}

void GeneralModel::CountFor(int x, int y, int group, int sourceX, int sourceY, int& like, int& occupied) const {
  like = occupied = 0;
  for (int i = -s.radius; i <= s.radius; ++i)
    for (int j = -s.radius; j <= s.radius; ++j) {
      if (i == 0 && j == 0) continue;
      if (s.neighbourhood == vellorin::Neighbourhood::VonNeumann && std::abs(i) + std::abs(j) > s.radius) continue;
      int nx = x + i, ny = y + j;
      if (s.edges == vellorin::Edges::Bounded) {
        if (!Inside(nx, ny)) continue;  // off the board: no neighbour
      } else {
        nx = WrapX(nx);
        ny = WrapY(ny);
      }
      if (!s.countMover && nx == sourceX && ny == sourceY) continue;  // the mover's cell, as if left
      const int cell = world[std::size_t(nx)][std::size_t(ny)];
      if (cell != 0) ++occupied;
      if (cell == group) ++like;
    }
}

// Tests the upper limit on like neighbours first, then either the cell's own threshold, when
// useMap is set, or the group's demand with the agent's offset. With no occupied neighbours the
// limit cannot fail (0 > 0 is false) and a share demand holds (0 >= 0).
bool GeneralModel::SatisfiedGiven(int group, long long offset, int x, int y, int like, int occupied) const {
  // Shares given as k/n compare as k/n, exactly.
  const auto [capK, capN] = s.maxLikeShareOver > 0 ? std::pair<long long, long long>{s.MaxLikeFraction()}
                                                   : std::pair<long long, long long>{s.maxLikeShare, 1'000'000};
  if (std::int64_t(like) * capN > capK * std::int64_t(occupied)) return false;  // too alike
  if (useMap) return like >= thresholds[std::size_t(x)][std::size_t(y)];
  vellorin::Demand demand = s.demands[std::size_t(group - 1)];
  if (demand.isShare && demand.over > 0 && offset == 0) {
    // Recovers k by rounding value * over / 1000000 up: 333333 over 3 is 999999 millionths, so k =
    // 1. A non-zero offset shifts the demand off k/n, which is why this branch needs offset 0.
    const long long k = (demand.value * demand.over + 999'999) / 1'000'000;
    return std::int64_t(like) * demand.over >= k * std::int64_t(occupied);
  }
  if (s.thresholdSpread.value > 0 && demand.value == 0) demand.isShare = s.thresholdSpread.isShare;  // 0 is either kind
  long long own = demand.value + offset;
  const long long most = demand.isShare ? 1'000'000 : s.NeighbourCount();
  // An offset can push the demand out of range, so it is clamped: a count of 2 with offset -3
  // becomes 0, and no demand exceeds the neighbour count or the whole share.
  if (own < 0) own = 0;
  if (own > most) own = most;
  if (demand.isShare) return std::int64_t(like) * 1'000'000 >= own * std::int64_t(occupied);
  return like >= own;
}

bool GeneralModel::Satisfied(int group, long long offset, int x, int y) const {
  int like, occupied;
  Count(x, y, group, like, occupied);
  return SatisfiedGiven(group, offset, x, y, like, occupied);
}

// Both bounds are strict after integer division: a width of 500 admits x from 201 to 299.
bool GeneralModel::InFreeZone(int x, int y) const {
  return s.freeZone && 2 * s.width / 5 < x && x < 3 * s.width / 5 && 2 * s.height / 5 < y && y < 3 * s.height / 5;
}

// The cell must hold an agent unless it lies in the free zone, because the group number less one
// indexes the demands. Callers test for an empty cell first.
bool GeneralModel::Content(int x, int y) const {
  return InFreeZone(x, y) || Satisfied(world[std::size_t(x)][std::size_t(y)], offsets[std::size_t(x)][std::size_t(y)], x, y);
}

bool GeneralModel::MoveRuleWouldMove(int x, int y) const {
  return world[std::size_t(x)][std::size_t(y)] != 0 && (s.moveRule == vellorin::MoveRule::Destination || !Content(x, y));
}

// Judges the destination while the agent still stands at its source, using the agent's own offset
// rather than anything stored at the destination. CountFor decides whether the source cell is seen
// as occupied.
bool GeneralModel::Accepts(int sourceX, int sourceY, int x, int y) const {
  if (s.moveRule == vellorin::MoveRule::UnhappyAny || InFreeZone(x, y)) return true;
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  int like, occupied;
  CountFor(x, y, group, sourceX, sourceY, like, occupied);
  return SatisfiedGiven(group, offsets[std::size_t(sourceX)][std::size_t(sourceY)], x, y, like, occupied);
}

// A judged agent is tried without a second look, even if earlier moves in the frame have since
// made it content.
bool GeneralModel::Tried(int x, int y, bool judged) const {
  return judged || s.moveRule == vellorin::MoveRule::Destination || !Content(x, y);
}

bool GeneralModel::InDomain(int x, int y, int group) const {
  return !(s.redQuadrant && group == 1) || (x < s.width / 2 && y < s.height / 2);
}

// Expects both coordinates within the side. On a torus of side 10, 1 and 9 differ by 8 but lie 2
// apart the other way round.
int GeneralModel::AxisDistance(int a, int b, int side) const {
  const int plain = std::abs(a - b);
  if (s.edges == vellorin::Edges::Bounded) return plain;
  return std::min(plain, side - plain);
}

int GeneralModel::RingDistance(int x1, int y1, int x2, int y2) const {
  const int dx = AxisDistance(x1, x2, s.width), dy = AxisDistance(y1, y2, s.height);
  return s.neighbourhood == vellorin::Neighbourhood::Moore ? std::max(dx, dy) : dx + dy;
}

// Must admit the same cells that DrawDestination can draw. The red quadrant is tested first
// because there the draw ignores the move distance.
bool GeneralModel::InReach(int sourceX, int sourceY, int destX, int destY) const {
  if (s.redQuadrant && world[std::size_t(sourceX)][std::size_t(sourceY)] == 1)
    return destX < s.width / 2 && destY < s.height / 2;
  if (s.moveDistance == 0) return true;
  if (s.edges == vellorin::Edges::Bounded)
    return std::abs(destX - sourceX) <= s.moveDistance && std::abs(destY - sourceY) <= s.moveDistance;
  for (int i = -s.moveDistance; i <= s.moveDistance; ++i)
    for (int j = -s.moveDistance; j <= s.moveDistance; ++j)
      if (WrapX(sourceX + i) == destX && WrapY(sourceY + j) == destY) return true;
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
  // With frame judging only unhappy agents are listed, so being unhappy is required here even
  // under the Destination rule.
  if (s.judge == vellorin::Judging::Frame) return !Content(sourceX, sourceY) && Accepts(sourceX, sourceY, destX, destY);
  switch (s.moveRule) {
    case vellorin::MoveRule::Destination:
      return Accepts(sourceX, sourceY, destX, destY);
    case vellorin::MoveRule::Unhappy:
      return !Content(sourceX, sourceY) && Accepts(sourceX, sourceY, destX, destY);
    case vellorin::MoveRule::UnhappyAny:
      return !Content(sourceX, sourceY);
  }
  return false;
}

// Returns at the first possible move found. Jump pairs each source with every destination; the
// other relocations leave the search to CanRelocate.
bool GeneralModel::Settled() const {
  for (int sourceX = 0; sourceX < s.width; ++sourceX)
    for (int sourceY = 0; sourceY < s.height; ++sourceY) {
      if (s.relocation != vellorin::Relocation::Jump) {
        if (CanRelocate(sourceX, sourceY)) return false;
        continue;
      }
      if (s.judge == vellorin::Judging::Frame && world[std::size_t(sourceX)][std::size_t(sourceY)] != 0 &&
          Content(sourceX, sourceY))
        continue;  // only the unhappy are listed, noise or not
      for (int destX = 0; destX < s.width; ++destX)
        for (int destY = 0; destY < s.height; ++destY)
          if (InReach(sourceX, sourceY, destX, destY) && CouldMove(sourceX, sourceY, destX, destY)) return false;
    }
  return true;
}

bool GeneralModel::CanRelocate(int x, int y) const {
  const int group = world[std::size_t(x)][std::size_t(y)];
  if (group == 0) return false;
  const bool content = Content(x, y);
  // Noise can move a content agent only if it gets a trial. Frame judging never lists content
  // agents, so there noise does not count.
  const bool tried = s.judge == vellorin::Judging::Frame ? !content : s.noise > 0 || Tried(x, y, false);
  if (!tried) return false;
  const bool noisy = s.noise > 0;
  auto empty = [&](int cx, int cy) { return world[std::size_t(cx)][std::size_t(cy)] == 0; };
  switch (s.relocation) {
    case vellorin::Relocation::Walk: {
      // Every position a walk can stand on after k steps, k = 1..K, while all were occupied.
      std::vector<std::pair<int, int>> at{{x, y}};
      // The set at holds the occupied cells reachable after k - 1 steps. An empty cell ends a
      // walk, so it is tested but never stepped from, and duplicates are dropped to keep the set
      // no larger than the grid.
      for (int k = 1; k <= s.attempts; ++k) {
        std::vector<std::pair<int, int>> next;
        for (const auto& [px, py] : at)
          for (int i = -s.moveDistance; i <= s.moveDistance; ++i)
            for (int j = -s.moveDistance; j <= s.moveDistance; ++j) {
              int cx = px + i, cy = py + j;
              if (s.edges == vellorin::Edges::Bounded) {
                cx = std::min(s.width - 1, std::max(0, cx));
                cy = std::min(s.height - 1, std::max(0, cy));
              } else {
                cx = WrapX(cx);
                cy = WrapY(cy);
              }
              if (empty(cx, cy)) {
                if (noisy || Accepts(x, y, cx, cy)) return true;
              } else if (std::find(next.begin(), next.end(), std::make_pair(cx, cy)) == next.end()) {
                next.emplace_back(cx, cy);
              }
            }
        at = next;
      }
      return false;
    }
    // Distance order does not matter here: if any acceptable cell is in range, some ring will
    // offer one. Noise adds no cells, since Relocate considers only accepted ones for this
    // relocation.
    case vellorin::Relocation::Nearest:
      for (int cx = 0; cx < s.width; ++cx)
        for (int cy = 0; cy < s.height; ++cy)
          if (empty(cx, cy) && InDomain(cx, cy, group) &&
              (s.moveDistance == 0 || RingDistance(x, y, cx, cy) <= s.moveDistance) && Accepts(x, y, cx, cy))
            return true;
      return false;
    case vellorin::Relocation::Choose:
      for (int cx = 0; cx < s.width; ++cx)
        for (int cy = 0; cy < s.height; ++cy)
          if (empty(cx, cy) && InReach(x, y, cx, cy) && Accepts(x, y, cx, cy)) return true;
      return false;
    case vellorin::Relocation::Best: {
      int like, occupied;
      Count(x, y, group, like, occupied);
      // The like share as a fraction. No occupied neighbours counts as 0, and a share above the
      // limit counts as the limit itself.
      auto value = [&](int l, int o) -> std::pair<long long, long long> {
        if (o == 0) return {0, 1};
        const auto [k, n] = s.MaxLikeFraction();
        if (std::int64_t(l) * n > k * o) return {k, n};
        return {l, o};
      };
      const auto own = value(like, occupied);
      for (int cx = 0; cx < s.width; ++cx)
        for (int cy = 0; cy < s.height; ++cy) {
          if (!empty(cx, cy) || !InReach(x, y, cx, cy)) continue;
          if (noisy) return true;
          CountFor(cx, cy, group, x, y, like, occupied);
          const auto there = value(like, occupied);
          // Compares fractions by cross-multiplying, strictly: 3/4 beats 2/3 because 9 > 8, while
          // an equal share is no reason to move.
          if (there.first * own.second > own.first * there.second) return true;
        }
      return false;
    }
    case vellorin::Relocation::Swap:
      for (int cx = 0; cx < s.width; ++cx)
        for (int cy = 0; cy < s.height; ++cy) {
          if (!InReach(x, y, cx, cy)) continue;
          const int partner = world[std::size_t(cx)][std::size_t(cy)];
          // An empty cell is no partner, so only a noisy move can use it.
          if (partner == 0) {
            if (noisy) return true;
            continue;
          }
          if (content || partner == group) continue;
          // Exchange on a copy and ask both.
          GeneralModel after = *this;
          after.world[std::size_t(cx)][std::size_t(cy)] = group;
          after.world[std::size_t(x)][std::size_t(y)] = partner;
          // Offsets belong to agents, not cells, so they must change places too before either
          // agent is asked.
          std::swap(after.offsets[std::size_t(cx)][std::size_t(cy)], after.offsets[std::size_t(x)][std::size_t(y)]);
          if (after.Content(cx, cy) && after.Content(x, y)) return true;
        }
      return false;
    default:
      return false;
  }
}

// Draws x and y in separate statements because C++ leaves the order of evaluating call arguments
// open, and x has to come first.
void GeneralModel::Trial() {
  const int sourceX = Below(s.width);
  const int sourceY = Below(s.height);
  TrialFrom(sourceX, sourceY);
}

void GeneralModel::DrawDestination(int sourceX, int sourceY, int group, int& destX, int& destY) {
  if (s.moveDistance == 0) {
    destX = Below(s.width);
    destY = Below(s.height);
  } else if (s.edges == vellorin::Edges::Bounded) {
    const int d = s.moveDistance;
    // The window is cut at the board's edge before drawing, so its cells stay equally likely.
    // Width 10, source 1 and distance 3 give 0 to 4, one draw from 5.
    const int lowX = std::max(0, sourceX - d), highX = std::min(s.width - 1, sourceX + d);
    destX = lowX + Below(highX - lowX + 1);
    const int lowY = std::max(0, sourceY - d), highY = std::min(s.height - 1, sourceY + d);
    destY = lowY + Below(highY - lowY + 1);
  } else {
    const int d = s.moveDistance;
    destX = WrapX(sourceX + Below(2 * d + 1) - d);
    destY = WrapY(sourceY + Below(2 * d + 1) - d);
  }
  if (s.redQuadrant && group == 1) {
    // Replaces the pair just drawn, which stays spent: group 1 uses four draws per destination
    // here, the others two.
    destX = Below(s.width / 2);
    destY = Below(s.height / 2);
  }
}

// The destination must be empty, and so differ from the source; with the same cell for both, the
// second line would erase the agent. The offset travels with its agent.
void GeneralModel::Move(int sourceX, int sourceY, int destX, int destY) {
  world[std::size_t(destX)][std::size_t(destY)] = world[std::size_t(sourceX)][std::size_t(sourceY)];
  world[std::size_t(sourceX)][std::size_t(sourceY)] = 0;
  offsets[std::size_t(destX)][std::size_t(destY)] = offsets[std::size_t(sourceX)][std::size_t(sourceY)];
  offsets[std::size_t(sourceX)][std::size_t(sourceY)] = 0;
  ++moves;
}

void GeneralModel::TrialFrom(int sourceX, int sourceY, bool judged) {
  switch (s.relocation) {
    case vellorin::Relocation::Jump: Jump(sourceX, sourceY, judged); break;
    case vellorin::Relocation::Swap: Swap(sourceX, sourceY, judged); break;
    default: Relocate(sourceX, sourceY, judged); break;
  }
}

void GeneralModel::Jump(int sourceX, int sourceY, bool judged) {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  int destX = 0, destY = 0;
  // Drawn before the source is looked at, so even an empty source spends a destination's draws.
  DrawDestination(sourceX, sourceY, group, destX, destY);
  auto occupied = [&] { return world[std::size_t(destX)][std::size_t(destY)] != 0; };
  // Only an agent that is tried gets further attempts, and they stop at the first empty cell.
  if (group != 0 && Tried(sourceX, sourceY, judged))
    for (int attempt = 2; attempt <= s.attempts && occupied(); ++attempt) DrawDestination(sourceX, sourceY, group, destX, destY);
  bool move = group != 0 && !occupied() && Tried(sourceX, sourceY, judged) &&
              (s.moveRule == vellorin::MoveRule::UnhappyAny || Accepts(sourceX, sourceY, destX, destY));
  // With noise on, every agent spends this draw, even when the move is already decided or the
  // destination is occupied, because the occupancy test comes last.
  if (group != 0 && s.noise > 0 && Below(1'000'000) < s.noise && !occupied()) move = true;
  if (move) Move(sourceX, sourceY, destX, destY);
}

// Unlike Jump, an empty source draws nothing, and neither does an untried agent when noise is off.
// Each branch sets found and the destination; accepted says whether the agent's rule wants it.
void GeneralModel::Relocate(int sourceX, int sourceY, bool judged) {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  if (group == 0) return;
  const bool tried = Tried(sourceX, sourceY, judged);
  if (!tried && s.noise == 0) return;
  auto empty = [&](int x, int y) { return world[std::size_t(x)][std::size_t(y)] == 0; };
  bool found = false, accepted = false;
  int destX = 0, destY = 0;
  if (s.relocation == vellorin::Relocation::Walk) {
    int x = sourceX, y = sourceY;
    for (int k = 1; k <= s.attempts && !found; ++k) {
      const int d = s.moveDistance;
      // x is drawn and brought back onto the grid before y is drawn. The walk stops at the first
      // empty cell, and if the agent refuses that cell it does not walk on.
      x += Below(2 * d + 1) - d;
      x = s.edges == vellorin::Edges::Bounded ? std::min(s.width - 1, std::max(0, x)) : WrapX(x);
      y += Below(2 * d + 1) - d;
      y = s.edges == vellorin::Edges::Bounded ? std::min(s.height - 1, std::max(0, y)) : WrapY(y);
      if (empty(x, y)) {
        found = true;
        destX = x;
        destY = y;
      }
    }
    accepted = found && Accepts(sourceX, sourceY, destX, destY);
  } else if (s.relocation == vellorin::Relocation::Nearest) {
    // Ring by ring: the cells at ring distance r, by offset, each once, at its nearest ring.
    int farthest = s.moveDistance;
    // A move distance of 0 means no limit, so the search runs out to the farthest cell from the
    // source.
    if (farthest == 0)
      for (int x = 0; x < s.width; ++x)
        for (int y = 0; y < s.height; ++y) farthest = std::max(farthest, RingDistance(sourceX, sourceY, x, y));
    for (int r = 1; r <= farthest && !found; ++r) {
      std::vector<std::pair<int, int>> ring;
      for (int dx = -r; dx <= r; ++dx)
        for (int dy = -r; dy <= r; ++dy) {
          const int metric = s.neighbourhood == vellorin::Neighbourhood::Moore ? std::max(std::abs(dx), std::abs(dy))
                                                                               : std::abs(dx) + std::abs(dy);
          if (metric != r) continue;
          int x = sourceX + dx, y = sourceY + dy;
          if (s.edges == vellorin::Edges::Bounded) {
            if (!Inside(x, y)) continue;
          } else {
            x = WrapX(x);
            y = WrapY(y);
          }
          // On a torus an offset can reach a cell that is nearer the other way: on a side of 5, +3
          // is the same as -2 and belongs to ring 2. The search below drops cells met twice in one
          // ring, such as +2 and -2 on a side of 4.
          if (RingDistance(sourceX, sourceY, x, y) != r) continue;
          if (std::find(ring.begin(), ring.end(), std::make_pair(x, y)) != ring.end()) continue;
          ring.emplace_back(x, y);
        }
      std::vector<std::pair<int, int>> acceptable;
      for (const auto& [x, y] : ring)
        if (empty(x, y) && InDomain(x, y, group) && Accepts(sourceX, sourceY, x, y)) acceptable.emplace_back(x, y);
      if (acceptable.empty()) continue;
      // A single candidate spends no draw. With more, the index follows the order in which the
      // offsets were scanned, so that order is part of the result.
      const int j = acceptable.size() == 1 ? 0 : Below(int(acceptable.size()));
      found = accepted = true;
      destX = acceptable[std::size_t(j)].first;
      destY = acceptable[std::size_t(j)].second;
    }
  } else if (s.relocation == vellorin::Relocation::Choose) {
    std::vector<std::pair<int, int>> acceptable;
    // Candidates are gathered x by x, then y, and the draw below indexes this order.
    for (int x = 0; x < s.width; ++x)
      for (int y = 0; y < s.height; ++y)
        if (empty(x, y) && InReach(sourceX, sourceY, x, y) && Accepts(sourceX, sourceY, x, y)) acceptable.emplace_back(x, y);
    if (!acceptable.empty()) {
      const int j = acceptable.size() == 1 ? 0 : Below(int(acceptable.size()));
      found = accepted = true;
      destX = acceptable[std::size_t(j)].first;
      destY = acceptable[std::size_t(j)].second;
    }
  } else if (s.relocation == vellorin::Relocation::Best) {
    int like, occupied;
    auto value = [&](int l, int o) -> std::pair<long long, long long> {
      if (o == 0) return {0, 1};
      const auto [k, n] = s.MaxLikeFraction();
      if (std::int64_t(l) * n > k * o) return {k, n};
      return {l, o};
    };
    auto greater = [](std::pair<long long, long long> a, std::pair<long long, long long> b) {
      return a.first * b.second > b.first * a.second;
    };
    Count(sourceX, sourceY, group, like, occupied);
    const auto own = value(like, occupied);
    std::pair<long long, long long> best{0, 1};
    // Uses up every attempt, with no early stop; occupied cells are skipped but their draws are
    // spent.
    for (int k = 1; k <= s.attempts; ++k) {
      int x, y;
      DrawDestination(sourceX, sourceY, group, x, y);
      if (!empty(x, y)) continue;
      CountFor(x, y, group, sourceX, sourceY, like, occupied);
      const auto there = value(like, occupied);
      // Strictly greater, so of equally good cells the first one drawn is kept.
      if (!found || greater(there, best)) {
        found = true;
        best = there;
        destX = x;
        destY = y;
      }
    }
    accepted = found && greater(best, own);
  }
  // Drawn after the search, whether or not it found a cell. A noisy move overrides both tried and
  // accepted but still needs a found cell.
  const bool noisy = s.noise > 0 && Below(1'000'000) < s.noise;
  if (found && (noisy || (tried && accepted))) Move(sourceX, sourceY, destX, destY);
}

void GeneralModel::Swap(int sourceX, int sourceY, bool judged) {
  const int group = world[std::size_t(sourceX)][std::size_t(sourceY)];
  if (group == 0) return;
  // The move rule is not consulted: unless already judged unhappy, an agent must be unhappy now to
  // swap.
  const bool tried = judged || !Content(sourceX, sourceY);
  if (!tried && s.noise == 0) return;
  int x, y;
  DrawDestination(sourceX, sourceY, group, x, y);
  const int partner = world[std::size_t(x)][std::size_t(y)];
  // The noise draw comes before the partner test, so it is spent for occupied cells too. There it
  // has no effect and the ordinary exchange is still considered.
  if (s.noise > 0 && Below(1'000'000) < s.noise && partner == 0) {
    Move(sourceX, sourceY, x, y);
    return;
  }
  if (!tried || partner == 0 || partner == group) return;
  // Both agents are judged on a copy with the exchange already made, as each may be the other's
  // neighbour. Returning early leaves this model untouched, and a completed exchange counts as one
  // move.
  GeneralModel after = *this;
  after.world[std::size_t(x)][std::size_t(y)] = group;
  after.world[std::size_t(sourceX)][std::size_t(sourceY)] = partner;
  std::swap(after.offsets[std::size_t(x)][std::size_t(y)], after.offsets[std::size_t(sourceX)][std::size_t(sourceY)]);
  if (!after.Content(x, y) || !after.Content(sourceX, sourceY)) return;
  world = after.world;
  offsets = after.offsets;
  ++moves;
}

void GeneralModel::Frame() {
  if (s.schedule == vellorin::Schedule::Trials) {
    for (std::int64_t i = 0; i < s.TrialsInFrame(); ++i) Trial();
    return;
  }
  const bool judging = s.judge == vellorin::Judging::Frame;
  std::vector<std::pair<int, int>> agents;
  for (int x = 0; x < s.width; ++x)
    for (int y = 0; y < s.height; ++y)
      if (world[std::size_t(x)][std::size_t(y)] != 0 && !(judging && Content(x, y))) agents.emplace_back(x, y);
  // A Fisher-Yates shuffle from the end: n agents spend n - 1 draws, and none when the list holds
  // fewer than two.
  for (int i = int(agents.size()) - 1; i >= 1; --i) {
    const int j = Below(i + 1);
    std::swap(agents[std::size_t(i)], agents[std::size_t(j)]);
  }
  for (const auto& [x, y] : agents) TrialFrom(x, y, judging);
}

}  // namespace reference
