// SPDX-License-Identifier: Apache-2.0
#include "analysis/statistics.h"

#include <cmath>
#include <limits>

namespace vellorin::analysis {

namespace {

// The regularised incomplete beta function I_x(a, b), by its continued fraction (Lentz's
// method), on the side where it converges fast.
double IncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Uses I_x(a, b) = 1 - I_(1-x)(b, a). The bound for the swapped call is (b + 1) / (a + b + 2),
  // exactly 1 minus this one, so the recursion flips once at most.
  if (x > (a + 1) / (a + b + 2)) return 1 - IncompleteBeta(b, a, 1 - x);
  // Summed as logarithms because the gamma values themselves would overflow for large a or b.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(1 - x)) / a;
  constexpr double Tiny = 1e-300;
  double f = 1, c = 1, d = 0;
  for (int i = 0; i <= 400; ++i) {
    const int m = i / 2;
    double numerator;
    if (i == 0) numerator = 1;
    else if (i % 2 == 0) numerator = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
    else numerator = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 + numerator * d;
    // Keeps the reciprocal below, and the division by c in the next round, away from zero.
    if (std::fabs(d) < Tiny) d = Tiny;
    d = 1 / d;
    c = 1 + numerator / c;
    if (std::fabs(c) < Tiny) c = Tiny;
    const double step = c * d;
    f *= step;
    if (std::fabs(1 - step) < 1e-15) break;
  }
  // The i = 0 round has numerator 1, so f converges to 1 plus the fraction; the 1 comes off here.
  return front * (f - 1);
}

// P(T <= t) for Student's t with `degrees` degrees of freedom, t >= 0.
double StudentCdf(double t, double degrees) {
  return 1 - 0.5 * IncompleteBeta(degrees / 2, 0.5, degrees / (degrees + t * t));
}

}  // namespace

double StudentT975(double degrees) {
  // Doubling brackets the quantile before the bisection: for 1 degree of freedom it is about
  // 12.706, so high stops at 16.
  double low = 0, high = 1;
  while (StudentCdf(high, degrees) < 0.975) high *= 2;
  for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
    const double middle = (low + high) / 2;
    (StudentCdf(middle, degrees) < 0.975 ? low : high) = middle;
  }
  return (low + high) / 2;
}

Spread SpreadOf(const std::vector<double>& values) {
  RunningSpread spread;
  for (double v : values) spread.Add(v);
  return spread.Get();
}

void RunningSpread::Add(double value) {
  ++n_;
  sum_ += value;
  const double delta = value - runningMean_;
  runningMean_ += delta / double(n_);
  // Needs delta from the old mean and the difference from the new one: for 2 then 4, delta is 2,
  // the mean becomes 3 and squares_ grows by 2 * 1 = 2.
  squares_ += delta * (value - runningMean_);
}

Spread RunningSpread::Get() const {
  Spread s;
  s.n = n_;
  // With no values the fields stay 0; the NaN marks begin at one value.
  if (n_ == 0) return s;
  s.mean = sum_ / double(n_);
  s.sd = s.ci95Low = s.ci95High = std::numeric_limits<double>::quiet_NaN();
  if (n_ < 2) return s;
  s.sd = std::sqrt(squares_ / double(n_ - 1));
  const double half = StudentT975(double(n_ - 1)) * s.sd / std::sqrt(double(n_));
  s.ci95Low = s.mean - half;
  s.ci95High = s.mean + half;
  return s;
}

}  // namespace vellorin::analysis
