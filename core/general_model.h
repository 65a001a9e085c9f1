// SPDX-License-Identifier: Apache-2.0
#pragma once

// The model for any settings: any size, 1 to 6 groups, Moore or von Neumann neighbourhoods
// of radius 1 to 5, count or share demands per group, three move rules. Exact: the same
// settings and seeds give the same world on every front end. Today's model runs faster on
// the fast path (Simulation); this one runs everything else.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/column_census.h"
#include "core/count_tree.h"
#include "core/huge_pages.h"
#include "core/model_settings.h"
#include "core/thread_crew.h"
#include "core/random_source.h"
#include "core/scaled_view.h"

namespace vellorin {

class GeneralModel {
 public:
  // The settings must make a model (SettingsProblem empty).
  explicit GeneralModel(const ModelSettings& settings);

  const ModelSettings& Settings() const { return settings_; }
  int Width() const { return settings_.width; }
  int Height() const { return settings_.height; }

  // 0 empty, 1..groups.
  int Cell(int x, int y) const { return cells_[Index(x, y)]; }
  void SetCell(int x, int y, int state);
  // Column x's cells, one byte each, 0..groups; column x + 1 starts ColumnStride() later.
  const std::uint8_t* Column(int x) const { return &cells_[Index(x, 0)]; }
  std::size_t ColumnStride() const { return stride_; }
  void Clear();
  // Every cell at once, column by column ([x * height + y]).
  void LoadColumns(const std::uint8_t* columns);

  // Fill World from `seed`: x outer, y inner, each cell drawn by the fill's weights.
  void Fill(std::uint32_t seed);

  // A per-cell count demand for every group (the bitmap rule), indexed [x * height + y];
  // none: each group's own demand.
  void SetThresholdMap(std::optional<std::vector<std::uint8_t>> map) {
    thresholdMap_ = std::move(map);
    acceptingKept_ = false;
  }

  // Runs `count` trials from the random source as it stands; returns the moves made.
  // With a view, each move is painted into it as it happens.
  std::uint64_t RunTrials(std::int64_t count, const ScaledView* view = nullptr);
  // One frame: the settings' trials, or under the sweeps schedule one trial per agent.
  std::uint64_t RunFrame(const ScaledView* view = nullptr);

  // Each group's demand, from now on (the window's track bar changes it between frames).
  void SetDemands(const std::array<Demand, MaxGroups>& demands);
  // New settings that may change during a run (demands, move rule, variants...), in place:
  // the world, each agent's demand offset and the random sequence go on.
  void Adopt(const ModelSettings& settings);

  // How many of each state (0 empty, 1..groups) the neighbourhood of (x, y) holds.
  std::array<int, MaxGroups + 1> NeighbourCounts(int x, int y) const;

  // Is the agent at (x, y) content: in the free zone, or satisfied at its own cell?
  bool IsContent(int x, int y) const;
  // The same for a group-g agent there whose census is already known.
  bool IsContentGiven(int x, int y, int group, int like, int occupied) const {
    return InFreeZoneOf(settings_, x, y) || Satisfied(group, OffsetAt(x, y), x, y, like, occupied);
  }
  // The agent at (x, y)'s demand less its group's (with a threshold spread), or 0.
  std::int64_t OffsetAt(int x, int y) const {
    return demandOffsets_.empty() ? 0 : demandOffsets_[std::size_t(x) * std::size_t(settings_.height) + std::size_t(y)];
  }
  // Every agent's offset, [x * height + y] (empty without a spread), and set back: false,
  // and nothing changed, when they are not one a cell or beyond the spread.
  const std::vector<std::int32_t>& DemandOffsets() const { return demandOffsets_; }
  bool SetDemandOffsets(const std::vector<std::int32_t>& offsets);
  // The neighbourhood's cells as steps from a cell's byte in Column(x) (same column: 1 a row).
  const std::vector<std::ptrdiff_t>& Offsets() const { return offsets_; }
  // Every agent content?
  bool AllContent() const;
  // Could no trial move an agent? No agent the move rule would move has an empty cell it
  // would accept (the world as it stands: whether a cell is acceptable depends on the cell
  // and the group alone).
  bool Settled() const;

  // Threads to run trials on, from the next frame, when their trials can be shared out
  // (core/parallel_trials.h) and it pays; `always`, whenever they can be (tests and
  // benchmarks). The result is the same whatever the number.
  void UseThreads(int threads, bool always = false);
  int Threads() const { return threads_; }
  // Whether sharing out a frame's trials pays (measured: bench/parallel_bench.cpp): on a
  // smaller world, which stays in the caches, or with fewer threads (one scans the block
  // for the others, one runs its dependent trials), one thread is as fast or faster.
  static constexpr bool ParallelPays(std::size_t cells, int threads) { return threads >= 3 && cells >= 2'000'000; }
  // The crew's count of trials run in sequence for meeting an earlier one, and of runs made
  // on it (tests and benchmarks).
  std::uint64_t ParallelDependent() const { return crew_.Dependent(); }
  std::uint64_t ParallelRuns() const { return parallelRuns_; }

  RandomSource Random;
  // Trials whose guessed redraw turned out wrong (core/general_trials.cpp), for tests.
  std::uint64_t WrongGuesses() const { return wrongGuesses_; }

 private:
  // Cells are kept with a border of `radius` mirrored from the far side, so that a census
  // never wraps: column-major, (width + 2r) columns of (height + 2r) cells. On a bounded
  // board the border stays empty.
  std::size_t Index(int x, int y) const { return std::size_t(x + radius_) * stride_ + std::size_t(y + radius_); }
  // Like and occupied neighbours of a group-g agent at the cell with this index.
  void Census(std::size_t index, int group, int& like, int& occupied) const;
  // Is a group-g agent whose demand is its group's plus `offset` satisfied at (x, y) with
  // this census: its demand met, and like no more than the upper share?
  bool Satisfied(int group, std::int64_t offset, int x, int y, int like, int occupied) const;
  // The plain rule's trials, their positions made ahead (core/general_trials.cpp).
  std::uint64_t TrialsMadeAhead(std::int64_t count, const ScaledView* view);
  friend struct GeneralTrials;
  template <typename Census>
  friend struct PlainRule;
  friend struct ParallelTurns;
  friend class ParallelTrials;
  // The rule with its variants: one trial from this source, or a frame of them. A trial
  // `judged` is of an agent already found unhappy (judging once a frame).
  struct VariantDraws {  // the bounds a trial draws below
    explicit VariantDraws(const ModelSettings& settings);
    FastModulo width, height, span, halfWidth, halfHeight;
  };
  bool RuleTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view);
  bool VariantTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view);
  std::uint64_t VariantFrame(const ScaledView* view);
  void MoveAgent(int sourceX, int sourceY, int destX, int destY, const ScaledView* view);
  bool SettledWithVariants() const;

  // The literature's relocations (core/relocation_trials.cpp) and their settled test
  // (core/rule_settled.cpp).
  // A jump's destination from this source: uniform, or within the move distance (wrapped
  // or held to the board), then group 1's redraw in its quarter.
  void DrawDestination(int sourceX, int sourceY, int group, const VariantDraws& below, int& destX, int& destY);
  bool RelocationTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view);
  bool WalkEnd(int sourceX, int sourceY, const VariantDraws& below, int& destX, int& destY);
  bool NearestPick(int sourceX, int sourceY, int group, std::int64_t offset, int& destX, int& destY);
  bool ChoosePick(int sourceX, int sourceY, int group, std::int64_t offset, int& destX, int& destY);
  bool BestPick(int sourceX, int sourceY, int group, const VariantDraws& below, int& destX, int& destY, bool& better);
  bool SwapTrial(int sourceX, int sourceY, bool judged, const VariantDraws& below, const ScaledView* view);
  bool RuleSettled() const;
  // The step from `from` to `to` along an axis of `side` cells: the shorter way round on a
  // torus, the plain difference on a board.
  static int AxisStep(int from, int to, int side, bool bounded) {
    int step = to - from;
    if (bounded) return step;
    step %= side;
    if (step < 0) step += side;
    return step > side - step ? step - side : step;
  }
  // Calls visit(nx, ny) for each neighbour of (x, y): wrapped on a torus, those inside on a board.
  template <typename Visit>
  void ForEachNeighbour(int x, int y, Visit visit) const {
    const int w = settings_.width, h = settings_.height;
    for (const auto& [i, j] : steps_) {
      int nx = x + i, ny = y + j;
      if (bounded_) {
        if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
      } else {
        nx += nx < 0 ? w : nx >= w ? -w : 0;
        ny += ny < 0 ? h : ny >= h ? -h : 0;
      }
      visit(nx, ny);
    }
  }
  // Whether (x, y) is one of the neighbours of (aroundX, aroundY), by the edges.
  bool IsNeighbour(int x, int y, int aroundX, int aroundY) const;
  // Like and occupied neighbours of (x, y) for a group-g mover from (sourceX, sourceY): the
  // source counts as empty there when the mover does not count itself.
  void CensusFor(int x, int y, int group, int sourceX, int sourceY, int& like, int& occupied) const;
  // Would a group-g mover with this demand offset from (sourceX, sourceY) accept the empty
  // cell (x, y): any empty cell under unhappy-any, else the free zone or content there.
  bool Accepts(int x, int y, int group, std::int64_t offset, int sourceX, int sourceY) const;
  // Does the move rule try this agent (judged: already found unhappy)?
  bool Tries(int x, int y, bool judged) const {
    return judged || settings_.moveRule == MoveRule::Destination || !IsContent(x, y);
  }
  // May group g go to (x, y): its quarter only, with the red quadrant on, for group 1.
  bool InDomain(int x, int y, int group) const {
    return !(settings_.redQuadrant && group == 1) || (x < settings_.width / 2 && y < settings_.height / 2);
  }
  // choose's count of the empty cells each group accepts (the mover counted), kept move by
  // move once made, while the world changes only by the trials' moves.
  bool ChooseCounted(int sourceX, int sourceY, int group, int& destX, int& destY);
  void MakeAccepting();
  void KeepAccepting(int x, int y);  // after (x, y) changed: it and its neighbours
  int DomainHeight(int group) const { return settings_.redQuadrant && group == 1 ? settings_.height / 2 : settings_.height; }
  std::size_t DomainIndex(int x, int y, int group) const {
    return std::size_t(x) * std::size_t(DomainHeight(group)) + std::size_t(y);
  }
  // The cells as the trials change them (SetCell, from outside, also lets the count go).
  void PutCell(int x, int y, int state);
  std::array<CountTree, MaxGroups + 1> accepting_;
  bool acceptingKept_ = false;
  std::vector<std::pair<std::size_t, bool>> differing_;  // a mover's neighbours it accepts otherwise than counted
  std::vector<std::pair<int, int>> steps_;  // the neighbourhood as coordinate steps
  std::vector<std::uint32_t> ringCells_;  // a ring's acceptable cells, (x << 16) | y
  std::vector<int> reachX_, reachY_;        // the columns and rows a jump reaches
  std::vector<std::uint32_t> visited_;     // per cell: the last ring search that met it
  std::uint32_t search_ = 0;

  // Each state's demand as a count and as a share (one of the two 0): met when both are.
  using Needs = std::array<std::int64_t, MaxGroups + 1>;
  static bool MeetsDemand(const Needs& count, const Needs& share, int group, int like, int occupied) {
    return (int(like >= count[std::size_t(group)]) & int(std::int64_t(like) * Million >= share[std::size_t(group)] * occupied)) != 0;
  }

  ModelSettings settings_;
  bool usesVariants_ = false;  // the variant trial runs, not the written rule's
  bool bounded_ = false;       // the border stays empty: no neighbour beyond an edge
  int radius_;
  std::size_t stride_;
  std::vector<std::uint8_t, WorldAllocator<std::uint8_t>> cells_;
  std::vector<std::ptrdiff_t> offsets_;  // of the neighbourhood's cells, in index steps
  // From radius 2 on, a census a column at a time (the counts are the same; it is faster).
  ColumnCensus columnCensus_;
  bool byColumns_ = false;
  Needs needCount_{}, needShare_{};
  std::optional<std::vector<std::uint8_t>> thresholdMap_;
  // Each agent's demand offset, [x * height + y], moving with it; empty without a spread.
  std::vector<std::int32_t> demandOffsets_;
  std::vector<std::uint32_t> sweepList_;  // a sweep's agents, in the order of their trials
  std::uint64_t wrongGuesses_ = 0;
  int threads_ = 1;
  bool alwaysParallel_ = false;
  ThreadCrew crew_;
  std::uint64_t parallelRuns_ = 0;
};

// The rule's small steps, inline: a trial takes them many times.
inline void GeneralModel::CensusFor(int x, int y, int group, int sourceX, int sourceY, int& like, int& occupied) const {
  Census(Index(x, y), group, like, occupied);
  if (!settings_.countMover && IsNeighbour(sourceX, sourceY, x, y)) {  // the mover's own cell, as if it had left
    --like;
    --occupied;
  }
}

inline bool GeneralModel::Accepts(int x, int y, int group, std::int64_t offset, int sourceX, int sourceY) const {
  if (settings_.moveRule == MoveRule::UnhappyAny || InFreeZoneOf(settings_, x, y)) return true;
  int like, occupied;
  CensusFor(x, y, group, sourceX, sourceY, like, occupied);
  return Satisfied(group, offset, x, y, like, occupied);
}

inline void GeneralModel::DrawDestination(int sourceX, int sourceY, int group, const VariantDraws& below, int& destX,
                                   int& destY) {
  const ModelSettings& s = settings_;
  const int w = s.width, h = s.height, d = s.moveDistance;
  // RandomBelow(n) is the raw draw mod n: the same numbers without a division each.
  auto draw = [this](const FastModulo& n) { return int(n.Of(std::uint32_t(Random.NextRaw()))); };
  if (d == 0) {
    destX = draw(below.width);
    destY = draw(below.height);
  } else if (bounded_) {  // within the distance and on the board: the span is cut at an edge
    const int lowX = std::max(0, sourceX - d), highX = std::min(w - 1, sourceX + d);
    destX = lowX + Random.Below(highX - lowX + 1);
    const int lowY = std::max(0, sourceY - d), highY = std::min(h - 1, sourceY + d);
    destY = lowY + Random.Below(highY - lowY + 1);
  } else {
    destX = sourceX + draw(below.span) - d;
    destX += destX < 0 ? w : destX >= w ? -w : 0;
    destY = sourceY + draw(below.span) - d;
    destY += destY < 0 ? h : destY >= h ? -h : 0;
  }
  if (s.redQuadrant && group == 1) {
    destX = draw(below.halfWidth);
    destY = draw(below.halfHeight);
  }
}

}  // namespace vellorin
