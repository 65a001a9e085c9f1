// SPDX-License-Identifier: Apache-2.0
// The general path must leave exactly what the plain rule leaves, for every setting; and
// the plain rule at its defaults is today's model, which the fast path runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/general_model.h"
#include "tests/core/window_without_display.h"
#include "core/simulation.h"
#include "core/trial_engine.h"
#include "tests/core/each_generator.h"
#include "tests/core/plain_c_general.h"
#include "tests/core/reference_general.h"

namespace vellorin {
namespace {

// One row of a settings table. `set` changes a ModelSettings that starts at its defaults. `frames`
// and `map` come last and have defaults, so a row spells them out where it needs other values, and
// a row that wants a map must give the frame count too.
struct Case {
  const char* name;
  std::function<void(ModelSettings&)> set;
  int frames = 3;
  bool map = false;
};

// Compares cell by cell, stopping at the first difference. A fatal gtest assertion in a void
// helper returns from the helper and not from the test, so the caller goes on to its next check
// after a mismatch here.
void ExpectSameWorld(const GeneralModel& model, const reference::GeneralModel& plain) {
  for (int x = 0; x < model.Width(); ++x)
    for (int y = 0; y < model.Height(); ++y)
      ASSERT_EQ(model.Cell(x, y), plain.world[std::size_t(x)][std::size_t(y)]) << "cell " << x << "," << y;
}

// The same threshold map, threshold(x, y) at each cell, for the model and the plain rule.
void UseMap(GeneralModel& model, reference::GeneralModel& plain, const std::function<int(int, int)>& threshold) {
  // The model takes its map as one flat array, column after column, while the plain rule keeps a
  // table indexed by x and then y. In a world 35 high, cell (2, 3) is element 2 * 35 + 3 = 73. The
  // flat array holds bytes, so a threshold has to lie in 0..255 for both to see the same number.
  const int w = model.Width(), h = model.Height();
  std::vector<std::uint8_t> map(std::size_t(w) * std::size_t(h));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      map[std::size_t(x) * std::size_t(h) + std::size_t(y)] = std::uint8_t(threshold(x, y));
      plain.thresholds[std::size_t(x)][std::size_t(y)] = threshold(x, y);
    }
  model.SetThresholdMap(map);
  // The plain rule ignores its table of thresholds until this flag is set, so filling the table
  // alone would leave the two sides under different rules.
  plain.useMap = true;
}

// Everything but the size stays at its default. The rows assign this result to the whole settings
// object, so the assignment has to be the first statement of a row: whatever was set before it
// would be lost.
ModelSettings Small(int width, int height) {
  ModelSettings s;
  s.width = width;
  s.height = height;
  return s;
}

// The case's settings filled and run from each seed by the general model and by the plain
// rule: the same worlds, moves, random sequence, contentment and settledness every frame.
// Adds to `wrongGuesses`, when given, the guessed redraws that went wrong on the way.
void ExpectThePlainRule(const Case& c, std::initializer_list<std::uint32_t> seeds,
                        std::uint64_t* wrongGuesses = nullptr) {
  SCOPED_TRACE(c.name);
  ModelSettings settings;
  c.set(settings);
  // The settings are checked before a model is built from them, so a mistake in a row shows up as
  // a refused setting and not as a puzzling difference between two worlds.
  ASSERT_EQ(SettingsProblem(settings), "");
  for (std::uint32_t seed : seeds) {
    GeneralModel model(settings);
    reference::GeneralModel plain(settings);
    model.Fill(seed);
    plain.Fill(seed);
    // Equal states after filling mean that both sides stand at the same point of the random
    // sequence. Checked here, a difference in the fill cannot be mistaken for one in the trials.
    ASSERT_EQ(model.Random.State(), plain.State());
    // The remainder keeps thresholds in 0..8, the range of a count among the eight cells of a
    // Moore neighbourhood of radius 1. Adding the seed gives each seed another map: cell (2, 3)
    // has 14 + 9 + 1 = 24, so 6, with seed 1, and 14 + 9 + 99 = 122, so 5, with seed 99.
    if (c.map) UseMap(model, plain, [seed](int x, int y) { return (x * 7 + y * 3 + int(seed)) % 9; });
    ExpectSameWorld(model, plain);
    // Both generators restart from the same new seed, so the trials do not depend on how many
    // numbers the fill drew.
    model.Random.Seed(seed + 1);
    plain.Seed(seed + 1);
    std::uint64_t moves = 0;
    for (int frame = 0; frame < c.frames; ++frame) {
      // RunFrame returns the moves of one frame while the plain rule keeps a running total, so the
      // returns are summed before the two are compared.
      moves += model.RunFrame();
      plain.Frame();
      // The random state is compared before the cells, because one draw too many or too few makes
      // everything after it differ. When this line fails, the cells are not where the search
      // should begin.
      ASSERT_EQ(model.Random.State(), plain.State()) << "frame " << frame;
      ASSERT_EQ(moves, plain.moves) << "frame " << frame;
      ExpectSameWorld(model, plain);
      ASSERT_EQ(model.AllContent(), plain.AllContent()) << "frame " << frame;
      ASSERT_EQ(model.Settled(), plain.Settled()) << "frame " << frame;
    }
    // Added to and not assigned, so the caller's counter runs on over seeds and rows.
    if (wrongGuesses) *wrongGuesses += model.WrongGuesses();
  }
}

TEST(GeneralModel, MatchesThePlainRuleForEverySetting) {
  // Each row replaces the whole settings object and then changes what its name tells. The 5 x 5
  // world is the smallest that takes radius 2, since a neighbourhood 2 * 2 + 1 = 5 cells across
  // just fits. The row with 17 trials a frame runs 40 frames, 680 trials in all, as three frames
  // would do next to nothing.
  const Case cases[] = {
      {"odd sizes, wider than high", [](ModelSettings& s) { s = Small(37, 23); }},
      {"the smallest world, radius 2", [](ModelSettings& s) { s = Small(5, 5); s.radius = 2; s.DemandForAll(Demand::Count(4)); }},
      {"one group", [](ModelSettings& s) { s = Small(40, 40); s.groups = 1; }},
      {"two groups, dense, share demand", [](ModelSettings& s) {
         // Densities and shares are whole numbers of millionths: 970'000 fills 97% of the cells,
         // and a demand of 300'000 asks for 30%.
         s = Small(60, 45); s.groups = 2; s.density = 970'000; s.DemandForAll(Demand::Share(300'000)); }},
      {"six groups with zero and unequal shares", [](ModelSettings& s) {
         // The shares add up to 11 and two groups have none, so the fill must pass over groups 2
         // and 5. A cell is of group 1 with chance 0.812345 * 3 / 11, about 0.22.
         s = Small(50, 70); s.groups = 6; s.shares = {3, 0, 1, 5, 0, 2}; s.density = 812'345; s.DemandForAll(Demand::Count(1)); }},
      {"von Neumann radius 1", [](ModelSettings& s) { s = Small(41, 39); s.neighbourhood = Neighbourhood::VonNeumann; s.DemandForAll(Demand::Count(2)); }},
      {"von Neumann radius 3, shares", [](ModelSettings& s) {
         s = Small(44, 31); s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 3; s.DemandForAll(Demand::Share(501'234)); }},
      {"Moore radius 5", [](ModelSettings& s) { s = Small(33, 29); s.radius = 5; s.DemandForAll(Demand::Count(40)); }},
      {"a demand per group, counts and shares", [](ModelSettings& s) {
         // The three entries belong to groups 1 to 3, the groups in use by default. Counts and
         // shares stand side by side, so the kind of demand has to be looked up for each group.
         s = Small(48, 52); s.demands = {Demand::Count(2), Demand::Share(750'000), Demand::Count(0)}; }},
      {"unhappy agents move to satisfying places", [](ModelSettings& s) { s = Small(45, 45); s.moveRule = MoveRule::Unhappy; }},
      {"unhappy agents of a radius-2 neighbourhood", [](ModelSettings& s) {
         s = Small(47, 43); s.radius = 2; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Count(9)); }},
      {"unhappy agents of a von Neumann radius 3 move anywhere", [](ModelSettings& s) {
         s = Small(39, 50); s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 3; s.groups = 2;
         s.moveRule = MoveRule::UnhappyAny; s.DemandForAll(Demand::Share(550'000)); }},
      {"unhappy agents move anywhere", [](ModelSettings& s) {
         s = Small(45, 45); s.moveRule = MoveRule::UnhappyAny; s.groups = 2; s.DemandForAll(Demand::Share(500'000)); }},
      {"no red quadrant and no free zone", [](ModelSettings& s) {
         s = Small(36, 54); s.redQuadrant = false; s.freeZone = false; s.moveRule = MoveRule::Unhappy; }},
      {"few trials per frame, many frames", [](ModelSettings& s) { s = Small(30, 30); s.trialsPerFrame = 17; }, 40},
      {"density 0 and density 1", [](ModelSettings& s) { s = Small(20, 20); s.density = 0; }},
      {"full world: no move can happen", [](ModelSettings& s) { s = Small(20, 25); s.density = Million; }},
      {"the bitmap rule with a map", [](ModelSettings& s) { s = Small(40, 35); s.moveRule = MoveRule::Unhappy; }, 3, true},
  };
  // Each way of making positions ahead; some guessed redraws must go wrong (a group-1
  // agent came or went at a source guessed), so that the way back is checked too.
  ForEachPositionGenerator([&] {
    // Declared inside the lambda, so it starts at 0 for each generator. One generator with wrong
    // guesses cannot hide another without them, and the whole table has to run before the count is
    // tested.
    std::uint64_t wrongGuesses = 0;
    for (const Case& c : cases) ExpectThePlainRule(c, {1u, 99u}, &wrongGuesses);
    EXPECT_GT(wrongGuesses, 0u);
  });
}

// A world larger than the caches, where the trials ask for their cells ahead of time,
// take their guesses once the cells have arrived, and ask for a census only where an agent
// could move: with each rule, and with one group (every agent redrawn into the quadrant,
// every candidate moving), where some guesses must go wrong and the chain of guesses be
// followed again.
TEST(GeneralModel, MatchesThePlainRuleOnAWorldLargerThanTheCaches) {
  const Case cases[] = {
      {"destination rule", [](ModelSettings& s) { s.DemandForAll(Demand::Share(400'000)); }},
      {"unhappy rule", [](ModelSettings& s) { s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Share(400'000)); }},
      {"one group, every candidate moves", [](ModelSettings& s) { s.groups = 1; s.density = 500'000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is set before the row runs, so these rows, unlike those of the other tables, must
    // change single fields. A row assigning a fresh object would bring back the default size and
    // undo the point of the test.
    ModelSettings settings = Small(3200, 3000);  // 9.6 MB of cells
    // Three million trials are fewer than one for every three of the 9.6 million cells, so one
    // frame is scattered over the world and most cells are not revisited.
    settings.trialsPerFrame = 3'000'000;
    c.set(settings);
    GeneralModel model(settings);
    reference::GeneralModel plain(settings);
    model.Fill(5);
    plain.Fill(5);
    model.Random.Seed(6);
    plain.Seed(6);
    // With a single frame run, its return value can be held directly against the plain rule's
    // total.
    const std::uint64_t moves = model.RunFrame();
    plain.Frame();
    ASSERT_EQ(moves, plain.moves);
    ASSERT_EQ(model.Random.State(), plain.State());
    ExpectSameWorld(model, plain);
    // Wrong guesses are demanded of the one-group row alone, where every candidate moves. The
    // other two rows may or may not have them, so nothing is asserted there.
    if (settings.groups == 1) {
      EXPECT_GT(model.WrongGuesses(), 0u);
    }
  }
}

// Each variant of the rule, alone and with others, on both schedules: the same worlds,
// moves, random sequence and settled verdicts as the rule written out plainly.
TEST(GeneralModel, MatchesThePlainRuleWithEachVariant) {
  auto open = [](int w, int h) {
    ModelSettings s = Small(w, h);
    s.groups = 2;
    // A move distance is refused while the red quadrant is on, so the common start turns it off.
    // The rows that want the quadrant turn it on again after calling this, and leave the move
    // distance alone.
    s.redQuadrant = false;
    s.density = 900'000;
    return s;
  };
  // The lambdas hold `open` by reference, so the table must not outlive this test body. In the 15
  // x 22 world a distance of 7 is the widest that fits: 2 * 7 + 1 = 15 cells cover the narrower
  // side exactly once, and 8 would reach some cells from both directions.
  const Case cases[] = {
      {"move distance", [&](ModelSettings& s) { s = open(31, 23); s.moveDistance = 2; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Share(500'000)); }},
      {"move distance of half the world", [&](ModelSettings& s) { s = open(15, 22); s.moveDistance = 7; s.DemandForAll(Demand::Count(4)); }},
      {"attempts, destination rule, red quadrant", [&](ModelSettings& s) { s = open(30, 30); s.redQuadrant = true; s.attempts = 5; s.DemandForAll(Demand::Count(3)); }},
      {"attempts, unhappy rule", [&](ModelSettings& s) { s = open(26, 34); s.attempts = 30; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Share(600'000)); }},
      {"sweeps", [&](ModelSettings& s) { s = open(24, 21); s.schedule = Schedule::Sweeps; s.moveRule = MoveRule::UnhappyAny; s.DemandForAll(Demand::Share(500'000)); }},
      {"sweeps with the red quadrant and the free zone", [&](ModelSettings& s) { s = open(25, 25); s.groups = 3; s.redQuadrant = true; s.schedule = Schedule::Sweeps; s.DemandForAll(Demand::Count(2)); }},
      {"an upper like share", [&](ModelSettings& s) { s = open(28, 28); s.maxLikeShare = 700'000; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Share(300'000)); }},
      {"an upper share with a map", [&](ModelSettings& s) { s = open(28, 28); s.maxLikeShare = 800'000; s.moveRule = MoveRule::Unhappy; }, 3, true},
      {"a count spread", [&](ModelSettings& s) { s = open(27, 29); s.thresholdSpread = Demand::Count(2); s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Count(3)); }},
      {"a share spread, per-group demands", [&](ModelSettings& s) { s = open(30, 26); s.thresholdSpread = Demand::Share(250'000); s.demands = {Demand::Share(200'000), Demand::Share(700'000)}; }},
      {"a share spread around a demand of 0", [&](ModelSettings& s) { s = open(22, 24); s.thresholdSpread = Demand::Share(300'000); s.moveRule = MoveRule::Unhappy; s.demands = {Demand::Count(0), Demand::Share(400'000)}; }},
      {"noise", [&](ModelSettings& s) { s = open(25, 27); s.noise = 50'000; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Share(400'000)); }},
      {"NetLogo's recipe: sweeps, short moves, many attempts", [&](ModelSettings& s) {
         // A thousand attempts is the highest number the settings accept. A distance of 10 reaches
         // 21 cells across, which fits in the 31 of this world.
         s = open(31, 31); s.density = 950'000; s.freeZone = false; s.schedule = Schedule::Sweeps; s.moveDistance = 10;
         s.attempts = 1000; s.moveRule = MoveRule::UnhappyAny; s.DemandForAll(Demand::Share(300'000)); }, 8},
      {"everything at once", [&](ModelSettings& s) {
         s = open(33, 27); s.schedule = Schedule::Sweeps; s.moveDistance = 4; s.attempts = 3; s.maxLikeShare = 900'000;
         // The spread is a share because the demand on the next line is one; a share spread around
         // a count demand other than 0 would be refused.
         s.thresholdSpread = Demand::Share(150'000); s.noise = 20'000; s.moveRule = MoveRule::Unhappy;
         s.DemandForAll(Demand::Share(450'000)); }, 6},
  };
  for (const Case& c : cases) ExpectThePlainRule(c, {3u, 41u});
}

// Settled with the variants on small worlds made to end each way: nobody can move, or
// one agent still can.
TEST(GeneralModel, SettledWithVariantsAgreesWithThePlainRuleOnEndings) {
  // The remainders of the seed by different numbers pick the settings, so they combine in many
  // ways. Seed 10 gives a free zone, density 613'000, the unhappy rule, no distance limit, an
  // upper share of 75%, a spread of 40% and a demand of 20%.
  for (int seed = 1; seed <= 300; ++seed) {
    ModelSettings s = Small(9, 7);
    s.groups = 2;
    s.redQuadrant = false;
    s.freeZone = seed % 2 == 0;
    s.density = 600'000 + 1'300 * seed;
    s.moveRule = seed % 3 == 0 ? MoveRule::UnhappyAny : MoveRule::Unhappy;
    // The remainder by 4 gives at most 3, the widest distance a world 7 cells high allows, since 2
    // * 3 + 1 = 7. Seed 7 reaches it: 7 % 5 is 2, so the second branch is taken, and 7 % 4 is 3.
    s.moveDistance = seed % 5 < 2 ? 0 : seed % 4;
    // The highest demand below is 70%, so an upper share of 75% leaves room between the two
    // limits.
    s.maxLikeShare = seed % 5 == 0 ? 750'000 : Million;
    s.thresholdSpread = Demand::Share(seed % 3 == 1 ? 400'000 : 0);
    s.DemandForAll(Demand::Share(100'000 * (seed % 8)));
    ASSERT_EQ(SettingsProblem(s), "") << seed;
    GeneralModel model(s);
    reference::GeneralModel plain(s);
    model.Fill(std::uint32_t(seed));
    plain.Fill(std::uint32_t(seed));
    model.Random.Seed(7);
    plain.Seed(7);
    for (int frame = 0; frame < 20; ++frame) {
      // The verdict is asked before the frame runs, so the freshly filled world is judged too. The
      // frames go on after a world has settled, and the verdict must still agree then.
      ASSERT_EQ(model.Settled(), plain.Settled()) << "seed " << seed << " frame " << frame;
      model.RunFrame();
      plain.Frame();
    }
  }
}

TEST(GeneralModel, AtItsDefaultsThePlainRuleIsTodaysModel) {
  for (int threshold : {0, 3, 6}) {
    ModelSettings settings;
    settings.DemandForAll(Demand::Count(threshold));
    EXPECT_TRUE(IsTodaysModel(settings));
    // The function handed to the simulation supplies its fill seed, 77, which is why the general
    // model is filled with 77 below.
    Simulation fast([] { return 77; });
    fast.FillWorld();
    // The 78 and the 2 correspond to the reseeding with 78 and the two frames' worth of trials
    // given to the general model. If one side changes, the other must follow or the worlds part.
    RunWithoutWindow(fast, {78, 2, threshold, false});
    GeneralModel general(settings);
    general.Fill(77);
    general.Random.Seed(78);
    // Both frames are run as one block of trials, so the result must not depend on where one frame
    // ends and the next begins.
    general.RunTrials(2 * settings.TrialsInFrame());
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(general.Cell(x, y), fast.World.Get(x, y)) << x << "," << y;
    EXPECT_EQ(general.Random.State(), fast.Random.State());
  }
}

TEST(GeneralModel, AFilledWorldHasTheDensityAndSharesAskedFor) {
  struct Case {
    std::int64_t density;
    std::array<int, MaxGroups> shares;
    int groups;
  };
  for (const Case& c : {Case{600'000, {1, 3}, 2}, Case{333'333, {5, 0, 2, 1, 1, 1}, 6}, Case{Million, {1}, 1}}) {
    ModelSettings settings;
    settings.width = 1000;
    settings.height = 800;
    settings.groups = c.groups;
    settings.density = c.density;
    settings.shares = c.shares;
    ASSERT_EQ(SettingsProblem(settings), "");
    GeneralModel model(settings);
    model.Fill(2026);
    // Slot 0 counts empty cells and slots 1 to MaxGroups the groups, hence one slot more than
    // there are groups.
    std::array<std::int64_t, MaxGroups + 1> counts{};
    for (int x = 0; x < settings.width; ++x)
      for (int y = 0; y < settings.height; ++y) ++counts[std::size_t(model.Cell(x, y))];
    const double cells = 1000.0 * 800.0, d = double(c.density) / Million;
    int shareSum = 0;
    for (int g = 0; g < c.groups; ++g) shareSum += c.shares[std::size_t(g)];
    // Each count within five standard deviations of its expectation (binomial).
    auto expectNear = [&](std::int64_t count, double p, const char* what) {
      // With density 0.6 and shares 1 and 3, group 1 has p = 0.6 / 4 = 0.15: 120'000 cells
      // expected, a deviation of about 319, so a margin of about 1'597. At p = 0 or 1 the
      // deviation is 0 and the tiny addend leaves room for rounding alone, which makes the count
      // exact. The fixed seed makes the outcome repeatable.
      EXPECT_NEAR(double(count), cells * p, 5 * std::sqrt(cells * p * (1 - p)) + 1e-9) << what << " " << c.density;
    };
    expectNear(counts[0], 1 - d, "empty");
    // The multiplication by d comes first and makes the whole expression floating point. Dividing
    // the integers first would turn 1 / 4 into 0.
    for (int g = 0; g < c.groups; ++g) expectNear(counts[std::size_t(g + 1)], d * c.shares[std::size_t(g)] / shareSum, "group");
    for (int g = c.groups; g < MaxGroups; ++g) EXPECT_EQ(counts[std::size_t(g + 1)], 0);
  }
}

TEST(ModelSettings, TheDefaultsAfterReductionAreTodaysModelAndNothingElseIs) {
  ModelSettings reduced;
  reduced.density = 750'000;
  reduced.shares = {2, 2, 2, 0, 0, 0};
  // A density of 750'000 leaves 250'000 for empty cells and gives 250'000 to each of the three
  // groups, which reduces to 1, 1, 1, 1. Recognition works on these reduced weights, so shares of
  // 2, 2, 2 still count as the default model.
  EXPECT_EQ(FillWeights(reduced), (std::vector<std::int64_t>{1, 1, 1, 1}));
  EXPECT_TRUE(IsTodaysModel(reduced));
  const std::function<void(ModelSettings&)> changes[] = {
      [](ModelSettings& s) { s.width = 501; },
      [](ModelSettings& s) { s.groups = 2; },
      [](ModelSettings& s) { s.density = 750'001; },
      [](ModelSettings& s) { s.shares[1] = 2; },
      [](ModelSettings& s) { s.neighbourhood = Neighbourhood::VonNeumann; },
      [](ModelSettings& s) { s.radius = 2; },
      [](ModelSettings& s) { s.demands[2] = Demand::Count(2); },
      [](ModelSettings& s) { s.DemandForAll(Demand::Share(300'000)); },
      [](ModelSettings& s) { s.DemandForAll(Demand::Count(8)); },
      [](ModelSettings& s) { s.moveRule = MoveRule::Unhappy; },
      [](ModelSettings& s) { s.redQuadrant = false; },
      [](ModelSettings& s) { s.freeZone = false; },
      [](ModelSettings& s) { s.trialsPerFrame = 1000; },
      [](ModelSettings& s) { s.redQuadrant = false; s.moveDistance = 3; },
      [](ModelSettings& s) { s.attempts = 2; },
      [](ModelSettings& s) { s.schedule = Schedule::Sweeps; },
      [](ModelSettings& s) { s.maxLikeShare = 999'999; },
      [](ModelSettings& s) { s.thresholdSpread = Demand::Count(1); },
      [](ModelSettings& s) { s.noise = 1; },
  };
  for (const auto& change : changes) {
    ModelSettings s;
    change(s);
    // The index of the failing row is found by pointer subtraction, which works because `change`
    // refers to the array element itself. A loop over copies would subtract unrelated addresses.
    EXPECT_FALSE(IsTodaysModel(s)) << &change - changes;
  }
}

TEST(ModelSettings, EachBadValueIsRefusedWithItsReason) {
  // Limits are tried just outside their range where that is possible, such as 4 and 40'001 for
  // sizes of 5..40'000. Shares beyond the groups in use do not count: {0, 0, 0, 5, 5, 5} adds up
  // to 0 for three groups. Messages number groups from 1, so demands[1] is group 2, and with a
  // single group the number is left out.
  const std::pair<std::function<void(ModelSettings&)>, const char*> cases[] = {
      {[](ModelSettings& s) { s.width = 4; }, "the width must be 5..40000, not 4"},
      {[](ModelSettings& s) { s.height = 40'001; }, "the height must be 5..40000, not 40001"},
      {[](ModelSettings& s) { s.groups = 7; }, "groups must be 1..6, not 7"},
      {[](ModelSettings& s) { s.density = Million + 1; }, "the density must be 0..1"},
      {[](ModelSettings& s) { s.shares = {0, 0, 0, 5, 5, 5}; }, "the group shares add up to 0"},
      {[](ModelSettings& s) { s.shares = {1000, 1000, 1, 0, 0, 0}; }, "the group shares add up to more than 2000"},
      {[](ModelSettings& s) { s.shares[0] = -1; }, "group shares must not be negative"},
      {[](ModelSettings& s) { s.radius = 6; }, "the radius must be 1..5, not 6"},
      {[](ModelSettings& s) { s.width = 6; s.radius = 3; }, "at least 2 x radius + 1 = 7 cells wide"},
      {[](ModelSettings& s) { s.demands[1] = Demand::Count(9); }, "the demand of group 2 must be a count 0..8, not 9"},
      {[](ModelSettings& s) { s.DemandForAll(Demand::Share(Million + 1)); }, "the demand of group 1 must be a share 0%..100%"},
      {[](ModelSettings& s) { s.trialsPerFrame = -1; }, "trials per frame must be"},
      {[](ModelSettings& s) { s.redQuadrant = false; s.width = 20; s.height = 9; s.moveDistance = 5; },
       "the move distance must be 0..4 for a 20 x 9 world, not 5"},
      {[](ModelSettings& s) { s.moveDistance = 2; }, "a move distance needs the red quadrant off"},
      {[](ModelSettings& s) { s.attempts = 1001; }, "attempts must be 1..1000, not 1001"},
      {[](ModelSettings& s) { s.schedule = Schedule::Sweeps; s.trialsPerFrame = 1000; },
       "trials per frame cannot be set with the sweeps schedule"},
      {[](ModelSettings& s) { s.maxLikeShare = Million + 1; }, "the upper like share must be 0%..100%"},
      {[](ModelSettings& s) { s.noise = -1; }, "the noise must be 0..1"},
      {[](ModelSettings& s) { s.thresholdSpread = Demand::Count(9); }, "the threshold spread must be a count 0..8"},
      {[](ModelSettings& s) { s.DemandForAll(Demand::Count(2)); s.demands[2] = Demand::Share(0); s.thresholdSpread = Demand::Share(100'000); },
       "the threshold spread is a share, so the demand of group 1 must be a share too (or 0)"},
      {[](ModelSettings& s) { s.groups = 1; s.DemandForAll(Demand::Share(300'000)); s.thresholdSpread = Demand::Count(1); },
       "the threshold spread is a count, so the demand must be a count too (or 0)"},
  };
  for (const auto& [change, reason] : cases) {
    ModelSettings s;
    change(s);
    // The reason is looked for anywhere in the message, so text around it may change without
    // breaking the row.
    EXPECT_NE(SettingsProblem(s).find(reason), std::string::npos) << SettingsProblem(s) << " / " << reason;
  }
  EXPECT_EQ(SettingsProblem(ModelSettings{}), "");
}

// The plain C loop the benchmarks measure the engine against makes the plain rule's moves.
TEST(PlainCGeneral, MakesThePlainRulesMoves) {
  struct LoopCase {
    int side, radius;
    bool vonNeumann, share;
    MoveRule rule;
    bool quadrantAndZone;
  };
  for (const LoopCase c : {LoopCase{60, 1, false, false, MoveRule::Destination, true}, LoopCase{45, 2, true, true, MoveRule::Unhappy, false},
                          LoopCase{50, 3, false, true, MoveRule::UnhappyAny, true}}) {
    SCOPED_TRACE(c.side);
    ModelSettings settings;
    settings.width = c.side;
    // The height differs from the width, so swapping x and y or using the wrong side as the stride
    // of the flat array would show.
    settings.height = c.side + 7;
    settings.radius = c.radius;
    settings.neighbourhood = c.vonNeumann ? Neighbourhood::VonNeumann : Neighbourhood::Moore;
    settings.DemandForAll(c.share ? Demand::Share(400'000) : Demand::Count(3));
    settings.moveRule = c.rule;
    settings.redQuadrant = settings.freeZone = c.quadrantAndZone;
    reference::GeneralModel plain(settings);
    plain.Fill(21);
    plain.Seed(22);
    std::vector<unsigned char> cells(std::size_t(settings.width) * std::size_t(settings.height));
    for (int x = 0; x < settings.width; ++x)
      for (int y = 0; y < settings.height; ++y)
        cells[std::size_t(x) * std::size_t(settings.height) + std::size_t(y)] = std::uint8_t(plain.world[std::size_t(x)][std::size_t(y)]);
    // The loop works directly in `cells`, which must stay in place until the last comparison. The
    // plain rule's state is read here, before its trials run; read later, the two would start from
    // different points of the sequence. One demand value is enough because every group was given
    // the same.
    reference::PlainCGeneral loop{settings.width, settings.height, settings.radius, c.vonNeumann, c.share, settings.demands[0].value,
                                  int(c.rule), c.quadrantAndZone, c.quadrantAndZone, cells.data(), plain.State(), 0};
    for (int trial = 0; trial < 20'000; ++trial) plain.Trial();
    reference::PlainCGeneralTrials(&loop, 20'000);
    EXPECT_EQ(loop.moves, plain.moves);
    EXPECT_EQ(loop.state, plain.State());
    for (int x = 0; x < settings.width; ++x)
      for (int y = 0; y < settings.height; ++y)
        ASSERT_EQ(int(cells[std::size_t(x) * std::size_t(settings.height) + std::size_t(y)]), plain.world[std::size_t(x)][std::size_t(y)]);
    // Two worlds that never changed would agree as well, so at least one move is required.
    EXPECT_GT(loop.moves, 0u);
  }
}

}  // namespace
}  // namespace vellorin
