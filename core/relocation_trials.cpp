// SPDX-License-Identifier: Apache-2.0
// Where a mover goes besides a drawn destination: the first empty cell of a random walk,
// the nearest empty cell it accepts, the best of several drawn, one chosen among every
// empty cell it accepts, or an exchange with an agent of another group. Draws follow one
// another from the random source in the order the rule names them.
#include <algorithm>
#include <cstdlib>

#include "core/general_model.h"

namespace vellorin {

namespace {

// choose counts the accepting cells, rather than looking at every one, up to this many cells.
constexpr std::size_t MostCellsCounted = std::size_t(1) << 24;

// A cell's value to a mover by `best`: its like share, at most the upper share, as a
// fraction (0 with no occupied neighbour).
struct Value {
  std::int64_t numerator = 0, denominator = 1;

  // The cap is the upper share exactly: k/n when so given.
  static Value Of(int like, int occupied, const ModelSettings& settings) {
    if (occupied == 0) return {};
    if (std::int64_t(like) * Million > settings.maxLikeShare * occupied) {
      const auto [k, n] = settings.MaxLikeFraction();
      return {k, n};
    }
    return {like, occupied};
  }
  bool Above(const Value& other) const { return numerator * other.denominator > other.numerator * denominator; }
};

}  // namespace

bool GeneralModel::RelocationTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below,
                                   const ScaledView* view) {
  const ModelSettings& s = settings_;
  if (s.relocation == Relocation::Swap) return SwapTrial(sourceX, sourceY, judged, below, view);
  const int group = Cell(sourceX, sourceY);
  if (group == 0) return false;
  // With noise every agent looks where it would go; without, only those the rule tries.
  const bool tries = Tries(sourceX, sourceY, judged);
  if (!tries && s.noise == 0) return false;
  const std::int64_t offset = OffsetAt(sourceX, sourceY);
  int destX = 0, destY = 0;
  bool found = false, better = false;
  switch (s.relocation) {
    case Relocation::Walk: found = WalkEnd(sourceX, sourceY, below, destX, destY); break;
    case Relocation::Nearest: found = NearestPick(sourceX, sourceY, group, offset, destX, destY); break;
    case Relocation::Choose: found = ChoosePick(sourceX, sourceY, group, offset, destX, destY); break;
    case Relocation::Best: found = BestPick(sourceX, sourceY, group, below, destX, destY, better); break;
    default: break;
  }
  const bool noisy = s.noise > 0 && Random.Below(std::int32_t(Million)) < s.noise;
  if (!found || (!noisy && !tries)) return false;
  if (!noisy) {
    // Nearest and choose pick only cells the mover accepts; a walk's end is tested as a
    // jump's destination; best moves only to a better cell.
    if (s.relocation == Relocation::Walk && !Accepts(destX, destY, group, offset, sourceX, sourceY)) return false;
    if (s.relocation == Relocation::Best && !better) return false;
  }
  MoveAgent(sourceX, sourceY, destX, destY, view);
  return true;
}

bool GeneralModel::WalkEnd(int sourceX, int sourceY, const VariantDraws& below, int& destX, int& destY) {
  const int w = settings_.width, h = settings_.height, d = settings_.moveDistance;
  auto step = [&](int at, int side) {
    at += int(below.span.Of(std::uint32_t(Random.NextRaw()))) - d;
    if (bounded_) return std::min(side - 1, std::max(0, at));
    return at < 0 ? at + side : at >= side ? at - side : at;
  };
  int x = sourceX, y = sourceY;
  for (int k = 0; k < settings_.attempts; ++k) {
    x = step(x, w);
    y = step(y, h);
    if (Cell(x, y) == 0) {
      destX = x;
      destY = y;
      return true;
    }
  }
  return false;
}

bool GeneralModel::NearestPick(int sourceX, int sourceY, int group, std::int64_t offset, int& destX, int& destY) {
  const int w = settings_.width, h = settings_.height;
  const bool moore = settings_.neighbourhood == Neighbourhood::Moore;
  // The farthest ring: the move distance, else the ring that reaches the last cell.
  int farthest = settings_.moveDistance;
  if (farthest == 0) {
    const int farX = bounded_ ? std::max(sourceX, w - 1 - sourceX) : w / 2;
    const int farY = bounded_ ? std::max(sourceY, h - 1 - sourceY) : h / 2;
    farthest = moore ? std::max(farX, farY) : farX + farY;
  }
  auto ringOf = [moore](int dx, int dy) { return moore ? std::max(std::abs(dx), std::abs(dy)) : std::abs(dx) + std::abs(dy); };
  for (int r = 1; r <= farthest; ++r) {
    // On a small torus a ring's offsets can meet a cell twice, or a cell of a nearer ring:
    // a cell belongs to its nearest ring, at the first offset that meets it.
    const bool repeats = !bounded_ && (2 * r + 1 > w || 2 * r + 1 > h);
    if (repeats) {
      if (visited_.size() != std::size_t(w) * std::size_t(h)) visited_.assign(std::size_t(w) * std::size_t(h), 0);
      if (++search_ == 0) {
        std::fill(visited_.begin(), visited_.end(), 0u);
        search_ = 1;
      }
    }
    ringCells_.clear();
    auto consider = [&](int dx, int dy) {
      int x = sourceX + dx, y = sourceY + dy;
      if (bounded_) {
        if (x < 0 || x >= w || y < 0 || y >= h) return;
      } else {
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        if (repeats) {
          if (ringOf(AxisStep(sourceX, x, w, false), AxisStep(sourceY, y, h, false)) != r) return;
          std::uint32_t& seen = visited_[std::size_t(x) * std::size_t(h) + std::size_t(y)];
          if (seen == search_) return;
          seen = search_;
        }
      }
      if (Cell(x, y) == 0 && InDomain(x, y, group) && Accepts(x, y, group, offset, sourceX, sourceY))
        ringCells_.push_back(std::uint32_t(x) << 16 | std::uint32_t(y));
    };
    for (int dx = -r; dx <= r; ++dx) {
      if (moore) {
        if (std::abs(dx) == r) {
          for (int dy = -r; dy <= r; ++dy) consider(dx, dy);
        } else {
          consider(dx, -r);
          consider(dx, r);
        }
      } else {
        const int dy = r - std::abs(dx);
        consider(dx, -dy);
        if (dy != 0) consider(dx, dy);
      }
    }
    if (ringCells_.empty()) continue;
    const std::size_t m = ringCells_.size();
    const std::uint32_t pick = ringCells_[m == 1 ? 0 : std::size_t(Random.Below(std::int32_t(m)))];
    destX = int(pick >> 16);
    destY = int(pick & 0xFFFFu);
    return true;
  }
  return false;
}

void GeneralModel::MakeAccepting() {
  const int w = settings_.width, h = settings_.height;
  for (int g = 1; g <= settings_.groups; ++g) {
    const bool quarter = settings_.redQuadrant && g == 1;
    accepting_[std::size_t(g)].Reset(std::size_t(quarter ? w / 2 : w) * std::size_t(quarter ? h / 2 : h));
  }
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (Cell(x, y) == 0) KeepAccepting(x, y);
  acceptingKept_ = true;
}

void GeneralModel::KeepAccepting(int x, int y) {
  const int neighbours = int(offsets_.size());
  auto keep = [&](int cx, int cy) {
    const bool empty = Cell(cx, cy) == 0;
    const std::array<int, MaxGroups + 1> counts = empty ? NeighbourCounts(cx, cy) : std::array<int, MaxGroups + 1>{};
    const bool anyone = settings_.moveRule == MoveRule::UnhappyAny || InFreeZoneOf(settings_, cx, cy);
    for (int g = 1; g <= settings_.groups; ++g)
      if (InDomain(cx, cy, g))
        accepting_[std::size_t(g)].Set(
            DomainIndex(cx, cy, g),
            empty && (anyone || Satisfied(g, 0, cx, cy, counts[std::size_t(g)], neighbours - counts[0])));
  };
  keep(x, y);
  ForEachNeighbour(x, y, keep);
}

bool GeneralModel::ChooseCounted(int sourceX, int sourceY, int group, int& destX, int& destY) {
  if (!acceptingKept_) MakeAccepting();
  const CountTree& cells = accepting_[std::size_t(group)];
  // Where the mover does not count itself, its neighbours may accept it less: those that
  // differ from the count, in order.
  std::vector<std::pair<std::size_t, bool>>& differing = differing_;
  differing.clear();
  std::int64_t m = cells.Total();
  if (!settings_.countMover) {
    ForEachNeighbour(sourceX, sourceY, [&](int x, int y) {
      if (Cell(x, y) != 0 || !InDomain(x, y, group)) return;
      const std::size_t at = DomainIndex(x, y, group);
      const bool accepts = Accepts(x, y, group, 0, sourceX, sourceY);
      if (accepts == cells.Has(at)) return;
      differing.emplace_back(at, accepts);
      m += accepts ? 1 : -1;
    });
    std::sort(differing.begin(), differing.end());
  }
  if (m == 0) return false;
  std::int64_t j = m == 1 ? 0 : Random.Below(std::int32_t(m));
  // The j-th accepting cell: counted ones up to each differing cell, then that cell itself.
  std::size_t from = 0, at = 0;
  bool found = false;
  for (const auto& [cell, accepts] : differing) {
    const std::int64_t counted = cells.Before(cell) - cells.Before(from);
    if (j < counted) break;
    j -= counted;
    from = cell + 1;
    if (accepts && j-- == 0) {
      at = cell;
      found = true;
      break;
    }
  }
  if (!found) at = cells.Select(cells.Before(from) + j);
  const std::size_t high = std::size_t(DomainHeight(group));
  destX = int(at / high);
  destY = int(at % high);
  return true;
}

bool GeneralModel::ChoosePick(int sourceX, int sourceY, int group, std::int64_t offset, int& destX, int& destY) {
  const int w = settings_.width, h = settings_.height, d = settings_.moveDistance;
  if (d == 0 && demandOffsets_.empty() && std::size_t(w) * std::size_t(h) <= MostCellsCounted)
    return ChooseCounted(sourceX, sourceY, group, destX, destY);
  // The cells within a jump's reach along an axis, in order: all, or those within the
  // distance (wrapped, or held to the board).
  auto reach = [&](int from, int side, std::vector<int>& at) {
    at.clear();
    if (d == 0) {
      for (int i = 0; i < side; ++i) at.push_back(i);
    } else {
      for (int i = -d; i <= d; ++i) {
        const int cell = from + i;
        if (bounded_) {
          if (cell >= 0 && cell < side) at.push_back(cell);
        } else {
          at.push_back(cell < 0 ? cell + side : cell >= side ? cell - side : cell);
        }
      }
      std::sort(at.begin(), at.end());
    }
  };
  std::vector<int>& xs = reachX_;
  std::vector<int>& ys = reachY_;
  reach(sourceX, w, xs);
  reach(sourceY, h, ys);
  ringCells_.clear();
  for (const int x : xs)
    for (const int y : ys)
      if (Cell(x, y) == 0 && InDomain(x, y, group) && Accepts(x, y, group, offset, sourceX, sourceY))
        ringCells_.push_back(std::uint32_t(x) << 16 | std::uint32_t(y));
  if (ringCells_.empty()) return false;
  const std::size_t m = ringCells_.size();
  const std::uint32_t pick = ringCells_[m == 1 ? 0 : std::size_t(Random.Below(std::int32_t(m)))];
  destX = int(pick >> 16);
  destY = int(pick & 0xFFFFu);
  return true;
}

bool GeneralModel::BestPick(int sourceX, int sourceY, int group, const VariantDraws& below, int& destX, int& destY,
                            bool& better) {
  int like, occupied;
  Census(Index(sourceX, sourceY), group, like, occupied);
  const Value own = Value::Of(like, occupied, settings_);
  bool found = false;
  Value best;
  for (int k = 0; k < settings_.attempts; ++k) {
    int x, y;
    DrawDestination(sourceX, sourceY, group, below, x, y);
    if (Cell(x, y) != 0) continue;
    CensusFor(x, y, group, sourceX, sourceY, like, occupied);
    const Value value = Value::Of(like, occupied, settings_);
    if (!found || value.Above(best)) {  // the earliest drawn of the best
      found = true;
      best = value;
      destX = x;
      destY = y;
    }
  }
  better = found && best.Above(own);
  return found;
}

bool GeneralModel::SwapTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view) {
  const ModelSettings& s = settings_;
  const int group = Cell(sourceX, sourceY);
  if (group == 0) return false;
  const bool tries = judged || !IsContent(sourceX, sourceY);
  if (!tries && s.noise == 0) return false;
  int partnerX, partnerY;
  DrawDestination(sourceX, sourceY, group, below, partnerX, partnerY);
  const int partner = Cell(partnerX, partnerY);
  // Noise moves an agent only to an empty cell; it never forces an exchange.
  if (s.noise > 0 && Random.Below(std::int32_t(Million)) < s.noise && partner == 0) {
    MoveAgent(sourceX, sourceY, partnerX, partnerY, view);
    return true;
  }
  if (!tries || partner == 0 || partner == group) return false;
  // Each agent to the other's cell, its demand offset with it; a second call undoes it.
  auto exchange = [&](int atSource, int atPartner) {
    SetCell(sourceX, sourceY, atSource);
    SetCell(partnerX, partnerY, atPartner);
    if (!demandOffsets_.empty()) {
      const std::size_t h = std::size_t(s.height);
      std::swap(demandOffsets_[std::size_t(sourceX) * h + std::size_t(sourceY)],
                demandOffsets_[std::size_t(partnerX) * h + std::size_t(partnerY)]);
    }
  };
  exchange(partner, group);
  if (!IsContent(partnerX, partnerY) || !IsContent(sourceX, sourceY)) {  // both must be content, or it is undone
    exchange(group, partner);
    return false;
  }
  if (view) {
    view->PaintCell(partnerX, partnerY, group);
    view->PaintCell(sourceX, sourceY, partner);
  }
  return true;
}

}  // namespace vellorin
