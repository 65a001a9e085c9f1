// SPDX-License-Identifier: Apache-2.0
// Trials run on several threads must leave what they leave on one: the same world, moves
// and random state after every frame, for every setting they run under and any number of
// threads, on worlds where neighbouring trials meet often and on one larger than the caches.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "core/general_model.h"
#include "core/parallel_trials.h"
#include "tests/core/each_generator.h"

namespace vellorin {
namespace {

struct Case {
  const char* name;
  std::function<void(ModelSettings&)> set;
  int frames = 4;
  bool map = false;
};

ModelSettings Open(int width, int height) {
  ModelSettings s;
  s.width = width;
  s.height = height;
  s.redQuadrant = false;
  return s;
}

void ExpectSameWorld(const GeneralModel& parallel, const GeneralModel& serial) {
  for (int x = 0; x < serial.Width(); ++x)
    ASSERT_TRUE(std::equal(serial.Column(x), serial.Column(x) + serial.Height(), parallel.Column(x))) << "column " << x;
}

void UseMap(GeneralModel& model, std::uint32_t seed) {
  const int w = model.Width(), h = model.Height();
  std::vector<std::uint8_t> map(std::size_t(w) * std::size_t(h));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) map[std::size_t(x) * std::size_t(h) + std::size_t(y)] = std::uint8_t((x * 7 + y * 3 + int(seed)) % 9);
  model.SetThresholdMap(map);
}

// Runs the case from `seed` on one thread and on `threads`, frame by frame; returns the
// trials run in sequence for meeting an earlier one of their block.
std::uint64_t ExpectTheSerialResult(const Case& c, int threads, std::uint32_t seed) {
  ModelSettings settings;
  c.set(settings);
  EXPECT_EQ(SettingsProblem(settings), "");
  EXPECT_TRUE(ParallelTrials::Takes(settings));
  GeneralModel serial(settings), parallel(settings);
  parallel.UseThreads(threads, true);
  serial.Fill(seed);
  parallel.Fill(seed);
  if (c.map) {
    UseMap(serial, seed);
    UseMap(parallel, seed);
  }
  serial.Random.Seed(seed + 1);
  parallel.Random.Seed(seed + 1);
  for (int frame = 0; frame < c.frames; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(parallel.RunFrame(), serial.RunFrame());
    EXPECT_EQ(parallel.Random.State(), serial.Random.State());
    ExpectSameWorld(parallel, serial);
  }
  EXPECT_EQ(parallel.ParallelRuns(), threads > 1 ? std::uint64_t(c.frames) : 0u);
  return parallel.ParallelDependent();
}

TEST(ParallelTrials, LeaveTheSerialWorldForEverySettingAndNumberOfThreads) {
  const Case cases[] = {
      {"50 x 50, the default rule", [](ModelSettings& s) { s = Open(50, 50); }},
      {"odd sizes, narrower than a tile row", [](ModelSettings& s) { s = Open(7, 61); s.groups = 2; }},
      {"two groups, dense, share demand", [](ModelSettings& s) {
         s = Open(60, 45); s.groups = 2; s.density = 970'000; s.DemandForAll(Demand::Share(300'000)); }},
      {"six groups with unequal shares", [](ModelSettings& s) {
         s = Open(50, 70); s.groups = 6; s.shares = {3, 0, 1, 5, 0, 2}; s.density = 812'345; s.DemandForAll(Demand::Count(1)); }},
      {"von Neumann radius 1", [](ModelSettings& s) {
         s = Open(41, 39); s.neighbourhood = Neighbourhood::VonNeumann; s.DemandForAll(Demand::Count(2)); }},
      {"von Neumann radius 3, shares", [](ModelSettings& s) {
         s = Open(44, 31); s.neighbourhood = Neighbourhood::VonNeumann; s.radius = 3; s.DemandForAll(Demand::Share(501'234)); }},
      {"Moore radius 5 on the smallest world that takes it", [](ModelSettings& s) {
         s = Open(11, 12); s.radius = 5; s.DemandForAll(Demand::Count(40)); }},
      {"Moore radius 4", [](ModelSettings& s) { s = Open(90, 77); s.radius = 4; s.DemandForAll(Demand::Count(30)); }},
      {"a demand per group, counts and shares", [](ModelSettings& s) {
         s = Open(48, 52); s.demands = {Demand::Count(2), Demand::Share(750'000), Demand::Count(0)}; }},
      {"unhappy agents, free zone off", [](ModelSettings& s) {
         s = Open(45, 45); s.freeZone = false; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Count(4)); }},
      {"unhappy agents move anywhere", [](ModelSettings& s) {
         s = Open(45, 45); s.moveRule = MoveRule::UnhappyAny; s.groups = 2; s.DemandForAll(Demand::Share(500'000)); }},
      {"few trials per frame, many frames", [](ModelSettings& s) { s = Open(30, 30); s.trialsPerFrame = 17; }, 40},
      {"more trials in a frame than a block holds", [](ModelSettings& s) {
         s = Open(64, 64); s.trialsPerFrame = 700'001; s.moveRule = MoveRule::Unhappy; s.DemandForAll(Demand::Count(3)); }, 2},
      {"full world", [](ModelSettings& s) { s = Open(20, 25); s.density = Million; }},
      {"a world where few trials of a block meet", [](ModelSettings& s) {
         s = Open(640, 480); s.groups = 2; s.density = 900'000; s.DemandForAll(Demand::Share(500'000)); }, 2},
      {"the bitmap rule", [](ModelSettings& s) { s = Open(40, 35); s.moveRule = MoveRule::Unhappy; }, 4, true},
  };
  // Each way of drawing the block's cells (vectors of each width, or none).
  ForEachPositionGenerator([&] {
    std::uint64_t dependent = 0;
    for (const int threads : {1, 2, 3, 8, 15}) {
      SCOPED_TRACE(threads);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dependent += ExpectTheSerialResult(c, threads, 7);
      }
    }
    // On worlds this small many trials meet earlier ones of their block.
    EXPECT_GT(dependent, 0u);
  });
}

TEST(ParallelTrials, LeaveTheSerialWorldOnAWorldLargerThanTheCaches) {
  const Case cases[] = {
      {"destination rule", [](ModelSettings& s) {
         s = Open(3200, 3000); s.trialsPerFrame = 2'000'000; s.groups = 2; s.DemandForAll(Demand::Share(400'000)); }, 2},
      {"unhappy rule, radius 2", [](ModelSettings& s) {
         s = Open(3200, 3000); s.trialsPerFrame = 2'000'000; s.radius = 2; s.moveRule = MoveRule::Unhappy;
         s.DemandForAll(Demand::Share(400'000)); }, 1},
  };
  ForEachPositionGenerator([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ExpectTheSerialResult(c, 8, 11);
    }
  });
}

// What the parallel frame cannot carry runs on one thread: the red quadrant's redraw and a
// variant; so do a world too small and a crew too small for threads to pay. A world large
// enough, with enough threads, is shared out.
TEST(ParallelTrials, SettingsTheyCannotCarryRunOnOneThread) {
  ModelSettings quadrant = Open(40, 40);
  quadrant.redQuadrant = true;
  ModelSettings variant = Open(40, 40);
  variant.moveDistance = 3;
  for (const ModelSettings& settings : {quadrant, variant}) {
    EXPECT_FALSE(ParallelTrials::Takes(settings));
    GeneralModel model(settings);
    model.UseThreads(4, true);
    model.Fill(3);
    model.RunFrame();
    EXPECT_EQ(model.ParallelRuns(), 0u);
  }
  for (const auto& [side, threads] : {std::pair{40, 15}, std::pair{1500, 2}}) {
    GeneralModel unpaid(Open(side, side));
    unpaid.UseThreads(threads);
    unpaid.Fill(3);
    unpaid.RunFrame();
    EXPECT_EQ(unpaid.ParallelRuns(), 0u);
  }
  GeneralModel paid(Open(1500, 1500));
  paid.UseThreads(4);
  paid.Fill(3);
  paid.RunFrame();
  EXPECT_EQ(paid.ParallelRuns(), 1u);
}

// When the system will not start the threads (here, an address-space limit too tight for
// their stacks), the trials run on one, with the same result, and nothing crashes. In a
// child process: exit status 0 when so.
#if !defined(__SANITIZE_ADDRESS__)
[[noreturn]] void RunUnderATightAddressSpaceLimit() {
  const ModelSettings settings = Open(1500, 1500);
  GeneralModel serial(settings), limited(settings);
  for (GeneralModel* model : {&serial, &limited}) {
    model->Fill(9);
    model->Random.Seed(10);
  }
  const std::uint64_t moves = serial.RunFrame();
  // Room for the frame's own memory, not for fifteen threads' stacks.
  std::ifstream status("/proc/self/status");
  std::string line;
  std::uint64_t mappedKilobytes = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) mappedKilobytes = std::stoull(line.substr(7));
  const rlim_t room = (mappedKilobytes << 10) + (48u << 20);
  const rlimit tight{room, room};
  if (setrlimit(RLIMIT_AS, &tight) != 0) std::exit(3);
  limited.UseThreads(15);
  const std::size_t bytes = std::size_t(1500) * serial.ColumnStride();
  const bool same = limited.RunFrame() == moves && limited.Random.State() == serial.Random.State() &&
                    std::equal(serial.Column(0), serial.Column(0) + bytes, limited.Column(0)) &&
                    limited.ParallelRuns() == 0;
  std::exit(same ? 0 : 1);
}
#endif

TEST(ParallelTrials, RunOnOneThreadWhenNoThreadsCanBeStarted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  EXPECT_EXIT(RunUnderATightAddressSpaceLimit(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace vellorin
