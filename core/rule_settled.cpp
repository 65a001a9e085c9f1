// SPDX-License-Identifier: Apache-2.0
// Settled under the literature's rules: could any trial still move anyone? An agent can
// move when the rule would try it and its relocation could take it somewhere: a jump or a
// choice to an empty cell it accepts within reach, a walk to one that some walk ends on,
// nearest to one within the ring distance, best to a cell likelier than its own, swap to
// an exchange both would keep. The world as it stands decides, cell by cell, with the
// mover's own cell empty where it does not count itself.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

#include "core/general_model.h"

namespace vellorin {

namespace {

struct CellCensus {
  std::uint8_t occupied = 0;
  std::array<std::uint8_t, MaxGroups + 1> like{};
};

}  // namespace

bool GeneralModel::RuleSettled() const {
  const ModelSettings& s = settings_;
  const int w = s.width, h = s.height, d = s.moveDistance, groups = s.groups;
  const int neighbours = int(offsets_.size());
  const Relocation relocation = s.relocation;
  auto at = [h](int x, int y) { return std::size_t(x) * std::size_t(h) + std::size_t(y); };

  // Every cell's census on the world as it stands.
  std::vector<CellCensus> census(std::size_t(w) * std::size_t(h));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const std::array<int, MaxGroups + 1> counts = NeighbourCounts(x, y);
      CellCensus& c = census[at(x, y)];
      c.occupied = std::uint8_t(neighbours - counts[0]);
      for (int g = 1; g <= groups; ++g) c.like[std::size_t(g)] = std::uint8_t(counts[std::size_t(g)]);
    }
  auto place = [&](int& x, int& y) {  // onto the world, or false when off the board
    if (bounded_) return x >= 0 && x < w && y >= 0 && y < h;
    x = (x % w + w) % w;
    y = (y % h + h) % h;
    return true;
  };

  const bool countsMover = s.countMover;
  // A cell's census for a group-g mover from (sx, sy).
  auto censusFor = [&](int x, int y, int group, int sx, int sy, int& like, int& occupied) {
    const CellCensus& c = census[at(x, y)];
    like = c.like[std::size_t(group)];
    occupied = c.occupied;
    if (!countsMover && IsNeighbour(sx, sy, x, y)) {
      --like;
      --occupied;
    }
  };
  auto content = [&](int x, int y) {
    const int group = Cell(x, y);
    const CellCensus& c = census[at(x, y)];
    return InFreeZoneOf(s, x, y) || Satisfied(group, OffsetAt(x, y), x, y, c.like[std::size_t(group)], c.occupied);
  };
  auto accepts = [&](int x, int y, int group, std::int64_t offset, int sx, int sy) {
    if (s.moveRule == MoveRule::UnhappyAny || InFreeZoneOf(s, x, y)) return true;
    int like, occupied;
    censusFor(x, y, group, sx, sy, like, occupied);
    return Satisfied(group, offset, x, y, like, occupied);
  };
  // best's value of a census, compared as fractions in whole numbers.
  const std::int64_t upper = s.maxLikeShare;
  const std::pair<std::int64_t, std::int64_t> cap = s.MaxLikeFraction();
  auto above = [upper, cap](int like, int occupied, int ownLike, int ownOccupied) {
    auto value = [upper, cap](int l, int o) -> std::pair<std::int64_t, std::int64_t> {
      if (o == 0) return {0, 1};
      if (std::int64_t(l) * Million > upper * o) return cap;
      return {l, o};
    };
    const auto [a, b] = value(like, occupied);
    const auto [c, e] = value(ownLike, ownOccupied);
    return a * e > c * b;
  };

  // Noise may take anyone anywhere empty within reach (a jump, walk, best or swap); under
  // unhappy-any any empty cell takes a mover.
  const bool noiseTakesAny =
      s.noise > 0 && (relocation == Relocation::Jump || relocation == Relocation::Walk ||
                      relocation == Relocation::Best || relocation == Relocation::Swap);
  const bool ruleTakesAny = s.moveRule == MoveRule::UnhappyAny && relocation != Relocation::Best;
  const bool takesAny = noiseTakesAny || ruleTakesAny;
  auto tried = [&](int x, int y) {
    if (s.judge == Judging::Frame) return !content(x, y);
    return s.noise > 0 || s.moveRule == MoveRule::Destination || !content(x, y);
  };

  std::int64_t emptyCells = 0;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) emptyCells += Cell(x, y) == 0;

  // Reaching every cell (no move distance): what the groups' domains offer, counted once.
  // kinds[g][occupied][like]: empty cells outside the free zone with that census.
  const int kinds = neighbours + 1;
  std::array<std::vector<std::int64_t>, MaxGroups + 1> kindCount;
  std::array<std::int64_t, MaxGroups + 1> emptyIn{}, zoneEmptyIn{};
  const bool wholeReach = d == 0 && relocation != Relocation::Walk && relocation != Relocation::Swap;
  if (wholeReach)
    for (int g = 1; g <= groups; ++g) {
      kindCount[std::size_t(g)].assign(std::size_t(kinds * kinds), 0);
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
          if (Cell(x, y) != 0 || !InDomain(x, y, g)) continue;
          ++emptyIn[std::size_t(g)];
          if (InFreeZoneOf(s, x, y)) {
            ++zoneEmptyIn[std::size_t(g)];
            continue;
          }
          const CellCensus& c = census[at(x, y)];
          ++kindCount[std::size_t(g)][std::size_t(c.occupied * kinds + c.like[std::size_t(g)])];
        }
    }
  // How many empty cells of g's domain pass a test of the census alone, on the world as it
  // stands (the mover counted where it is a neighbour).
  auto countKinds = [&](int g, auto passes) {
    std::int64_t count = 0;
    for (int o = 0; o < kinds; ++o)
      for (int l = 0; l <= o; ++l)
        if (const std::int64_t n = kindCount[std::size_t(g)][std::size_t(o * kinds + l)]; n > 0 && passes(l, o)) count += n;
    return count;
  };
  std::map<std::pair<int, std::int64_t>, std::int64_t> acceptingCount;  // by group and demand offset
  auto accepting = [&](int g, std::int64_t offset) {
    const auto key = std::make_pair(g, thresholdMap_ ? 0 : offset);
    if (const auto found = acceptingCount.find(key); found != acceptingCount.end()) return found->second;
    std::int64_t count = zoneEmptyIn[std::size_t(g)];
    if (thresholdMap_) {  // a cell's demand is the map's: look at the cells
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
          if (Cell(x, y) == 0 && InDomain(x, y, g) && !InFreeZoneOf(s, x, y)) {
            const CellCensus& c = census[at(x, y)];
            count += Satisfied(g, 0, x, y, c.like[std::size_t(g)], c.occupied);
          }
    } else {
      count += countKinds(g, [&](int l, int o) { return Satisfied(g, offset, 0, 0, l, o); });
    }
    return acceptingCount[key] = count;
  };
  std::map<std::tuple<int, int, int>, std::int64_t> betterCount;  // by group and own census
  auto better = [&](int g, int ownLike, int ownOccupied) {
    const auto key = std::make_tuple(g, ownLike, ownOccupied);
    if (const auto found = betterCount.find(key); found != betterCount.end()) return found->second;
    return betterCount[key] = countKinds(g, [&](int l, int o) { return above(l, o, ownLike, ownOccupied); });
  };

  // Can the agent at (x, y) go to an empty cell of its domain that passes `passes`?
  // `counted` is how many cells of the whole domain pass on the world as it stands; the
  // mover's neighbours are looked at again when it does not count itself there.
  auto anywhere = [&](int x, int y, int g, std::int64_t counted, auto passesAsIs, auto passes) {
    if (countsMover) return counted > 0;
    ForEachNeighbour(x, y, [&](int nx, int ny) {
      if (Cell(nx, ny) == 0 && InDomain(nx, ny, g)) counted += int(passes(nx, ny)) - int(passesAsIs(nx, ny));
    });
    return counted > 0;
  };

  // Within the move distance (a square, or nearest's diamond under von Neumann).
  auto withinDistance = [&](int x, int y, bool diamond, auto passes) {
    for (int i = -d; i <= d; ++i)
      for (int j = -d; j <= d; ++j) {
        if (diamond && std::abs(i) + std::abs(j) > d) continue;
        int cx = x + i, cy = y + j;
        if (!place(cx, cy)) continue;
        if (Cell(cx, cy) == 0 && passes(cx, cy)) return true;
      }
    return false;
  };

  // The cells a walk of at most K steps ends on: empty ones met with every earlier
  // position occupied.
  std::vector<std::uint32_t> walked;
  std::uint32_t walk = 0;
  std::vector<std::pair<int, int>> frontier, next;
  auto walkReaches = [&](int x, int y, auto passes) {
    if (walked.empty()) walked.assign(std::size_t(w) * std::size_t(h), 0);
    ++walk;
    walked[at(x, y)] = walk;
    frontier.assign(1, {x, y});
    for (int k = 1; k <= s.attempts && !frontier.empty(); ++k) {
      next.clear();
      for (const auto& [px, py] : frontier)
        for (int i = -d; i <= d; ++i)
          for (int j = -d; j <= d; ++j) {
            int cx = px + i, cy = py + j;
            if (bounded_) {
              cx = std::clamp(cx, 0, w - 1);
              cy = std::clamp(cy, 0, h - 1);
            } else {
              place(cx, cy);
            }
            std::uint32_t& seen = walked[at(cx, cy)];
            if (seen == walk) continue;
            seen = walk;
            if (Cell(cx, cy) != 0) next.emplace_back(cx, cy);
            else if (passes(cx, cy)) return true;
          }
      std::swap(frontier, next);
    }
    return false;
  };

  // Swap: would an exchange of the agents at (x, y) and (px, py) stay?
  auto exchangeStays = [&](int x, int y, int px, int py) {
    const int g = Cell(x, y), partner = Cell(px, py);
    const int adjacent = IsNeighbour(x, y, px, py);
    const CellCensus& there = census[at(px, py)];
    const CellCensus& here = census[at(x, y)];
    return Satisfied(g, OffsetAt(x, y), px, py, there.like[std::size_t(g)] - adjacent, there.occupied) &&
           Satisfied(partner, OffsetAt(px, py), x, y, here.like[std::size_t(partner)] - adjacent, here.occupied);
  };
  // Without a move distance or a spread, an exchange with a partner that is no neighbour
  // depends on each cell alone: the partners of group p content to a g-agent, counted.
  std::array<std::array<std::int64_t, MaxGroups + 1>, MaxGroups + 1> welcoming{};
  const bool swapCounted = relocation == Relocation::Swap && d == 0 && demandOffsets_.empty();
  if (swapCounted)
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        if (const int p = Cell(x, y); p != 0)
          for (int g = 1; g <= groups; ++g) {
            const CellCensus& c = census[at(x, y)];
            welcoming[std::size_t(g)][std::size_t(p)] += g != p && Satisfied(g, 0, x, y, c.like[std::size_t(g)], c.occupied);
          }
  auto canExchange = [&](int x, int y) {
    const int g = Cell(x, y);
    if (!swapCounted) {
      for (int i = d == 0 ? 0 : -d; i <= (d == 0 ? w - 1 : d); ++i)
        for (int j = d == 0 ? 0 : -d; j <= (d == 0 ? h - 1 : d); ++j) {
          int px = d == 0 ? i : x + i, py = d == 0 ? j : y + j;
          if (!place(px, py)) continue;
          const int p = Cell(px, py);
          if (p != 0 && p != g && exchangeStays(x, y, px, py)) return true;
        }
      return false;
    }
    bool can = false;
    const CellCensus& here = census[at(x, y)];
    for (int p = 1; p <= groups && !can; ++p) {
      if (p == g) continue;
      // Partners among the neighbours are looked at one by one; the others are counted.
      std::int64_t apart = welcoming[std::size_t(g)][std::size_t(p)];
      ForEachNeighbour(x, y, [&](int nx, int ny) {
        if (Cell(nx, ny) != p) return;
        const CellCensus& c = census[at(nx, ny)];
        apart -= Satisfied(g, 0, nx, ny, c.like[std::size_t(g)], c.occupied);
        can = can || exchangeStays(x, y, nx, ny);
      });
      can = can || (apart > 0 && Satisfied(p, 0, x, y, here.like[std::size_t(p)], here.occupied));
    }
    return can;
  };

  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int g = Cell(x, y);
      if (g == 0 || !tried(x, y)) continue;
      const std::int64_t offset = OffsetAt(x, y);
      auto acceptsHere = [&](int cx, int cy) { return takesAny || accepts(cx, cy, g, offset, x, y); };
      if (relocation == Relocation::Swap) {
        if (s.noise > 0 && (d == 0 ? emptyCells > 0 : withinDistance(x, y, false, [](int, int) { return true; })))
          return false;
        if (!content(x, y) && canExchange(x, y)) return false;
        continue;
      }
      if (relocation == Relocation::Walk) {
        if (walkReaches(x, y, acceptsHere)) return false;
        continue;
      }
      if (relocation == Relocation::Best) {
        const CellCensus& own = census[at(x, y)];
        const int ownLike = own.like[std::size_t(g)], ownOccupied = own.occupied;
        auto betterHere = [&](int cx, int cy) {
          if (noiseTakesAny) return true;
          int like, occupied;
          censusFor(cx, cy, g, x, y, like, occupied);
          return above(like, occupied, ownLike, ownOccupied);
        };
        if (d > 0) {
          if (withinDistance(x, y, false, betterHere)) return false;
          continue;
        }
        if (noiseTakesAny ? emptyIn[std::size_t(g)] > 0
                          : anywhere(x, y, g, better(g, ownLike, ownOccupied),
                                     [&](int cx, int cy) {
                                       const CellCensus& c = census[at(cx, cy)];
                                       return above(c.like[std::size_t(g)], c.occupied, ownLike, ownOccupied);
                                     },
                                     betterHere))
          return false;
        continue;
      }
      // Jump, choose and nearest: an accepted empty cell within reach.
      const bool anyEmpty = relocation == Relocation::Jump ? takesAny : ruleTakesAny;
      auto passes = [&](int cx, int cy) { return anyEmpty || accepts(cx, cy, g, offset, x, y); };
      if (d > 0) {
        const bool diamond = relocation == Relocation::Nearest && s.neighbourhood == Neighbourhood::VonNeumann;
        if (withinDistance(x, y, diamond, passes)) return false;
        continue;
      }
      if (anyEmpty) {
        if (emptyIn[std::size_t(g)] > 0) return false;
        continue;
      }
      auto passesAsIs = [&](int cx, int cy) {
        const CellCensus& c = census[at(cx, cy)];
        return InFreeZoneOf(s, cx, cy) || Satisfied(g, offset, cx, cy, c.like[std::size_t(g)], c.occupied);
      };
      if (anywhere(x, y, g, accepting(g, offset), passesAsIs, passes)) return false;
    }
  return true;
}

}  // namespace vellorin
