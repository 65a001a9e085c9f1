// SPDX-License-Identifier: Apache-2.0
#pragma once

// One cell looked at closely, as a person clicking it asks: who is there, what its
// neighbours are, what it demands and whether it is content; and the cells of its
// neighbourhood, for a front end to outline.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"

namespace vellorin::analysis {

struct CellAccount {
  int x = 0, y = 0;
  int group = 0;                               // 0: the cell is empty
  std::array<int, MaxGroups + 1> around{};     // its neighbours of each state, 0 empty
  int like = 0, occupied = 0;                  // for an agent: like and occupied neighbours
  bool content = true;                         // for an agent: content where it is
  bool inFreeZone = false;
  std::string demand;                          // what the agent here demands, in words
  std::vector<std::pair<int, int>> neighbourhood;  // the neighbours' cells (x, y)
};

// The cell at (x, y), inside the world.
CellAccount AccountOfCell(const Model& model, int x, int y);

// The account in a sentence or two of plain words.
std::string CellAccountInWords(const CellAccount& account);

}  // namespace vellorin::analysis
