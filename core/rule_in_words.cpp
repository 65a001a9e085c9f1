// SPDX-License-Identifier: Apache-2.0
#include "core/rule_in_words.h"

#include "core/settings_table.h"

namespace vellorin {

namespace {

// Turns one ModelSettings into English sentences about the rule it sets. DescribeRule fills the
// five passages in turn and takes clauses from Neighbours, Demands and Where, while DemandInWords
// words a single demand for Demands. Those helpers return pieces with no closing full stop, so
// DescribeRule decides where a sentence ends and what may still be added to it. Nothing is kept
// between calls, and the settings are only read.
std::string Plural(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Neighbours(const ModelSettings& s) {
  const std::string cells = Plural(s.NeighbourCount(), "cell", "cells");
  // The radius 1 wordings carry their own fixed counts, 8 and 4, and leave `cells` unused.
  // Whatever is not Moore gets the shared-side wording, so another kind of neighbourhood would
  // need its own branch here.
  if (s.neighbourhood == Neighbourhood::Moore)
    return s.radius == 1 ? "the 8 cells around it" : "the " + cells + " within " + std::to_string(s.radius) + " steps each way (a square)";
  return s.radius == 1 ? "the 4 cells that share a side with it"
                       : "the " + cells + " within " + std::to_string(s.radius) + " steps along the sides (a diamond)";
}

// Every group's demand, or each group's when they differ.
std::string Demands(const ModelSettings& s) {
  // Each demand is compared with the first group's; with one group the loop does not run and the
  // short form is used.
  bool same = true;
  for (int g = 1; g < s.groups; ++g) same = same && s.demands[std::size_t(g)] == s.demands[0];
  if (same) return "An agent is content with " + DemandInWords(s.demands[0]);
  std::string text = "An agent is content with";
  // The joint goes in front of each group: nothing before the first, "and" before the last, a
  // comma before those between. Three groups read "(group 1) ..., (group 2) ... and (group 3)
  // ...".
  for (int g = 0; g < s.groups; ++g)
    text += std::string(g == 0 ? "" : g + 1 == s.groups ? " and" : ",") + " (group " + std::to_string(g + 1) + ") " +
            DemandInWords(s.demands[std::size_t(g)]);
  return text;
}

// Returns the verb phrase that follows "it " in DescribeRule. Jump, Walk and Best end with the
// caller's `satisfied` clause; Nearest, Choose and Swap state their own condition and leave it
// out.
std::string Where(const ModelSettings& s, const std::string& satisfied) {
  // A move distance of 0 adds no words about reach. The leading space belongs to the clause, so
  // leaving it out does not double a space.
  const std::string near = s.moveDistance > 0 ? " at most " + Plural(s.moveDistance, "cell", "cells") + " away along each axis" : "";
  switch (s.relocation) {
    case Relocation::Jump:
      return s.attempts > 1 ? "draws up to " + std::to_string(s.attempts) + " cells" + near + " until one is empty, and moves there " + satisfied
                            : "draws one cell" + near + " at random and, when it is empty, moves there " + satisfied;
    case Relocation::Walk:
      return "walks at random to the first empty cell" + near + " and moves there " + satisfied;
    case Relocation::Nearest:
      return "moves to the nearest empty cell" + near + " where it would be content";
    case Relocation::Best:
      return "draws " + Plural(s.attempts, "cell", "cells") + near + " and moves to the empty one with the highest share of like neighbours, " + satisfied;
    case Relocation::Choose:
      return "moves to an empty cell" + near + " chosen at random among all where it would be content";
    case Relocation::Swap:
      return "draws a cell" + near + " and, when it holds an agent of another group, the two change places if both would be content after";
  }
  return {};
}

}  // namespace

std::string DemandInWords(const Demand& demand) {
  // Zero is dealt with before the other wordings, so "at least 0" is not written for either unit.
  // Above it, a count of 1 gives "at least 1 like neighbour" and 3 gives "at least 3 like
  // neighbours".
  if (demand.value <= 0) return demand.isShare ? "0% of its neighbours alike (any cell will do)" : "0 like neighbours (any cell will do)";
  if (!demand.isShare) return "at least " + Plural(demand.value, "like neighbour", "like neighbours");
  return "at least " + WriteDemand(demand) + " of its occupied neighbours of its own group";
}

RuleInWords DescribeRule(const ModelSettings& s) {
  RuleInWords words;
  // Density, noise and the cap on like neighbours are held in millionths; wrapping them as a share
  // demand lets WriteDemand spell them the same way as the demands.
  const auto percent = [](std::int64_t millionths) { return WriteDemand(Demand::Share(millionths)); };
  words.world = "The world is " + std::to_string(s.width) + " x " + std::to_string(s.height) + " cells" +
                (s.edges == Edges::Wrap ? ", wrapping around at its edges (a torus)" : ", with edges that nothing crosses") + ". " +
                (s.start == Start::Checkerboard ? "It starts as a checkerboard of the groups" : "It starts with an agent in each cell at a chance of " + percent(s.density)) +
                ", of " + Plural(s.groups, "group", "groups") + ". An agent's neighbours are " + Neighbours(s) + ".";
  // Still an open sentence: the cap and the spread below are added as clauses before the full
  // stop, and the free zone follows it as a sentence of its own.
  words.content = Demands(s);
  // A cap of the whole share rules nothing out, so it goes unmentioned.
  if (s.maxLikeShare < Million) words.content += ", and at most " + percent(s.maxLikeShare) + " of its occupied neighbours alike";
  if (s.thresholdSpread.value > 0)
    words.content += "; each agent's own demand differs from its group's by up to " + WriteDemand(s.thresholdSpread) + ", drawn at the start";
  words.content += ".";
  if (s.freeZone) words.content += " In the free zone, the square in the middle fifth of the world each way, everyone is content.";

  const std::string who = s.moveRule == MoveRule::Destination ? "Any agent may move, content or not: it "
                                                              : "Only an agent that is not content moves: it ";
  // Only UnhappyAny drops the test of the new cell; the other move rules share the second wording.
  const std::string satisfied = s.moveRule == MoveRule::UnhappyAny ? "whatever its neighbours there" : "if it would be content there";
  words.moves = who + Where(s, satisfied) + ".";
  if (s.redQuadrant) words.moves += " Agents of group 1 only look for cells in the top-left quarter of the world (the red quadrant).";
  if (s.freeZone) words.moves += " The free zone takes in any agent.";
  if (s.noise > 0) words.moves += " With a chance of " + percent(s.noise) + ", a mover takes an empty cell whatever it holds (noise).";
  if (!s.countMover) words.moves += " A mover does not count itself among the neighbours of the cell it looks at.";

  const std::string trials = s.schedule == Schedule::Sweeps
                                 ? "every agent, in a new random order each frame, tries once"
                                 : std::to_string(s.TrialsInFrame()) + " times an agent is picked at random and tries" +
                                       (s.trialsPerFrame == 0 ? " (one try per cell)" : "");
  // The full stop is part of both branches, since judging at the frame's start adds a clause to
  // the same sentence.
  words.frame = "In each frame " + trials + (s.judge == Judging::Frame ? "; who is not content is judged once, at the frame's start." : ".");
  switch (s.stopWhen) {
    case StopRule::Never:
      words.stops = "The run goes on for all its frames.";
      break;
    case StopRule::Still:
      words.stops = "The run stops after a frame in which nobody moved, or at its frames cap.";
      break;
    case StopRule::Content:
      words.stops = "The run stops once everyone is content, or at its frames cap.";
      break;
    case StopRule::Settled:
      words.stops = "The run stops once no try could move anyone, or at its frames cap.";
      break;
  }
  return words;
}

}  // namespace vellorin
