// SPDX-License-Identifier: Apache-2.0
#include "analysis/cell_account.h"

#include <cstdlib>

#include "core/general_model.h"
#include "core/rule_in_words.h"
#include "core/settings_table.h"

namespace vellorin::analysis {

namespace {

// The neighbourhood's cells around (x, y): within the radius, wrapped on a torus, held to
// the board when its edges are bounded; a cell met twice on a small torus counted twice,
// as the censuses count it.
std::vector<std::pair<int, int>> NeighbourhoodOf(const ModelSettings& s, int x, int y) {
  std::vector<std::pair<int, int>> cells;
  for (int dx = -s.radius; dx <= s.radius; ++dx)
    for (int dy = -s.radius; dy <= s.radius; ++dy) {
      // Only the zero offset is skipped, so on a torus no wider than the radius the cell can wrap
      // round to itself and count as its own neighbour. Under von Neumann a diamond remains: at
      // radius 2, offset (1, 1) stays and (2, 1) goes.
      if ((dx == 0 && dy == 0) || (s.neighbourhood == Neighbourhood::VonNeumann && std::abs(dx) + std::abs(dy) > s.radius))
        continue;
      int cx = x + dx, cy = y + dy;
      if (s.edges == Edges::Bounded) {
        if (cx < 0 || cx >= s.width || cy < 0 || cy >= s.height) continue;
      } else {
        // % keeps the sign of its left side, hence the added side: x = 0, dx = -1 on width 50
        // gives -1, then 49. The second % brings sums of 50 or more back into range.
        cx = ((cx % s.width) + s.width) % s.width;
        cy = ((cy % s.height) + s.height) % s.height;
      }
      cells.emplace_back(cx, cy);
    }
  return cells;
}

}  // namespace

CellAccount AccountOfCell(const Model& model, int x, int y) {
  const ModelSettings& s = model.Settings();
  CellAccount account;
  account.x = x;
  account.y = y;
  account.group = model.Cell(x, y);
  account.neighbourhood = NeighbourhoodOf(s, x, y);
  for (const auto& [cx, cy] : account.neighbourhood) ++account.around[std::size_t(model.Cell(cx, cy))];
  account.inFreeZone = InFreeZoneOf(s, x, y);
  // An empty cell keeps the defaults for the agent's fields. The return must come before the
  // demand lookup, where group 0 would index demands at -1.
  if (account.group == 0) return account;
  account.like = account.around[std::size_t(account.group)];
  account.occupied = int(account.neighbourhood.size()) - account.around[0];

  // The demand in force here: the threshold map's value at this cell, or the group's own
  // (with this agent's offset under a spread).
  const std::optional<std::vector<std::uint8_t>> map = model.ThresholdMap();
  const WorldView view = model.View();
  Demand demand = s.demands[std::size_t(account.group - 1)];
  if (map) {
    // The map lies column by column: with height 50, cell (2, 3) is entry 103. Its value replaces
    // the group's demand and is a count of like neighbours, not a share.
    demand = Demand::Count((*map)[std::size_t(x) * std::size_t(s.height) + std::size_t(y)]);
  } else if (view.general) {
    demand.value += view.general->OffsetAt(x, y);
  }
  account.demand = DemandInWords(demand);
  if (!map && s.maxLikeShare < Million) account.demand += ", at most " + WriteDemand(Demand::Share(s.maxLikeShare)) + " alike";
  if (map) account.demand += " (the threshold map's value at this cell)";

  // A general model judges its own cells. Otherwise defaultGrid is read, so the view must hold one
  // of the two; there the test is a plain count, and exactly the wanted number is enough.
  if (view.general) {
    account.content = view.general->IsContent(x, y);
  } else {
    const int wanted = map ? int(demand.value) : view.defaultGrid->demand;
    account.content = account.inFreeZone || account.like >= wanted;
  }
  return account;
}

std::string CellAccountInWords(const CellAccount& a) {
  std::string at = "(";
  at += std::to_string(a.x) + ", " + std::to_string(a.y) + ")";
  std::string text;
  if (a.group == 0) {
    text = "An empty cell at " + at + ". Around it: ";
    int agents = 0;
    for (std::size_t g = 1; g < a.around.size(); ++g)
      if (a.around[g] > 0) {
        // Here agents counts the groups listed so far, not agents: the first gets no comma, later
        // ones do. Counts {5, 2, 0, 1} read "2 of group 1, 1 of group 3, 5 empty."
        text += agents++ ? ", " : "";
        text += std::to_string(a.around[g]) + " of group " + std::to_string(g);
      }
    if (agents == 0) text += "no agents";
    return text + ", " + std::to_string(a.around[0]) + " empty.";
  }
  text = "An agent of group " + std::to_string(a.group) + " at " + at + ": " + std::to_string(a.like) + " of its " +
         std::to_string(a.occupied) + " occupied neighbours are of its group";
  if (a.occupied > 0) {
    text += " (";
    // Adding half the divisor rounds to the nearest percent in integers: 2 of 3 gives 201 / 3 =
    // 67. With no occupied neighbours the percentage is left out, which also avoids dividing by
    // zero.
    text += std::to_string((100 * a.like + a.occupied / 2) / a.occupied) + "%)";
  }
  text += ", " + std::to_string(a.around[0]) + " neighbouring cells empty. It wants " + a.demand + ". ";
  if (a.inFreeZone) return text + "It is in the free zone, so it is content.";
  return text + (a.content ? "It is content." : "It is not content: it would move.");
}

}  // namespace vellorin::analysis
