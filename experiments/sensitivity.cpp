// SPDX-License-Identifier: Apache-2.0
#include "experiments/sensitivity.h"

#include <algorithm>
#include <cmath>

#include "core/random_source.h"

namespace vellorin::experiments {

// Builds the point designs of two sensitivity methods and turns a measure's values at those points
// into estimates for each setting. Points and values are matched by position alone, so the values
// must come back in the order the points were returned, with the same number of settings.
// SobolIndices runs Estimate once over the whole design for the indices, then on resampled sample
// numbers for their intervals. MorrisEffects needs the points as well, because it finds the moved
// setting by comparing neighbours. The draws come from a generator seeded in each call, so their
// order is part of the result.
std::vector<std::vector<std::int64_t>> SaltelliPoints(std::size_t samples, std::size_t settings, std::uint32_t seed) {
  RandomSource random;
  random.Seed(seed);
  std::vector<std::vector<std::int64_t>> points;
  points.reserve(samples * (settings + 2));
  for (std::size_t j = 0; j < samples; ++j) {
    std::vector<std::int64_t> a(settings), b(settings);
    for (std::int64_t& x : a) x = random.Below(1'000'000);
    for (std::int64_t& x : b) x = random.Below(1'000'000);
    points.push_back(a);
    points.push_back(b);
    for (std::size_t i = 0; i < settings; ++i) {
      std::vector<std::int64_t> mixed = a;
      mixed[i] = b[i];
      points.push_back(std::move(mixed));
    }
  }
  return points;
}

namespace {

// The indices from the samples `chosen` (indices j, with repeats when resampled).
void Estimate(const std::vector<double>& values, std::size_t settings, const std::vector<std::size_t>& chosen,
              std::vector<double>& first, std::vector<double>& total) {
  // One sample fills settings + 2 consecutive values: A, B, then the mixed points from offset 2.
  // With 3 settings, sample 2 starts at 10 and its mixed value for setting 1 is at 13.
  const std::size_t stride = settings + 2;
  const double n = double(chosen.size());
  double sum = 0, squares = 0;
  for (const std::size_t j : chosen)
    for (const std::size_t at : {j * stride, j * stride + 1}) {
      sum += values[at];
      squares += values[at] * values[at];
    }
  // The variance pools the A and B values, two per chosen sample, hence 2n; the mixed points are
  // left out of it.
  const double mean = sum / (2 * n), variance = squares / (2 * n) - mean * mean;
  first.assign(settings, 0);
  total.assign(settings, 0);
  // Written as a negated test so that a NaN variance, as an empty choice gives (0 / 0), also
  // leaves the zeros assigned above, as does a difference that rounding pushed below zero.
  if (!(variance > 1e-15)) return;
  for (std::size_t i = 0; i < settings; ++i) {
    double s = 0, t = 0;
    for (const std::size_t j : chosen) {
      const double a = values[j * stride], b = values[j * stride + 1], ab = values[j * stride + 2 + i];
      s += b * (ab - a);
      t += (a - ab) * (a - ab);
    }
    first[i] = s / n / variance;
    total[i] = t / (2 * n) / variance;
  }
}

}  // namespace

std::vector<SensitivityIndex> SobolIndices(const std::vector<double>& values, std::size_t settings, std::uint32_t seed) {
  // Integer division: values after the last whole block of settings + 2 are not used.
  const std::size_t samples = values.size() / (settings + 2);
  std::vector<std::size_t> every(samples);
  for (std::size_t j = 0; j < samples; ++j) every[j] = j;
  std::vector<double> first, total;
  Estimate(values, settings, every, first, total);
  constexpr int Resamples = 1000;
  RandomSource random;
  random.Seed(seed);
  std::vector<std::vector<double>> firsts(settings), totals(settings);
  std::vector<std::size_t> chosen(samples);
  std::vector<double> f, t;
  for (int r = 0; r < Resamples; ++r) {
    // Whole samples are drawn, not single values, so the A, B and mixed values that Estimate
    // subtracts from one another still belong together.
    for (std::size_t& j : chosen) j = std::size_t(random.Below(std::int32_t(samples)));
    Estimate(values, settings, chosen, f, t);
    for (std::size_t i = 0; i < settings; ++i) {
      firsts[i].push_back(f[i]);
      totals[i].push_back(t[i]);
    }
  }
  // Sorts the caller's vector in place and picks an element without interpolating: of 1000
  // resamples, 0.025 takes index 25 and 0.975 index 975. The min keeps the index inside the sample
  // for p = 1.
  auto percentile = [](std::vector<double>& sample, double p) {
    std::sort(sample.begin(), sample.end());
    return sample[std::min(sample.size() - 1, std::size_t(p * double(sample.size())))];
  };
  std::vector<SensitivityIndex> indices(settings);
  for (std::size_t i = 0; i < settings; ++i)
    indices[i] = {first[i], percentile(firsts[i], 0.025), percentile(firsts[i], 0.975),
                  total[i], percentile(totals[i], 0.025), percentile(totals[i], 0.975)};
  return indices;
}

namespace {

// Three levels make 999,999, so a base coordinate of 0 or 333,333 raised by two levels ends on
// 666,666 or 999,999 and stays below a million.
constexpr std::int64_t Level = 333'333;  // a third of the unit, in millionths
constexpr double Step = 2.0 / 3.0;       // D, two levels

}  // namespace

std::vector<std::vector<std::int64_t>> MorrisPoints(std::size_t trajectories, std::size_t settings, std::uint32_t seed) {
  RandomSource random;
  random.Seed(seed);
  std::vector<std::vector<std::int64_t>> points;
  points.reserve(trajectories * (settings + 1));
  for (std::size_t t = 0; t < trajectories; ++t) {
    std::vector<std::int64_t> point(settings);
    for (std::int64_t& x : point) x = random.Below(2) * Level;
    std::vector<std::size_t> order(settings);
    for (std::size_t i = 0; i < settings; ++i) order[i] = i;
    // The test sees i before the decrement and the body after it, so i runs from settings - 1 down
    // to 1, and 0 or 1 settings need no swap.
    for (std::size_t i = settings; i-- > 1;) std::swap(order[i], order[std::size_t(random.Below(std::int32_t(i + 1)))]);
    points.push_back(point);
    for (const std::size_t i : order) {
      // The point carries its earlier moves along, so neighbouring points differ in exactly one
      // coordinate; MorrisEffects relies on that to credit a change to one setting.
      point[i] += 2 * Level;
      points.push_back(point);
    }
  }
  return points;
}

std::vector<ElementaryEffects> MorrisEffects(const std::vector<std::vector<std::int64_t>>& points,
                                             const std::vector<double>& values, std::size_t settings) {
  std::vector<std::vector<double>> effects(settings);
  for (std::size_t start = 0; start + settings < points.size() + 1 && start < values.size(); start += settings + 1)
    for (std::size_t s = 1; s <= settings; ++s) {
      // The moved setting is recognised by its changed coordinate, so the order of moves need not
      // be passed along. A rise in value from 0.5 to 0.7 on an upward step gives 0.2 / (2/3) =
      // 0.3; a downward step divides by -D, which keeps the sign's meaning.
      const std::vector<std::int64_t>& before = points[start + s - 1];
      const std::vector<std::int64_t>& after = points[start + s];
      for (std::size_t i = 0; i < settings; ++i)
        if (after[i] != before[i])
          effects[i].push_back((values[start + s] - values[start + s - 1]) / (after[i] > before[i] ? Step : -Step));
    }
  std::vector<ElementaryEffects> result(settings);
  for (std::size_t i = 0; i < settings; ++i) {
    const std::vector<double>& e = effects[i];
    // A setting that no step moved keeps the zeros of a default ElementaryEffects.
    if (e.empty()) continue;
    double sum = 0, absolute = 0;
    for (const double x : e) {
      sum += x;
      absolute += std::fabs(x);
    }
    const double mean = sum / double(e.size());
    double squares = 0;
    for (const double x : e) squares += (x - mean) * (x - mean);
    // Effects of 0.3 and -0.3 have mean 0 but mean absolute 0.3, and deviation sqrt(0.18 / 1),
    // about 0.42. The deviation divides by one less than the count, so a single effect is given 0.
    result[i] = {absolute / double(e.size()), mean, e.size() > 1 ? std::sqrt(squares / double(e.size() - 1)) : 0.0};
  }
  return result;
}

}  // namespace vellorin::experiments
