// SPDX-License-Identifier: Apache-2.0
#pragma once

// The fast trial loop's working memory and its choice of position generator.
#include <cstdint>
#include <vector>

namespace vellorin {

// How the loop finds the trials' random positions: made ahead, eight at a time, with
// AVX-512 or AVX2; or drawn trial by trial (any processor).
enum class PositionGenerator { Automatic, Vector512, Vector256, Scalar };

// Forces one generator for every simulation (tests and benchmarks); Automatic picks the
// fastest this processor runs.
void ForcePositionGenerator(PositionGenerator generator);
// The one Automatic picks here, and whether this processor can run a given one.
PositionGenerator BestPositionGenerator();
bool Supported(PositionGenerator generator);
// The one in use: the one forced, when this processor runs it, or the best.
PositionGenerator ChosenPositionGenerator();

// What the fast loop keeps between calls: the frame's log of moves for painting, and a
// count of wrong guesses (for measuring).
struct TrialEngineCache {
  std::vector<std::uint32_t> moveLog;  // destination (with the mover's code) and source per move
  std::uint64_t mispredictions = 0;
};

}  // namespace vellorin
