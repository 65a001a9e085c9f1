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

}  // namespace vellorin::experiments
