// SPDX-License-Identifier: Apache-2.0
#pragma once

// The model for any settings, written out as plainly as the rule reads: a grid of ints
// indexed [x][y], wrapping by modulo, each neighbourhood walked cell by cell. The general
// path is checked against it, bit for bit.
#include <cstdint>
#include <vector>

#include "core/model_settings.h"
#include "tests/core/reference_model.h"

namespace reference {

struct GeneralModel : Generator {
  explicit GeneralModel(const vellorin::ModelSettings& settings);

  vellorin::ModelSettings s;
  std::vector<std::vector<int>> world;       // [x][y]: 0 empty, 1..groups
  std::vector<std::vector<int>> thresholds;  // [x][y]; used when useMap
  std::vector<std::vector<long long>> offsets;  // [x][y]: each agent's demand less its group's
  bool useMap = false;
  std::uint64_t moves = 0;

  void Fill(std::uint32_t seed);
  void Trial();
  // One trial whose source is given (the sweeps schedule draws no source); `judged`: its
  // agent was found unhappy at the frame's start.
  void TrialFrom(int sourceX, int sourceY, bool judged = false);
  // A frame: trials-per-frame trials, or every agent once in shuffled order.
  void Frame();
  bool Content(int x, int y) const;
  bool AllContent() const;
  // Would a trial drawing these cells move the source's agent, by its rule (noise aside)?
  bool RuleMoves(int sourceX, int sourceY, int destX, int destY) const;
  // Might it, noisy moves included?
  bool CouldMove(int sourceX, int sourceY, int destX, int destY) const;
  // Could no trial move anyone: every source against every destination it could draw.
  bool Settled() const;

 private:
  void Count(int x, int y, int group, int& like, int& occupied) const;
  // The census a mover from (sourceX, sourceY) sees at (x, y): its own cell empty when it
  // does not count itself.
  void CountFor(int x, int y, int group, int sourceX, int sourceY, int& like, int& occupied) const;
  bool SatisfiedGiven(int group, long long offset, int x, int y, int like, int occupied) const;
  // The move rule's acceptance of an empty cell by the agent at (sourceX, sourceY).
  bool Accepts(int sourceX, int sourceY, int x, int y) const;
  bool Tried(int x, int y, bool judged) const;
  void DrawDestination(int sourceX, int sourceY, int group, int& destX, int& destY);
  void Move(int sourceX, int sourceY, int destX, int destY);
  void Jump(int sourceX, int sourceY, bool judged);
  void Relocate(int sourceX, int sourceY, bool judged);
  void Swap(int sourceX, int sourceY, bool judged);
  bool Inside(int x, int y) const { return x >= 0 && x < s.width && y >= 0 && y < s.height; }
  int WrapX(int x) const { return ((x % s.width) + s.width) % s.width; }
  int WrapY(int y) const { return ((y % s.height) + s.height) % s.height; }
  // Distance along an axis: the plain difference on a board, the shorter way on a torus.
  int AxisDistance(int a, int b, int side) const;
  int RingDistance(int x1, int y1, int x2, int y2) const;
  bool IsNeighbour(int x, int y, int aroundX, int aroundY) const;
  bool InDomain(int x, int y, int group) const;
  // Settled by the literature's relocations: can the agent at (x, y) move somewhere?
  bool CanRelocate(int x, int y) const;
  // Would an agent of `group` with this demand offset be satisfied at (x, y)?
  bool Satisfied(int group, long long offset, int x, int y) const;
  bool MoveRuleWouldMove(int x, int y) const;
  // Can a destination drawn from (sourceX, sourceY) be (destX, destY)?
  bool InReach(int sourceX, int sourceY, int destX, int destY) const;
  bool InFreeZone(int x, int y) const;
};

}  // namespace reference
