// SPDX-License-Identifier: Apache-2.0
// The rule with the literature's variants: destinations near the source, several attempts
// at an empty one, a frame that sweeps every agent once, an upper like share, each agent's
// own demand, and noisy moves. Draws follow one another from the random source in the
// order the rule names them; the plain rule keeps its faster loop (general_model.cpp).
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/general_model.h"

namespace vellorin {

void GeneralModel::MoveAgent(int sourceX, int sourceY, int destX, int destY, const ScaledView* view) {
  const int group = Cell(sourceX, sourceY);
  PutCell(destX, destY, group);
  PutCell(sourceX, sourceY, 0);
  if (acceptingKept_) {
    KeepAccepting(destX, destY);
    KeepAccepting(sourceX, sourceY);
  }
  if (!demandOffsets_.empty()) {
    const std::size_t h = std::size_t(settings_.height);
    demandOffsets_[std::size_t(destX) * h + std::size_t(destY)] = demandOffsets_[std::size_t(sourceX) * h + std::size_t(sourceY)];
    demandOffsets_[std::size_t(sourceX) * h + std::size_t(sourceY)] = 0;
  }
  if (view) {
    view->PaintCell(destX, destY, group);
    view->PaintCell(sourceX, sourceY, 0);
  }
}

GeneralModel::VariantDraws::VariantDraws(const ModelSettings& s)
    : width(std::uint32_t(s.width)),
      height(std::uint32_t(s.height)),
      span(std::uint32_t(2 * s.moveDistance + 1)),
      halfWidth(std::uint32_t(s.width / 2)),
      halfHeight(std::uint32_t(s.height / 2)) {}

bool GeneralModel::IsNeighbour(int x, int y, int aroundX, int aroundY) const {
  const int dx = AxisStep(aroundX, x, settings_.width, bounded_), dy = AxisStep(aroundY, y, settings_.height, bounded_);
  if (dx == 0 && dy == 0) return false;
  const int r = radius_;
  if (settings_.neighbourhood == Neighbourhood::Moore) return std::abs(dx) <= r && std::abs(dy) <= r;
  return std::abs(dx) + std::abs(dy) <= r;
}

bool GeneralModel::RuleTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view) {
  return settings_.relocation == Relocation::Jump ? VariantTrial(sourceX, sourceY, judged, below, view)
                                                   : RelocationTrial(sourceX, sourceY, judged, below, view);
}

bool GeneralModel::VariantTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below,
                                const ScaledView* view) {
  const ModelSettings& s = settings_;
  const int group = Cell(sourceX, sourceY);
  int destX = 0, destY = 0;
  DrawDestination(sourceX, sourceY, group, below, destX, destY);
  if (group == 0) return false;
  // A mover finds an occupied destination: it may draw again, judged once.
  if (s.attempts > 1 && Cell(destX, destY) != 0 && Tries(sourceX, sourceY, judged))
    for (int attempt = 1; attempt < s.attempts && Cell(destX, destY) != 0; ++attempt)
      DrawDestination(sourceX, sourceY, group, below, destX, destY);
  const bool destEmpty = Cell(destX, destY) == 0;
  if (s.noise > 0 && Random.Below(std::int32_t(Million)) < s.noise && destEmpty) {
    MoveAgent(sourceX, sourceY, destX, destY, view);
    return true;
  }
  if (!destEmpty) return false;
  if (!Tries(sourceX, sourceY, judged)) return false;
  if (!Accepts(destX, destY, group, OffsetAt(sourceX, sourceY), sourceX, sourceY)) return false;
  MoveAgent(sourceX, sourceY, destX, destY, view);
  return true;
}

namespace {

constexpr int SideBits = 16;  // a side is at most 40,000 < 2^16: a cell is (x << 16) | y
static_assert(MaxSide < (1 << SideBits));

}  // namespace

std::uint64_t GeneralModel::VariantFrame(const ScaledView* view) {
  // Every agent's cell, x outer and y inner, shuffled; then each is a trial's source. An
  // agent moves only in its own trial, so each has exactly one. Judging once a frame, only
  // the agents unhappy at the frame's start are listed, and not judged again.
  const int h = settings_.height;
  const bool judged = settings_.judge == Judging::Frame;
  std::vector<std::uint32_t>& sources = sweepList_;  // kept from frame to frame: no fresh pages each time
  sources.clear();
  for (int x = 0; x < settings_.width; ++x) {
    const std::uint8_t* column = Column(x);
    for (int y = 0; y < h; ++y)
      if (column[y] != 0 && !(judged && IsContent(x, y)))
        sources.push_back(std::uint32_t(x) << SideBits | std::uint32_t(y));
  }
  for (std::size_t i = sources.size(); i-- > 1;)
    std::swap(sources[i], sources[std::size_t(Random.Below(std::int32_t(i + 1)))]);
  std::uint64_t moves = 0;
  const VariantDraws below(settings_);
  for (const std::uint32_t source : sources)
    moves += RuleTrial(int(source >> SideBits), int(source & ((1u << SideBits) - 1)), judged, below, view);
  return moves;
}

bool GeneralModel::SettledWithVariants() const {
  const ModelSettings& s = settings_;
  const int w = s.width, h = s.height, d = s.moveDistance;
  const int neighbours = int(offsets_.size());
  const bool anyMay = s.noise > 0 || s.moveRule == MoveRule::Destination;  // every agent is a mover
  const bool takesAny = s.noise > 0 || s.moveRule == MoveRule::UnhappyAny;  // any empty cell takes it
  // Each empty cell's census, for every group: like counts and occupied neighbours (not
  // needed when any empty cell takes any mover).
  const std::size_t cells = takesAny ? 0 : std::size_t(w) * std::size_t(h);
  std::vector<std::uint8_t> occupied(cells, 0);
  std::vector<std::array<std::uint8_t, MaxGroups + 1>> like(cells);
  for (int x = 0; x < w && !takesAny; ++x)
    for (int y = 0; y < h; ++y) {
      if (Cell(x, y) != 0) continue;
      const std::array<int, MaxGroups + 1> counts = NeighbourCounts(x, y);
      const std::size_t i = std::size_t(x) * std::size_t(h) + std::size_t(y);
      occupied[i] = std::uint8_t(neighbours - counts[0]);
      for (int g = 1; g <= s.groups; ++g) like[i][std::size_t(g)] = std::uint8_t(counts[std::size_t(g)]);
    }
  auto accepts = [&](int x, int y, int group, std::int64_t offset) {
    if (Cell(x, y) != 0) return false;
    if (takesAny || InFreeZoneOf(s, x, y)) return true;
    const std::size_t i = std::size_t(x) * std::size_t(h) + std::size_t(y);
    return Satisfied(group, offset, x, y, like[i][std::size_t(group)], occupied[i]);
  };
  // Without a distance, every agent of a group reaches the same cells: what they offer is
  // summed up once per group, as the censuses found there (occupied, like).
  const int kinds = neighbours + 1;
  std::array<std::vector<bool>, MaxGroups + 1> offered;
  std::array<bool, MaxGroups + 1> anyEmpty{}, zoneEmpty{};
  if (d == 0)
    for (int g = 1; g <= s.groups; ++g) {
      offered[std::size_t(g)].assign(std::size_t(kinds * kinds), false);
      const bool quarter = s.redQuadrant && g == 1;
      for (int x = 0; x < (quarter ? w / 2 : w); ++x)
        for (int y = 0; y < (quarter ? h / 2 : h); ++y) {
          if (Cell(x, y) != 0) continue;
          anyEmpty[std::size_t(g)] = true;
          zoneEmpty[std::size_t(g)] = zoneEmpty[std::size_t(g)] || InFreeZoneOf(s, x, y);
          if (takesAny) continue;
          const std::size_t i = std::size_t(x) * std::size_t(h) + std::size_t(y);
          offered[std::size_t(g)][std::size_t(occupied[i] * kinds + like[i][std::size_t(g)])] = true;
        }
    }
  // With a threshold map a cell's demand is its own: look at the cells themselves.
  const bool byCell = thresholdMap_.has_value();
  std::array<bool, MaxGroups + 1> mapLooked{};
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int group = Cell(x, y);
      if (group == 0 || (!anyMay && IsContent(x, y))) continue;
      const std::int64_t offset = OffsetAt(x, y);
      if (d > 0) {
        for (int i = -d; i <= d; ++i)
          for (int j = -d; j <= d; ++j)
            if (accepts((x + i + w) % w, (y + j + h) % h, group, offset)) return false;
        continue;
      }
      const std::size_t g = std::size_t(group);
      if (!anyEmpty[g]) continue;
      if (takesAny || zoneEmpty[g]) return false;
      if (byCell) {  // the map's demands ignore offsets: one look per group
        if (!mapLooked[g]) {
          mapLooked[g] = true;
          const bool quarter = s.redQuadrant && group == 1;
          for (int cx = 0; cx < (quarter ? w / 2 : w); ++cx)
            for (int cy = 0; cy < (quarter ? h / 2 : h); ++cy)
              if (accepts(cx, cy, group, 0)) return false;
        }
        continue;
      }
      for (int o = 0; o < kinds; ++o)
        for (int l = 0; l <= o; ++l)
          if (offered[g][std::size_t(o * kinds + l)] && Satisfied(group, offset, 0, 0, l, o)) return false;
    }
  return true;
}

}  // namespace vellorin
