// SPDX-License-Identifier: Apache-2.0
#pragma once

// The numbers a study reports of a measure over its runs: mean, sample standard deviation
// and the 95% confidence interval of the mean by Student's t.
#include <cstddef>
#include <vector>

namespace vellorin::analysis {

struct Spread {
  std::size_t n = 0;
  double mean = 0;
  double sd = 0;  // sample (n - 1); NaN for fewer than two values, which have no spread
  double ci95Low = 0, ci95High = 0;  // mean -+ t(0.975, n - 1) sd / sqrt(n); NaN for fewer than two values
  // The interval to draw: the mean alone where there is none.
  double DrawnLow() const { return n < 2 ? mean : ci95Low; }
  double DrawnHigh() const { return n < 2 ? mean : ci95High; }
};

Spread SpreadOf(const std::vector<double>& values);

// The same numbers of values seen one at a time, in constant memory (a study's report
// over a million runs keeps no list of them): the mean is the sum over the count, and
// the squares are added by Welford's update, which loses nothing to cancellation. SpreadOf
// is this over a list.
class RunningSpread {
 public:
  void Add(double value);
  Spread Get() const;
  std::size_t Count() const { return n_; }

 private:
  std::size_t n_ = 0;
  double sum_ = 0, runningMean_ = 0, squares_ = 0;
};

// The 0.975 quantile of Student's t with `degrees` degrees of freedom (1 or more).
double StudentT975(double degrees);

}  // namespace vellorin::analysis
