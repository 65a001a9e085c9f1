// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "core/random_source.h"
#include "core/trial_draws.h"
#include "core/model_settings.h"
#include "core/simulation.h"
#include "tests/core/reference_model.h"

namespace vellorin {
namespace {

// Checks the random source against fixed sequences, a second generator model, a jump-ahead, and
// plain %, then checks how a simulation seeds itself from its clock. The tests compare State as
// well as values, since equal outputs alone would not show that the same number of draws was
// spent.
TEST(RandomSource, KnownSequencesForSeedsZeroAndOne) {
  const std::array<std::pair<std::uint32_t, std::array<std::int32_t, 4>>, 2> cases = {{
      {0u, {346, 13854878, 1621890440, 816282396}},
      {1u, {1410184549, 672584604, 1915668986, 576821944}},
  }};
  for (const auto& [seed, expected] : cases) {
    RandomSource random;
    random.Seed(seed);
    for (std::int32_t value : expected) EXPECT_EQ(random.NextRaw(), value) << "seed " << seed;
  }
}

TEST(RandomSource, BelowZeroIsZeroAndDrawsNothing) {
  RandomSource random;
  random.Seed(5);
  const std::uint64_t before = random.State();
  EXPECT_EQ(random.Below(0), 0);
  EXPECT_EQ(random.State(), before);
  RandomSource twin;
  // The twin has drawn nothing, so a match shows that Below(0) left the sequence at its start and
  // that Below(500) is one raw draw reduced by %.
  twin.Seed(5);
  EXPECT_EQ(random.Below(500), twin.NextRaw() % 500);
}

TEST(RandomSource, AgreesWithTheHalfWordModelAndJumpsAhead) {
  for (std::uint32_t seed : {0u, 1u, 1734234000u, 0xFFFFFFFFu}) {
    RandomSource random;
    reference::Model model;
    random.Seed(seed);
    model.Seed(seed);
    const std::uint64_t start = random.State();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(random.NextRaw(), model.NextRaw()) << "seed " << seed;
    EXPECT_EQ(random.State(), model.State());
    // One jump of 1000 steps from the saved start must land where the 1000 single draws above
    // ended.
    EXPECT_EQ(RandomJump::Steps(1000).Apply(start), random.State());
  }
}

// The remainder by multiplication the trials made ahead use, against %, for every side a
// world may have (and its half) at the raw values' edges and at random ones.
TEST(RandomSource, RemaindersByMultiplicationAreExact) {
  RandomSource random;
  random.Seed(3);
  for (std::uint32_t d = 2; d <= std::uint32_t(MaxSide); ++d) {
    const draws::Divisor divisor(d);
    // The last value is one below a multiple of d, so its remainder is the largest, d - 1; for d =
    // 3 it is 2147483645, remainder 2.
    for (std::uint32_t n : {0u, 1u, d - 1, d, d + 1, 0x7FFFFFFFu, 0x7FFFFFFFu - d, 0x7FFFFFFFu / d * d - 1})
      ASSERT_EQ(divisor.Remainder(n), n % d) << n << " % " << d;
    for (int i = 0; i < 200; ++i) {
      const std::uint32_t n = std::uint32_t(random.NextRaw());
      ASSERT_EQ(divisor.Remainder(n), n % d) << n << " % " << d;
    }
  }
}

TEST(RandomSource, SeedsFromTheClockInWholeSeconds) {
  std::int64_t now = 1'765'000'000;
  Simulation sim([&now] { return now; });
  sim.SeedFromClock();
  RandomSource expected;
  expected.Seed(static_cast<std::uint32_t>(now));
  EXPECT_EQ(sim.Random.State(), expected.State());
}

}  // namespace
}  // namespace vellorin
