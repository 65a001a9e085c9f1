// SPDX-License-Identifier: Apache-2.0
// Speed of the simulation core, beside the plain model it must match and the plain C loop.
// On a shared machine, pin it to one processor and interleave the runs, so that all
// of them see the same load:
//   taskset -c 0 build/bin/core_bench --benchmark_filter=FullRun --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/silent_port.h"
#include "core/general_model.h"
#include "core/model.h"
#include "core/simulation.h"
#include "tests/core/plain_c_general.h"
#include "tests/core/plain_c_loop.h"
#include "tests/core/reference_model.h"

namespace {

using namespace vellorin;

constexpr std::uint32_t Seed = 20261215;

// Trials per second; nanoseconds per trial is 1e9 over it.
void SetTrialCounters(benchmark::State& state, double trialsPerIteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(trialsPerIteration) * state.iterations());
}

// One frame on a freshly filled world, threshold from the argument.
void FastFrame(benchmark::State& state) {
  Simulation filled([] { return Seed; });
  filled.FillWorld();
  for (auto _ : state) {
    state.PauseTiming();
    Simulation sim = filled;
    sim.DesiredNeighbors = static_cast<int>(state.range(0));
    state.ResumeTiming();
    sim.RunTrials(TrialsPerFrame, {}, {});
    benchmark::DoNotOptimize(sim.World.Cells().Data());
  }
  SetTrialCounters(state, TrialsPerFrame);
}
BENCHMARK(FastFrame)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

void PlainFrame(benchmark::State& state) {
  reference::Model filled;
  filled.Fill(Seed);
  for (auto _ : state) {
    state.PauseTiming();
    reference::Model model = filled;
    model.desired = static_cast<int>(state.range(0));
    state.ResumeTiming();
    for (int i = 0; i < TrialsPerFrame; ++i) model.Trial(false, false);
    benchmark::DoNotOptimize(model.world.data());
  }
  SetTrialCounters(state, TrialsPerFrame);
}
BENCHMARK(PlainFrame)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

// A whole run of 999 frames, from Run to its end, at threshold 0, 3 or 7; the fast loop
// with each position generator (0 the processor's best, 1 AVX-512, 2 AVX2, 3 scalar) beside the
// plain model.
void FastFullRun(benchmark::State& state) {
  const auto generator = static_cast<PositionGenerator>(state.range(1));
  if (!Supported(generator)) {
    state.SkipWithError("this processor cannot run that generator");
    return;
  }
  ForcePositionGenerator(generator);
  for (auto _ : state) {
    Simulation sim([] { return Seed; });
    sim.FillWorld();
    SilentPort port;
    port.threshold = static_cast<int>(state.range(0));
    sim.RunRandomCell(port);
    benchmark::DoNotOptimize(sim.World.Cells().Data());
    state.counters["mispredictions"] = double(sim.Engine.mispredictions);
  }
  ForcePositionGenerator(PositionGenerator::Automatic);
  SetTrialCounters(state, double(TrialsPerFrame) * MaxFrames);
}
BENCHMARK(FastFullRun)
    ->ArgNames({"threshold", "generator"})
    ->ArgsProduct({{0, 3, 7},
                   {int(PositionGenerator::Automatic), int(PositionGenerator::Vector512),
                    int(PositionGenerator::Vector256), int(PositionGenerator::Scalar)}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void PlainFullRun(benchmark::State& state) {
  for (auto _ : state) {
    reference::Model model;
    model.Fill(Seed);
    model.Seed(Seed);
    for (int frame = 1; frame <= MaxFrames; ++frame) {
      model.desired = static_cast<int>(state.range(0));
      for (int i = 0; i < TrialsPerFrame; ++i) model.Trial(false, false);
    }
    benchmark::DoNotOptimize(model.world.data());
  }
  SetTrialCounters(state, double(TrialsPerFrame) * MaxFrames);
}
BENCHMARK(PlainFullRun)->ArgName("threshold")->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kSecond)->Iterations(1);

// The same run as a C programmer would write it first: the baseline the fast loop's speed
// is quoted against.
void PlainCFullRun(benchmark::State& state) {
  const auto world = std::make_unique<reference::PlainCWorld>();
  for (auto _ : state) {
    reference::PlainCFill(world.get(), Seed);
    reference::PlainCSeed(world.get(), Seed);
    world->desired = static_cast<int>(state.range(0));
    reference::PlainCTrials(world.get(), long{TrialsPerFrame} * MaxFrames);
    benchmark::DoNotOptimize(world->cell);
  }
  SetTrialCounters(state, double(TrialsPerFrame) * MaxFrames);
}
BENCHMARK(PlainCFullRun)->ArgName("threshold")->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// The general path: trials on a freshly filled world of side 500, 2000, 4000 or 10,000,
// Moore radius 1 or 3, today's demand as a count (3 of every 8 neighbours) or as a share
// (37.5%), under each move rule (0 destination, 1 unhappy, 2 unhappy-any): a frame, or on
// the large worlds 20 million trials. Compare with FastFrame/3, and with PlainCGeneral
// below for the same arguments.
ModelSettings GeneralSettings(const benchmark::State& state) {
  ModelSettings settings;
  settings.width = settings.height = int(state.range(0));
  settings.radius = int(state.range(1));
  const int neighbours = settings.NeighbourCount();
  settings.DemandForAll(state.range(2) == 0 ? Demand::Count(3 * neighbours / 8) : Demand::Share(375'000));
  settings.moveRule = MoveRule(state.range(3));
  return settings;
}
std::int64_t TrialsMeasured(const ModelSettings& settings) { return std::min<std::int64_t>(settings.TrialsInFrame(), 20'000'000); }

// The settings researchers use most (two groups, density 0.9, no red quadrant and no free
// zone; side, radius, demand and rule from the arguments as above): with the quadrant off
// every trial takes four draws, so no trial waits for another's cells.
ModelSettings ResearchSettings(const benchmark::State& state) {
  ModelSettings settings = GeneralSettings(state);
  settings.groups = 2;
  settings.density = 900'000;
  settings.redQuadrant = false;
  settings.freeZone = false;
  return settings;
}

void GeneralFrameWith(benchmark::State& state, const ModelSettings& settings) {
  GeneralModel filled(settings);
  filled.Fill(Seed);
  filled.Random.Seed(Seed + 1);
  GeneralModel model = filled;
  for (auto _ : state) {
    state.PauseTiming();
    model = filled;
    state.ResumeTiming();
    benchmark::DoNotOptimize(model.RunTrials(TrialsMeasured(settings)));
  }
  SetTrialCounters(state, double(TrialsMeasured(settings)));
}
void GeneralFrame(benchmark::State& state) { GeneralFrameWith(state, GeneralSettings(state)); }
void ResearchFrame(benchmark::State& state) { GeneralFrameWith(state, ResearchSettings(state)); }
void GeneralArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "radius", "share", "rule"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(GeneralFrame)->Apply(GeneralArguments)->ArgsProduct({{500, 2000}, {1, 3}, {0, 1}, {0, 1, 2}});
// Worlds far larger than the caches (16 and 100 MB of cells), where each trial waits for memory.
BENCHMARK(GeneralFrame)->Apply(GeneralArguments)->ArgsProduct({{4000, 10000}, {1}, {0, 1}, {0, 1, 2}})->Iterations(2);

// The page's general-path case (bench/page_bench.mjs): today's model with a share demand
// of 37.5%, 200 frames from a fresh fill, per trial; with each position generator.
void GeneralFullRun(benchmark::State& state) {
  const auto generator = static_cast<PositionGenerator>(state.range(0));
  if (!Supported(generator)) {
    state.SkipWithError("this processor cannot run that generator");
    return;
  }
  ForcePositionGenerator(generator);
  ModelSettings settings;
  settings.DemandForAll(Demand::Share(375'000));
  constexpr int Frames = 200;
  for (auto _ : state) {
    state.PauseTiming();
    GeneralModel model(settings);
    model.Fill(Seed);
    model.Random.Seed(Seed + 1);
    state.ResumeTiming();
    for (int frame = 0; frame < Frames; ++frame) benchmark::DoNotOptimize(model.RunFrame());
  }
  ForcePositionGenerator(PositionGenerator::Automatic);
  SetTrialCounters(state, double(settings.TrialsInFrame()) * Frames);
}
BENCHMARK(GeneralFullRun)
    ->ArgName("generator")
    ->Arg(int(PositionGenerator::Automatic))
    ->Arg(int(PositionGenerator::Vector256))
    ->Arg(int(PositionGenerator::Scalar))
    ->Unit(benchmark::kMillisecond);

// The same trials by the plain C loop (tests/core/plain_c_general.h), from the same world
// and random state; first both make 100,000 trials and must have made the same moves.
void PlainCWith(benchmark::State& state, const ModelSettings& settings) {
  GeneralModel filled(settings);
  filled.Fill(Seed);
  filled.Random.Seed(Seed + 1);
  std::vector<unsigned char> start(std::size_t(settings.width) * std::size_t(settings.height)), cells;
  for (int x = 0; x < settings.width; ++x)
    for (int y = 0; y < settings.height; ++y) start[std::size_t(x) * std::size_t(settings.height) + std::size_t(y)] = std::uint8_t(filled.Cell(x, y));
  reference::PlainCGeneral plain{settings.width, settings.height, settings.radius, settings.neighbourhood == Neighbourhood::VonNeumann,
                                 settings.demands[0].isShare, settings.demands[0].value, int(settings.moveRule),
                                 settings.redQuadrant, settings.freeZone, nullptr, filled.Random.State(), 0};
  {
    cells = start;
    plain.cell = cells.data();
    reference::PlainCGeneralTrials(&plain, 100'000);
    GeneralModel check = filled;
    if (check.RunTrials(100'000) != plain.moves) state.SkipWithError("the plain loop and the engine made different moves");
  }
  for (auto _ : state) {
    state.PauseTiming();
    cells = start;
    plain.cell = cells.data();
    plain.state = filled.Random.State();
    plain.moves = 0;
    state.ResumeTiming();
    reference::PlainCGeneralTrials(&plain, TrialsMeasured(settings));
    benchmark::DoNotOptimize(plain.moves);
  }
  SetTrialCounters(state, double(TrialsMeasured(settings)));
}
void PlainCGeneral(benchmark::State& state) { PlainCWith(state, GeneralSettings(state)); }
void PlainCResearch(benchmark::State& state) { PlainCWith(state, ResearchSettings(state)); }
BENCHMARK(PlainCGeneral)->Apply(GeneralArguments)->ArgsProduct({{500, 2000}, {1, 3}, {0, 1}, {0, 1, 2}});
BENCHMARK(PlainCGeneral)->Apply(GeneralArguments)->ArgsProduct({{4000, 10000}, {1}, {0, 1}, {0, 1, 2}})->Iterations(2);
// The researchers' settings, share demand, each rule, by the engine and by the plain C loop.
BENCHMARK(ResearchFrame)->Apply(GeneralArguments)->ArgsProduct({{500, 2000}, {1}, {1}, {0, 1, 2}});
BENCHMARK(ResearchFrame)->Apply(GeneralArguments)->ArgsProduct({{10000}, {1}, {1}, {0, 1, 2}})->Iterations(2);
BENCHMARK(PlainCResearch)->Apply(GeneralArguments)->ArgsProduct({{500, 2000}, {1}, {1}, {0, 1, 2}});
BENCHMARK(PlainCResearch)->Apply(GeneralArguments)->ArgsProduct({{10000}, {1}, {1}, {0, 1, 2}})->Iterations(2);

// The variants' rule against the plain rule's loop, per trial: a frame of trials (0), of
// sweeps (1: one trial per agent, in shuffled order), of trials with ten attempts (2) or
// with noise (3), on a 500 x 500 world of two groups, density 0.9, 40% wanted, unhappy rule.
void VariantFrame(benchmark::State& state) {
  ModelSettings settings;
  settings.groups = 2;
  settings.density = 900'000;
  settings.redQuadrant = false;
  settings.freeZone = false;
  settings.moveRule = MoveRule::Unhappy;
  settings.DemandForAll(Demand::Share(400'000));
  if (state.range(0) == 1) settings.schedule = Schedule::Sweeps;
  if (state.range(0) == 2) settings.attempts = 10;
  if (state.range(0) == 3) settings.noise = 10'000;
  GeneralModel filled(settings);
  filled.Fill(Seed);
  filled.Random.Seed(Seed + 1);
  std::int64_t agents = 0;
  for (int x = 0; x < settings.width; ++x)
    for (int y = 0; y < settings.height; ++y) agents += filled.Cell(x, y) != 0;
  GeneralModel model = filled;
  for (auto _ : state) {
    state.PauseTiming();
    model = filled;  // the freshly filled world again, into the storage a run keeps
    state.ResumeTiming();
    benchmark::DoNotOptimize(model.RunFrame());
  }
  SetTrialCounters(state, double(settings.schedule == Schedule::Sweeps ? agents : settings.TrialsInFrame()));
}
BENCHMARK(VariantFrame)->ArgName("variant")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The settled test where it reads every cell, on a world it finds settled: a checkerboard
// of two groups with every tenth cell empty. Pass 1: everyone content (a demand of 0), so
// every agent's census is taken; pass 2: everyone would move (a demand of every
// neighbour, no free zone) and no empty cell takes anyone, so every empty cell's census
// is taken. Compare with GeneralFrame at the same side and radius, rule 1 (unhappy).
void SettledTest(benchmark::State& state) {
  ModelSettings settings;
  settings.width = settings.height = int(state.range(0));
  settings.radius = int(state.range(1));
  settings.groups = 2;
  settings.shares = {1, 1};
  settings.freeZone = false;
  settings.redQuadrant = false;
  settings.DemandForAll(state.range(2) == 1 ? Demand::Count(0) : Demand::Share(1'000'000));
  settings.moveRule = MoveRule::Unhappy;
  GeneralModel model(settings);
  for (int x = 0; x < settings.width; ++x)
    for (int y = 0; y < settings.height; ++y) model.SetCell(x, y, (x * 7 + y * 3) % 10 == 0 ? 0 : 1 + (x + y) % 2);
  if (!model.Settled()) state.SkipWithError("the world should be settled");
  for (auto _ : state) benchmark::DoNotOptimize(model.Settled());
}
BENCHMARK(SettledTest)
    ->ArgNames({"side", "radius", "pass"})
    ->ArgsProduct({{500, 2000}, {1, 3}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

// The same on the fast engine (the default model, demand 7), which first copies its world
// for the test. Compare with FastFrame/7.
void SettledOnTheFastEngine(benchmark::State& state) {
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(7));
  Model model(settings);
  model.Fill(Seed);
  for (auto _ : state) benchmark::DoNotOptimize(model.Settled());
}
BENCHMARK(SettledOnTheFastEngine)->Unit(benchmark::kMillisecond);

// What a trial waits for on a world far larger than the caches: reads of one byte at random
// places of a buffer the size of a 500 x 500 world (250 KB) or a 10,000 x 10,000 one
// (100 MB), each read's place known in advance (as the prefetching trials know theirs:
// the memory's throughput of random lines) or hanging on the byte read before (its latency).
void RandomReads(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0));
  const bool dependent = state.range(1) != 0;
  std::vector<std::uint8_t> bytes(size, 1);
  std::uint64_t x = 12345, last = 0, sum = 0;
  constexpr int Reads = 4'000'000;
  for (auto _ : state) {
    for (int i = 0; i < Reads; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      const std::size_t at = std::size_t(((x >> 24) + (dependent ? last : 0)) % size);
      last = bytes[at];
      sum += last;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_read"] = benchmark::Counter(double(Reads) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RandomReads)->ArgNames({"bytes", "dependent"})->ArgsProduct({{250'000, 100'000'000}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
