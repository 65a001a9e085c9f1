// SPDX-License-Identifier: Apache-2.0
#pragma once

// Variance-based sensitivity indices by Saltelli's scheme: two independent samples A and B
// of N points in the unit cube of k settings, and for each setting i the points AB_i, A with
// its i-th coordinate taken from B. From a measure's values there, each setting's
// first-order index (the share of the measure's variance it explains alone; Saltelli et al.
// 2010) and total-order index (alone and with every other; Jansen 1999), with bootstrap 95%
// intervals.
#include <cstdint>
#include <vector>

namespace vellorin::experiments {

// The design's points in the unit cube, each coordinate in millionths (0..999,999): for
// j = 0..N-1 the points A_j, B_j, AB_1j, ..., AB_kj, N (k + 2) in all. A's and B's
// coordinates are RandomBelow(10^6) from the seed, A_j's k of them then B_j's.
std::vector<std::vector<std::int64_t>> SaltelliPoints(std::size_t samples, std::size_t settings, std::uint32_t seed);

struct SensitivityIndex {
  double first = 0, firstLow = 0, firstHigh = 0;
  double total = 0, totalLow = 0, totalHigh = 0;
};

// Each setting's indices from a measure's values at the points, in SaltelliPoints' order:
// S_i = mean(f(B) (f(AB_i) - f(A))) / V and ST_i = mean((f(A) - f(AB_i))^2) / 2V, V the
// variance of f over A and B together; intervals are the 2.5 and 97.5 percentiles of 1000
// resamples of the j with replacement (drawn from `seed`). A measure that does not vary
// has every index 0.
std::vector<SensitivityIndex> SobolIndices(const std::vector<double>& values, std::size_t settings, std::uint32_t seed);

// Morris's elementary effects (Morris 1991): R trajectories of k + 1 points each on a grid of
// 4 levels of the unit cube (0, 1/3, 2/3, 1), steps of D = 2/3. From the seed, per
// trajectory: each coordinate of the base point RandomBelow(2) levels up (0 or 1/3); then the
// order of the coordinates moved, for i = k - 1 down to 1 a swap of entries i and
// RandomBelow(i + 1); each is moved in turn by +D. Coordinates in millionths, 0..999,999 (a
// level l is l x 333,333).
std::vector<std::vector<std::int64_t>> MorrisPoints(std::size_t trajectories, std::size_t settings, std::uint32_t seed);

struct ElementaryEffects {
  double meanAbsolute = 0, mean = 0, deviation = 0;  // mu* (Campolongo et al. 2007), mu, sigma
};

// Each setting's effects from a measure's values at MorrisPoints' points: along each
// trajectory, the step that moves setting i gives EE_i = (f(after) - f(before)) / D.
std::vector<ElementaryEffects> MorrisEffects(const std::vector<std::vector<std::int64_t>>& points,
                                             const std::vector<double>& values, std::size_t settings);

}  // namespace vellorin::experiments
