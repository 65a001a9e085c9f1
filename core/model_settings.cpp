// SPDX-License-Identifier: Apache-2.0
#include "core/model_settings.h"

#include <algorithm>
#include <numeric>

#include "core/settings_table.h"

namespace vellorin {

// Validates a settings value and derives numbers from it, keeping no state between calls.
// SettingsProblem is the gate: it tests ranges first, then combinations, handing those of
// relocation, judging and start to RuleProblem, and returns the first problem found. The other
// functions count on settings that passed: FillWeights would divide by zero if the shares added up
// to 0, and IsTodaysModel calls it. NeighbourCount supplies the ceiling for count demands: radius
// 2 gives 24 cells for Moore, 12 for von Neumann.
int ModelSettings::NeighbourCount() const {
  // Moore: the (2r+1)^2 square less the centre; von Neumann: the diamond |i| + |j| <= r.
  return neighbourhood == Neighbourhood::Moore ? (2 * radius + 1) * (2 * radius + 1) - 1 : 2 * radius * (radius + 1);
}

namespace {

// What the literature's relocations, judging and starts ask of the other settings.
std::string RuleProblem(const ModelSettings& s) {
  switch (s.relocation) {
    case Relocation::Walk:
      // Seen only with a move distance of 0: SettingsProblem refuses a positive distance with the
      // red quadrant before it calls here.
      if (s.redQuadrant) return "the walk needs the red quadrant off (group 1 draws its destinations in the top-left quarter)";
      if (s.moveDistance < 1) return "the walk needs a move distance of at least 1 (the longest step along each axis)";
      break;
    case Relocation::Best:
      if (s.freeZone) return "best needs the free zone off (a cell's value is its like share alone)";
      break;
    case Relocation::Swap:
      // The defaults fail all three tests, so choosing swap means changing the move rule, the red
      // quadrant and the free zone as well.
      if (s.moveRule != MoveRule::Unhappy) return "swap needs the move rule unhappy (an unhappy agent exchanges cells)";
      if (s.redQuadrant) return "swap needs the red quadrant off";
      if (s.freeZone) return "swap needs the free zone off";
      break;
    default:
      break;
  }
  if (s.judge == Judging::Frame) {
    if (s.schedule != Schedule::Sweeps) return "judging once a frame needs the sweeps schedule";
    // Under the destination rule a mover's contentment at its own cell plays no part, so a
    // judgement made at the frame's start would decide nothing.
    if (s.moveRule == MoveRule::Destination) return "judging once a frame needs the move rule unhappy or unhappy-any";
  }
  // Only the groups in use are compared: with three groups, shares 2, 2, 2, 5 pass.
  if (s.start == Start::Checkerboard)
    for (int g = 1; g < s.groups; ++g)
      if (s.shares[std::size_t(g)] != s.shares[0]) return "the checkerboard start needs equal group shares";
  return {};
}

}  // namespace

std::string SettingsProblem(const ModelSettings& s) {
  const std::string sides = std::to_string(MinSide) + ".." + std::to_string(MaxSide);
  if (s.width < MinSide || s.width > MaxSide) return "the width must be " + sides + ", not " + std::to_string(s.width);
  if (s.height < MinSide || s.height > MaxSide)
    return "the height must be " + sides + ", not " + std::to_string(s.height);
  // Must precede every loop over groups: shares and demands hold MaxGroups entries, and a larger
  // count would read past them.
  if (s.groups < 1 || s.groups > MaxGroups)
    return "groups must be 1.." + std::to_string(MaxGroups) + ", not " + std::to_string(s.groups);
  if (s.density < 0 || s.density > Million) return "the density must be 0..1";
  long long shareSum = 0;
  for (int g = 0; g < s.groups; ++g) {
    if (s.shares[g] < 0) return "group shares must not be negative";
    shareSum += s.shares[g];
  }
  if (shareSum == 0) return "the group shares add up to 0: at least one must be positive";
  // This bound keeps the fill's weights small: before division they add up to Million x shareSum,
  // at most 2 x 10^9.
  if (shareSum > MaxShareSum) return "the group shares add up to more than " + std::to_string(MaxShareSum);
  if (s.radius < 1 || s.radius > MaxRadius)
    return "the radius must be 1.." + std::to_string(MaxRadius) + ", not " + std::to_string(s.radius);
  // A smaller world would wrap a neighbourhood onto itself and count a cell twice. MinSide already
  // covers radius 1 and 2; radius 3 needs 7 cells.
  if (s.width < 2 * s.radius + 1 || s.height < 2 * s.radius + 1)
    return "the world must be at least 2 x radius + 1 = " + std::to_string(2 * s.radius + 1) +
           " cells wide and high for its neighbourhoods";
  const int cells = s.NeighbourCount();
  for (int g = 0; g < s.groups; ++g) {
    const Demand& d = s.demands[g];
    const std::string group = s.groups > 1 ? " of group " + std::to_string(g + 1) : "";
    // The ceiling follows the neighbourhood: at radius 1 a count of 5 passes for Moore (8 cells)
    // but not for von Neumann (4).
    if (!d.isShare && (d.value < 0 || d.value > cells))
      return "the demand" + group + " must be a count 0.." + std::to_string(cells) + ", not " + std::to_string(d.value);
    if (d.isShare && (d.value < 0 || d.value > Million)) return "the demand" + group + " must be a share 0%..100%";
  }
  if (s.trialsPerFrame < 0 || s.trialsPerFrame > MaxTrialsPerFrame)
    return "trials per frame must be 1.." + std::to_string(MaxTrialsPerFrame);
  // The longest step for which the offsets along an axis reach different cells on the torus: 249
  // on a side of 500 spans 499 cells, while 250 either way would meet in the same one.
  const int farthest = (std::min(s.width, s.height) - 1) / 2;
  if (s.moveDistance < 0 || s.moveDistance > farthest)
    return "the move distance must be 0.." + std::to_string(farthest) + " for a " + std::to_string(s.width) + " x " +
           std::to_string(s.height) + " world, not " + std::to_string(s.moveDistance);
  if (s.moveDistance > 0 && s.redQuadrant)
    return "a move distance needs the red quadrant off (group 1 draws its destinations in the top-left quarter)";
  if (s.attempts < 1 || s.attempts > MaxAttempts)
    return "attempts must be 1.." + std::to_string(MaxAttempts) + ", not " + std::to_string(s.attempts);
  // Spelling out width x height is accepted, since it equals what 0 stands for.
  if (s.schedule == Schedule::Sweeps && s.trialsPerFrame != 0 && s.trialsPerFrame != std::int64_t(s.width) * s.height)
    return "trials per frame cannot be set with the sweeps schedule: a frame is one trial per agent";
  if (s.maxLikeShare < 0 || s.maxLikeShare > Million) return "the upper like share must be 0%..100%";
  if (s.noise < 0 || s.noise > Million) return "the noise must be 0..1";
  if (std::string why = RuleProblem(s); !why.empty()) return why;
  // The limit depends on the spread's own kind; a spread of 0 passes as either and skips the
  // comparison with the demands.
  const Demand& spread = s.thresholdSpread;
  if (spread.value < 0 || spread.value > (spread.isShare ? Million : cells))
    return "the threshold spread must be " + std::string(spread.isShare ? "a share 0%..100%" : "a count 0.." + std::to_string(cells));
  // A demand of 0 is both a count and a share: it takes the spread's kind.
  if (spread.value > 0)
    for (int g = 0; g < s.groups; ++g)
      if (const Demand& d = s.demands[std::size_t(g)]; d.value != 0 && d.isShare != spread.isShare)
        return std::string("the threshold spread is a ") + (spread.isShare ? "share" : "count") + ", so the demand" +
               (s.groups > 1 ? " of group " + std::to_string(g + 1) : "") + " must be a " +
               (spread.isShare ? "share" : "count") + " too (or 0)";
  return {};
}

// Looks at the spread alone, so it does not replace SettingsProblem.
std::string ThresholdMapProblem(const ModelSettings& s) {
  if (s.thresholdSpread.value != 0)
    return "a threshold map sets every cell's demand, so it cannot be used with a threshold spread";
  return {};
}

std::vector<std::int64_t> FillWeights(const ModelSettings& s) {
  std::int64_t shareSum = 0;
  for (int g = 0; g < s.groups; ++g) shareSum += s.shares[g];
  // With the defaults, empty weighs 250,000 x 3 = 750,000 and each group 750,000 x 1, which
  // reduces to 1, 1, 1, 1.
  std::vector<std::int64_t> weights{(Million - s.density) * shareSum};
  for (int g = 0; g < s.groups; ++g) weights.push_back(s.density * s.shares[g]);
  // gcd(0, w) is w, so starting from 0 lets the first nonzero weight set the divisor, and zero
  // weights (density 0 or 1) leave it unchanged.
  std::int64_t divisor = 0;
  for (std::int64_t w : weights) divisor = std::gcd(divisor, w);
  for (std::int64_t& w : weights) w /= divisor;
  return weights;
}

bool IsTodaysModel(const ModelSettings& s) {
  const ModelSettings today;
  const Demand first = s.demands[0];
  if (first.isShare || first.value < 0 || first.value > 7) return false;
  for (int g = 1; g < s.groups; ++g)
    if (!(s.demands[g] == first)) return false;
  // Weights and trials are compared as derived values, so equivalent spellings match: shares 2, 2,
  // 2 reduce like 1, 1, 1, and 250,000 trials equal the default 0. The size and group count come
  // first, so different ones end the test before any weights are built.
  return s.width == today.width && s.height == today.height && s.groups == today.groups &&
         FillWeights(s) == FillWeights(today) && s.neighbourhood == today.neighbourhood && s.radius == today.radius &&
         s.moveRule == today.moveRule && s.redQuadrant && s.freeZone && s.TrialsInFrame() == today.TrialsInFrame() &&
         !UsesVariants(s);
}

}  // namespace vellorin
