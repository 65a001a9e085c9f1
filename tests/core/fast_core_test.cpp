// SPDX-License-Identifier: Apache-2.0
// The fast trial loop must leave exactly the state that the plain model leaves.
#include <gtest/gtest.h>

#include <memory>

#include "core/simulation.h"
#include "tests/core/plain_c_loop.h"
#include "tests/core/reference_model.h"

namespace vellorin {
namespace {

// Runs the same seeded trials through Simulation and through a simple reference model and demands
// identical results, down to the random state and the painted pixels. Each RunSetup picks the
// seed, rules, number of frames and position generator for one parameterised run. Both sides are
// filled from the same seed and given the same thresholds, then Simulation advances in batches
// while the model goes trial by trial. Further tests compare batches with single trials, and the
// plain C loop with the same model.
struct RunSetup {
  std::uint32_t seed;
  int desired;
  bool bmpRule;
  bool render;
  int frames;
  bool changeBetweenFrames = false;  // a new threshold, and a changed map, before each frame
  PositionGenerator generator = PositionGenerator::Automatic;
  // Many moves near group-1 agents: some of the generators' guessed steps must turn out
  // wrong, so that these runs check the way back from a wrong guess too.
  bool guessesGoWrong = false;
};

// Forces a position generator for one test, then gives the choice back.
struct ForcedGenerator {
  explicit ForcedGenerator(PositionGenerator generator) { ForcePositionGenerator(generator); }
  // Runs on every way out of the test, including the early return of a failed ASSERT, so a forced
  // generator cannot leak into the next test.
  ~ForcedGenerator() { ForcePositionGenerator(PositionGenerator::Automatic); }
};

void FillRandomThresholds(Simulation& sim, reference::Model& model, std::uint32_t seed) {
  RandomSource random;
  // Thresholds come from a separate source, because drawing them from the simulation's own would
  // advance the state that is compared at the end. The changed seed keeps the map from repeating
  // the numbers that filled the world.
  random.Seed(seed ^ 0x5EEDu);
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) {
      const int threshold = random.Below(8);
      sim.ThresholdMap.Set(x, y, threshold);
      model.thresholds[x][y] = threshold;
    }
}

void ExpectSameState(const Simulation& sim, const reference::Model& model) {
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y)
      ASSERT_EQ(sim.World.Get(x, y), model.world[x][y]) << "cell " << x << "," << y;
  // Equal states mean both sides stand at the same point of the random stream, so an extra or
  // missing draw shows up here even if the worlds happen to agree.
  EXPECT_EQ(sim.Random.State(), model.State());
  EXPECT_EQ(sim.SourceX, model.sourceX);
  EXPECT_EQ(sim.SourceY, model.sourceY);
  EXPECT_EQ(sim.DestX, model.destX);
  EXPECT_EQ(sim.DestY, model.destY);
  EXPECT_EQ(sim.NeighborCounts, model.counts);
  EXPECT_EQ(sim.DesiredNeighbors, model.desired);
  EXPECT_EQ(sim.MovesMade, model.moves);
}

// The mirrored ring must always hold the cells across the wrap.
void ExpectRingMirrorsTheEdges(const WorldGrid& world) {
  const std::uint8_t* bytes = world.Cells().Data();
  // The loops run one cell beyond each edge and skip the interior, which leaves the border ring
  // with its four corners.
  for (int x = -1; x <= WorldSize; ++x)
    for (int y = -1; y <= WorldSize; ++y) {
      if (x >= 0 && x < WorldSize && y >= 0 && y < WorldSize) continue;
      // Adding WorldSize first matters because % keeps the sign of a negative operand in C++: -1
      // maps to WorldSize - 1, and WorldSize maps to 0.
      const int wrappedX = (x + WorldSize) % WorldSize, wrappedY = (y + WorldSize) % WorldSize;
      ASSERT_EQ(bytes[TorusGrid::IndexOf(x, y)], world.Cells().At(wrappedX, wrappedY)) << x << "," << y;
    }
}

class FastCore : public testing::TestWithParam<RunSetup> {};

TEST_P(FastCore, MatchesThePlainModelBitForBit) {
  const RunSetup s = GetParam();
  // Skipping has to come before the generator is forced, since this processor could not run it.
  if (!Supported(s.generator)) GTEST_SKIP() << "this processor cannot run that position generator";
  const ForcedGenerator forced(s.generator);
  Simulation sim([&] { return s.seed; });
  reference::Model model;
  sim.FillWorld();
  model.Fill(s.seed);
  if (s.bmpRule) FillRandomThresholds(sim, model, s.seed);
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  if (s.render) model.surface.assign(pixels.size(), 0);
  // Runs without rendering get a null surface, so the trial code must not touch pixels when the
  // render switch is off.
  const PixelBuffer surface{s.render ? pixels.data() : nullptr, WorldSize, WorldSize, WorldSize};

  for (int frame = 0; frame < s.frames; ++frame) {
    // Starting from 1, six frames use the thresholds 1, 4, 7, 2, 5 and 0, so the value moves both
    // up and down between batches.
    const int desired = s.changeBetweenFrames ? (s.desired + 3 * frame) % 8 : s.desired;
    sim.DesiredNeighbors = desired;
    model.desired = desired;
    // Frame 0 runs on the random map first. The later edits then show whether a batch still works
    // from thresholds it saw earlier. The starting y shifts with the frame, so different cells
    // change each time.
    if (s.changeBetweenFrames && s.bmpRule && frame > 0)
      for (int x = 0; x < WorldSize; x += 7)
        for (int y = frame % 5; y < WorldSize; y += 5) {
          const int threshold = (x + y + frame) % 8;
          sim.ThresholdMap.Set(x, y, threshold);
          model.thresholds[x][y] = threshold;
        }
    // A whole frame goes through one call here, while the model makes the same number of separate
    // trials. Anything the fast path prepares ahead must therefore leave no trace at the end of a
    // batch.
    sim.RunTrials(TrialsPerFrame, {s.bmpRule, s.render}, surface);
    for (int i = 0; i < TrialsPerFrame; ++i) model.Trial(s.bmpRule, s.render);
  }
  ExpectSameState(sim, model);
  ExpectRingMirrorsTheEdges(sim.World);
  // Without this check the recovery from wrong guesses might never run and the test would still
  // pass. The scalar generator is exempt from it.
  if (s.guessesGoWrong && s.generator != PositionGenerator::Scalar) {
    EXPECT_GT(sim.Engine.mispredictions, 0u);
  }
  if (s.render) {
    EXPECT_EQ(pixels, model.surface);
  }
}

std::vector<RunSetup> Setups() {
  std::vector<RunSetup> setups;
  for (PositionGenerator generator :
       {PositionGenerator::Vector512, PositionGenerator::Vector256, PositionGenerator::Scalar}) {
    // Covers thresholds 0 to 7. Even ones also render, and those up to 3 are expected to produce
    // wrong guesses.
    for (int desired = 0; desired <= 7; ++desired)
      setups.push_back({std::uint32_t(1000 + desired), desired, false, desired % 2 == 0, 2, false, generator, desired <= 3});
    // The seeds include both ends of the 32-bit range. Odd ones, 1 and 0xFFFFFFFF, render as well.
    for (std::uint32_t seed : {0u, 1u, 4242u, 0xFFFFFFFFu})
      setups.push_back({seed, 3, true, seed % 2 == 1, 2, false, generator});
    setups.push_back({77, 4, false, true, 12, false, generator});  // a world well on its way to segregation
    setups.push_back({78, 1, false, false, 6, true, generator, true});  // the track bar moved between frames
    setups.push_back({79, 2, true, true, 6, true, generator});     // the map changed between frames
  }
  return setups;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FastCore, testing::ValuesIn(Setups()));

TEST(FastCore, SingleTrialsAndShortBatchesAgree) {
  Simulation batched([] { return 31; }), single([] { return 31; });
  batched.FillWorld();
  single.FillWorld();
  // The batches continue from one another, so the 1000 trials start from the state left by the
  // first six. Lengths 1 to 3 test batches that end almost as soon as they begin.
  for (int count : {1, 2, 3, 1000}) {
    batched.RunTrials(count, {}, {});
    for (int i = 0; i < count; ++i) single.RelocationTrial({}, {});
    EXPECT_EQ(batched.World, single.World);
    EXPECT_EQ(batched.Random.State(), single.Random.State());
    EXPECT_EQ(batched.NeighborCounts, single.NeighborCounts);
  }
}

// The benchmarks' baseline must run the same simulation.
TEST(PlainCLoop, AgreesWithThePlainModel) {
  for (int desired : {0, 3, 7}) {
    const auto plain = std::make_unique<reference::PlainCWorld>();
    reference::Model model;
    reference::PlainCFill(plain.get(), 900u + desired);
    model.Fill(900u + desired);
    // The threshold is set after both fills and must be the same on both sides before the first
    // trial.
    plain->desired = model.desired = desired;
    for (int i = 0; i < 2 * TrialsPerFrame; ++i) model.Trial(false, false);
    reference::PlainCTrials(plain.get(), 2 * TrialsPerFrame);
    // State and moves are compared before the cells, so they are still reported when a wrong cell
    // ends the test.
    EXPECT_EQ(plain->state, model.State()) << "threshold " << desired;
    EXPECT_EQ(plain->moves, model.moves) << "threshold " << desired;
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(plain->cell[x][y], model.world[x][y]) << x << "," << y;
  }
}

}  // namespace
}  // namespace vellorin
