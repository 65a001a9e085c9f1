// SPDX-License-Identifier: Apache-2.0
// The rule in words follows the settings: each setting that changes the rule changes what
// the words say, and the words of today's model and of Schelling's say what those models do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rule_in_words.h"
#include "core/settings_table.h"

namespace vellorin {
namespace {

// Applies settings given as text, has DescribeRule put the result into words, and searches those
// words for phrases that must and must not occur. AllWords joins the five parts so that a phrase
// is found in whichever part holds it, while the newlines between them keep a phrase from matching
// across two parts.
std::string AllWords(const RuleInWords& w) { return w.world + "\n" + w.content + "\n" + w.moves + "\n" + w.frame + "\n" + w.stops; }

TEST(RuleInWords, SaysWhatEachSettingMakesOfTheRule) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> said;    // in the words
    // Catches a sentence that stays behind after its setting was changed or switched off.
    std::vector<std::string> unsaid;  // not in them
  };
  // The first case gives no settings and so pins the words for the defaults. In the third, a
  // diamond of radius 2 holds 4 cells at one step and 8 at two, hence the 12 cells.
  const std::vector<Case> cases = {
      {{},
       {"500 x 500 cells, wrapping around", "chance of 75%", "of 3 groups", "the 8 cells around it",
        "content with 0 like neighbours (any cell will do)", "In the free zone", "Any agent may move, content or not",
        "group 1 only look for cells in the top-left quarter", "250000 times an agent is picked", "goes on for all its frames"},
       {"not content moves", "stops once"}},
      {{{"groups", "2"}, {"threshold", "30%"}, {"move-rule", "unhappy-any"}, {"red-quadrant", "off"}, {"free-zone", "off"},
        {"stop-when", "content"}, {"density", "0.9"}},
       {"of 2 groups", "at least 30% of its occupied neighbours of its own group", "Only an agent that is not content moves",
        "whatever its neighbours there", "stops once everyone is content, or at its frames cap"},
       {"free zone", "red quadrant", "if it would be content there"}},
      {{{"neighbourhood", "von-neumann"}, {"radius", "2"}, {"edges", "bounded"}, {"group-thresholds", "2,40%,1"},
        {"max-like-share", "80%"}, {"move-rule", "unhappy"}, {"relocation", "nearest"}, {"schedule", "sweeps"},
        {"noise", "0.05"}, {"stop-when", "still"}},
       {"edges that nothing crosses", "the 12 cells within 2 steps along the sides (a diamond)",
        "(group 1) at least 2 like neighbours, (group 2) at least 40% of its occupied neighbours of its own group and (group 3) at least 1 like neighbour",
        "at most 80% of its occupied neighbours alike", "moves to the nearest empty cell where it would be content",
        "every agent, in a new random order", "chance of 5%", "after a frame in which nobody moved"},
       {"Any agent"}},
  };
  for (const Case& c : cases) {
    ModelSettings settings;
    // An empty string means the value was accepted. The assertion ends the test on a refusal,
    // since the words would otherwise describe settings that were only partly applied. The name
    // has to be in the table, because the result is dereferenced unchecked.
    for (const auto& [name, value] : c.settings) ASSERT_EQ(FindSetting(name)->read(value, settings), "") << name;
    const std::string words = AllWords(DescribeRule(settings));
    for (const std::string& part : c.said) EXPECT_NE(words.find(part), std::string::npos) << part << "\nin:\n" << words;
    for (const std::string& part : c.unsaid) EXPECT_EQ(words.find(part), std::string::npos) << part << "\nin:\n" << words;
  }
}

}  // namespace
}  // namespace vellorin
