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
  bool useMap = false;
  std::uint64_t moves = 0;

  void Fill(std::uint32_t seed);
  void Trial();
  bool Content(int x, int y) const;
  bool AllContent() const;
  // Would a trial drawing these cells move the source's agent?
  bool CouldMove(int sourceX, int sourceY, int destX, int destY) const;
  // Could no trial move anyone: every source against every destination it could draw.
  bool Settled() const;

 private:
  void Count(int x, int y, int group, int& like, int& occupied) const;
  bool Satisfied(int group, int x, int y) const;
  bool InFreeZone(int x, int y) const;
};

}  // namespace reference
