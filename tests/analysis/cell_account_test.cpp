// SPDX-License-Identifier: Apache-2.0
// A cell looked at closely: its census and whether it is content, as the engine itself
// judges every agent, for today's model and the general one; and the account in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/cell_account.h"
#include "core/general_model.h"
#include "core/settings_table.h"

namespace vellorin::analysis {
namespace {

// Holds the close look at one cell to the engine that judges the whole world. One test fills a
// model per case from a fixed seed and compares the account of each visited cell with the model's
// own cell, its content columns and, where the general engine runs, its census. The other sets a
// few cells by hand and pins the sentences. Both read their settings as text through the settings
// table; a refused value fails the test, but the remaining ones are still read.
ModelSettings Settings(const std::vector<std::pair<std::string, std::string>>& values) {
  ModelSettings settings;
  for (const auto& [name, value] : values) EXPECT_EQ(FindSetting(name)->read(value, settings), "") << name;
  return settings;
}

TEST(CellAccount, EveryAgentsContentAndCensusAreTheEnginesOwn) {
  struct Case {
    const char* name;
    ModelSettings settings;
    bool map = false;
  };
  const std::vector<Case> cases = {
      {"today's model, 4 wanted", Settings({{"threshold", "4"}})},
      {"today's model with a threshold map", Settings({{"threshold", "4"}}), true},
      {"shares, an upper share and a spread",
       Settings({{"width", "60"}, {"height", "40"}, {"groups", "2"}, {"threshold", "40%"}, {"max-like-share", "80%"},
                 {"threshold-spread", "20%"}, {"red-quadrant", "off"}})},
      {"a diamond of radius 2 on a bounded board",
       Settings({{"width", "30"}, {"height", "20"}, {"groups", "4"}, {"neighbourhood", "von-neumann"}, {"radius", "2"},
                 {"threshold", "3"}, {"edges", "bounded"}, {"free-zone", "off"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model(c.settings);
    model.Fill(7);
    if (c.map) {
      std::vector<std::uint8_t> map(std::size_t(model.Width()) * std::size_t(model.Height()));
      // Thresholds from 0 to 8 cover every count eight neighbours can give, from agents content
      // with nothing to agents that need all eight.
      for (std::size_t i = 0; i < map.size(); ++i) map[i] = std::uint8_t(i % 9);
      model.SetThresholdMap(map);
    }
    // Taken after the map is set, because the map changes who is content.
    const std::vector<std::uint8_t> content = model.ContentColumns();
    int unhappy = 0, freeZone = 0;
    for (int x = 0; x < model.Width(); x += c.map ? 50 : 1)  // a map is read whole for each cell
      for (int y = 0; y < model.Height(); ++y) {
        const CellAccount account = AccountOfCell(model, x, y);
        ASSERT_EQ(account.group, model.Cell(x, y));
        int counted = 0;
        for (int n : account.around) counted += n;
        ASSERT_EQ(counted, int(account.neighbourhood.size()));
        if (c.settings.edges == Edges::Wrap) {
          // On a torus no neighbour is lost. On the bounded board the corner (0, 0) keeps only 5
          // of the 12 cells of a diamond of radius 2.
          ASSERT_EQ(counted, c.settings.NeighbourCount());
        }
        // The agents around are the general engine's census (which counts cells beyond a
        // bounded edge as empty).
        if (const GeneralModel* general = model.View().general) {
          const std::array<int, MaxGroups + 1> census = general->NeighbourCounts(x, y);
          for (int g = 1; g <= MaxGroups; ++g) ASSERT_EQ(account.around[std::size_t(g)], census[std::size_t(g)]) << g;
        }
        // Only agents are judged, so the two tallies below count agents, not cells.
        if (account.group == 0) continue;
        ASSERT_EQ(account.content, content[std::size_t(x) * std::size_t(model.Height()) + std::size_t(y)] != 0)
            << "(" << x << ", " << y << "): " << CellAccountInWords(account);
        unhappy += !account.content;
        freeZone += account.inFreeZone;
      }
    EXPECT_GT(unhappy, 0);  // both answers are met
    // The map case still meets the zone: at 99 cells a side it cannot fall between columns 50
    // apart.
    EXPECT_EQ(freeZone > 0, c.settings.freeZone);
  }
}

TEST(CellAccount, SaysInWordsWhoIsThereWhatItWantsAndWhetherItIsContent) {
  // The free zone must be off: on a 10 x 10 world (5, 5) lies inside it, and an agent there is not
  // counted unhappy.
  ModelSettings settings = Settings({{"width", "10"}, {"height", "10"}, {"groups", "2"}, {"threshold", "50%"},
                                     {"free-zone", "off"}, {"red-quadrant", "off"}});
  Model model(settings);
  model.Clear();
  // An agent of group 1 at (5, 5) with two like neighbours and three of group 2.
  model.SetCell(5, 5, 1);
  for (const auto& [x, y] : {std::pair{4, 4}, {5, 4}}) model.SetCell(x, y, 1);
  for (const auto& [x, y] : {std::pair{6, 4}, {6, 5}, {6, 6}}) model.SetCell(x, y, 2);
  const CellAccount agent = AccountOfCell(model, 5, 5);
  EXPECT_EQ(CellAccountInWords(agent),
            "An agent of group 1 at (5, 5): 2 of its 5 occupied neighbours are of its group (40%), 3 neighbouring cells "
            "empty. It wants at least 50% of its occupied neighbours of its own group. It is not content: it would move.");
  EXPECT_EQ(agent.neighbourhood.size(), 8u);
  // A third like neighbour makes the share exactly 50%, which "at least" accepts.
  model.SetCell(4, 6, 1);
  EXPECT_TRUE(AccountOfCell(model, 5, 5).content);  // 3 of 6
  // Eight empty cells around a corner show that the world wraps; a board would leave three.
  EXPECT_EQ(CellAccountInWords(AccountOfCell(model, 0, 0)), "An empty cell at (0, 0). Around it: no agents, 8 empty.");
  // Group 1 is at (5, 5) and (4, 6), group 2 at (6, 5) and (6, 6).
  EXPECT_EQ(CellAccountInWords(AccountOfCell(model, 5, 6)),
            "An empty cell at (5, 6). Around it: 2 of group 1, 2 of group 2, 4 empty.");
}

}  // namespace
}  // namespace vellorin::analysis
