// SPDX-License-Identifier: Apache-2.0
#pragma once

// The model's settings: the family of segregation models Vellorin runs, with today's
// model as the default. One value of these is all a run needs besides its seeds.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellorin {

inline constexpr int MaxGroups = 6;
inline constexpr int MinSide = 5, MaxSide = 40'000;
inline constexpr int MaxRadius = 5;
inline constexpr int MaxShareSum = 2'000;
inline constexpr std::int64_t Million = 1'000'000;
inline constexpr std::int64_t MaxTrialsPerFrame = 1'000'000'000;
inline constexpr int MaxRunFrames = 1'000'000;  // in one run of the runner or Python (the window's: 999)

enum class Neighbourhood { Moore, VonNeumann };
enum class MoveRule { Destination, Unhappy, UnhappyAny };
enum class StopRule { Never, Still, Content, Settled };
enum class Schedule { Trials, Sweeps };
enum class Edges { Wrap, Bounded };
// Where a mover goes: a drawn destination (jump), the first empty cell of a random walk,
// the nearest acceptable empty cell, the best of several drawn, one chosen among every
// acceptable one, or an exchange with an agent of another group.
enum class Relocation { Jump, Walk, Nearest, Best, Choose, Swap };
enum class Judging { Trial, Frame };
enum class Start { Random, Checkerboard };
inline constexpr int MaxAttempts = 1'000;

// What an agent of one group asks of the cells around it: at least `value` like
// neighbours (a count), or like neighbours making at least `value` millionths of the
// occupied ones (a share; no occupied neighbour satisfies every share).
// A share may be given as a fraction k/n (n up to MaxShareDenominator): `value` is then
// floor(k 10^6 / n), which meets exactly the censuses k/n meets (two fractions of
// denominators n and at most 120 neighbours differ by more than a millionth), and `over`
// keeps n, so that it is written back as given.
inline constexpr std::int64_t MaxShareDenominator = 1'000;
struct Demand {
  bool isShare = false;
  std::int64_t value = 0;
  std::int64_t over = 0;  // a share given as k/n: n; 0 when given in percent

  static constexpr Demand Count(std::int64_t count) { return {false, count, 0}; }
  static constexpr Demand Share(std::int64_t millionths) { return {true, millionths, 0}; }
  // k/n: the value that meets exactly what k/n meets.
  static constexpr Demand Fraction(std::int64_t k, std::int64_t n) { return {true, k * Million / n, n}; }
  bool operator==(const Demand&) const = default;
};

struct ModelSettings {
  int width = 500;
  int height = 500;
  int groups = 3;
  std::int64_t density = 750'000;                  // millionths of the cells that hold an agent
  std::array<int, MaxGroups> shares{1, 1, 1, 1, 1, 1};  // each group's weight; the first `groups` count
  Neighbourhood neighbourhood = Neighbourhood::Moore;
  int radius = 1;
  std::array<Demand, MaxGroups> demands{};         // each group's; count 0 by default, as the track bar starts
  MoveRule moveRule = MoveRule::Destination;
  bool redQuadrant = true;                         // group 1 draws destinations in the top-left quarter
  bool freeZone = true;                            // the central square accepts and contents anyone
  std::int64_t trialsPerFrame = 0;                 // 0: one per cell, width x height
  StopRule stopWhen = StopRule::Never;
  // The literature's variants of the rule; these defaults keep the rule above.
  int moveDistance = 0;                            // > 0: destinations at most this far along each axis
  int attempts = 1;                                // destinations a mover draws until one is empty
  Schedule schedule = Schedule::Trials;            // sweeps: a frame is one trial per agent, in shuffled order
  std::int64_t maxLikeShare = Million;             // satisfied only with like at most this share of the occupied
  std::int64_t maxLikeShareOver = 0;               // given as k/n: n, maxLikeShare then ceil(k 10^6 / n)
  Demand thresholdSpread{};                        // each agent's demand is its group's plus an offset within this, drawn at Fill
  std::int64_t noise = 0;                          // millionths: the chance a mover takes an empty destination regardless
  Edges edges = Edges::Wrap;                       // bounded: no neighbour beyond an edge, no move across one
  Relocation relocation = Relocation::Jump;
  bool countMover = true;                          // off: a mover's own cell counts as empty in the censuses it looks at elsewhere
  Judging judge = Judging::Trial;                  // frame: who is unhappy is found once, at a frame's start
  Start start = Start::Random;                     // checkerboard: Fill lays the groups out as a checkerboard

  // The upper share as a fraction in lowest terms of its writing: k/n when so given, else
  // millionths.
  std::pair<std::int64_t, std::int64_t> MaxLikeFraction() const {
    return maxLikeShareOver > 0 ? std::pair{maxLikeShare * maxLikeShareOver / Million, maxLikeShareOver}
                                : std::pair{maxLikeShare, Million};
  }
  // Cells in a neighbourhood, and trials in a frame.
  int NeighbourCount() const;
  std::int64_t TrialsInFrame() const { return trialsPerFrame > 0 ? trialsPerFrame : std::int64_t(width) * height; }
  // The same demand for every group.
  void DemandForAll(Demand demand) { demands.fill(demand); }

  bool operator==(const ModelSettings&) const = default;
};

// Empty when the settings make a model; otherwise one line saying what is wrong.
std::string SettingsProblem(const ModelSettings& settings);

// Empty when a threshold map may set every cell's demand under these settings; otherwise
// why not (each agent's own demand, from a threshold spread, would be overruled).
std::string ThresholdMapProblem(const ModelSettings& settings);

// The fill's weights: empty, then each group, divided by their greatest common divisor.
// A cell is the smallest k with RandomBelow(sum) < w_0 + ... + w_k.
std::vector<std::int64_t> FillWeights(const ModelSettings& settings);

// Whether these settings are today's model with one count demand for every group (0..7,
// the track bar's range), so that the fast path runs them: everything else at its
// default, the fill's weights those of the default, trials per frame width x height.
// (When to stop is the run's business, on either path.)
bool IsTodaysModel(const ModelSettings& settings);

// The free zone, when it is on: floor(2W/5) < x < floor(3W/5), and the same for y.
inline bool InFreeZoneOf(const ModelSettings& s, int x, int y) {
  return s.freeZone && x > 2 * s.width / 5 && x < 3 * s.width / 5 && y > 2 * s.height / 5 && y < 3 * s.height / 5;
}

}  // namespace vellorin
