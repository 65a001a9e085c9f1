// SPDX-License-Identifier: Apache-2.0
// The spread of a measure over runs, against textbook values.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/statistics.h"

namespace vellorin::analysis {
namespace {

TEST(Statistics, StudentsTMatchesTheTablesAndTheSpreadIsTheTextbooks) {
  // t(0.975, df) from the standard tables.
  const std::pair<double, double> table[] = {{1, 12.70620474}, {2, 4.30265273}, {3, 3.182446305}, {9, 2.262157163},
                                             {30, 2.042272456}, {100, 1.983971519}, {1e6, 1.959966}};
  for (const auto& [degrees, t] : table) EXPECT_NEAR(StudentT975(degrees), t, 1e-6 * t) << degrees;

  const Spread s = SpreadOf({2, 4, 4, 4, 5, 5, 7, 9});
  EXPECT_EQ(s.n, 8u);
  EXPECT_DOUBLE_EQ(s.mean, 5);
  EXPECT_NEAR(s.sd, std::sqrt(32.0 / 7), 1e-12);
  EXPECT_NEAR(s.ci95High - s.mean, 2.364624252 * std::sqrt(32.0 / 7) / std::sqrt(8.0), 1e-8);
  EXPECT_NEAR(s.mean - s.ci95Low, s.ci95High - s.mean, 1e-12);
  const Spread one = SpreadOf({0.25});
  EXPECT_EQ(one.mean, 0.25);  // one value has no spread: its sd and interval are undefined
  EXPECT_TRUE(std::isnan(one.sd));
  EXPECT_TRUE(std::isnan(one.ci95Low) && std::isnan(one.ci95High));
  EXPECT_EQ(SpreadOf({}).n, 0u);
}

TEST(Statistics, ValuesSeenOneAtATimeLoseNothingToAnOffset) {
  // Far from zero, a sum of squares minus the square of the sum cancels to noise.
  RunningSpread spread;
  for (double v : {2, 4, 4, 4, 5, 5, 7, 9}) spread.Add(1e9 + v);
  const Spread s = spread.Get();
  EXPECT_EQ(s.n, 8u);
  EXPECT_DOUBLE_EQ(s.mean, 1e9 + 5);
  EXPECT_NEAR(s.sd, std::sqrt(32.0 / 7), 1e-6);
  RunningSpread same;
  for (int i = 0; i < 1000; ++i) same.Add(0.1);
  EXPECT_EQ(same.Get().sd, 0);  // the same value throughout has no spread at all
}

}  // namespace
}  // namespace vellorin::analysis
