// SPDX-License-Identifier: Apache-2.0
// The literature's relocations against a jump, per trial: frames of a 500 x 500 world of two
// groups (density 0.85, at least 50% alike, unhappy agents move, no red quadrant or free
// zone), the same world filled for each, the first frames of a run (where most agents still
// look for a cell). Interleave, since the machine is shared:
//   build/bin/rules_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include "core/general_model.h"

namespace {

using namespace vellorin;

ModelSettings Board(Relocation relocation, int attempts) {
  ModelSettings s;
  s.groups = 2;
  s.density = 850'000;
  s.redQuadrant = false;
  s.freeZone = false;
  s.moveRule = MoveRule::Unhappy;
  s.DemandForAll(Demand::Share(500'000));
  s.relocation = relocation;
  if (relocation == Relocation::Walk) s.moveDistance = 1;
  s.attempts = attempts;
  if (relocation == Relocation::Nearest) s.countMover = false;
  return s;
}

// A jump by the variants' trial rather than the plain rule's faster loop: on a board, which
// only the variants' trial runs (the rule is the same but at the edges).
ModelSettings OnABoard(Relocation relocation, int attempts) {
  ModelSettings s = Board(relocation, attempts);
  s.edges = Edges::Bounded;
  return s;
}

void Frames(benchmark::State& state, Relocation relocation, int attempts, bool board = false) {
  const ModelSettings settings = board ? OnABoard(relocation, attempts) : Board(relocation, attempts);
  GeneralModel filled(settings);
  filled.Fill(20270103);
  filled.Random.Seed(20270104);
  const int frames = 2;
  std::uint64_t moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GeneralModel model = filled;
    state.ResumeTiming();
    for (int frame = 0; frame < frames; ++frame) moves += model.RunFrame();
  }
  state.SetItemsProcessed(settings.TrialsInFrame() * frames * std::int64_t(state.iterations()));
  state.counters["moves_per_frame"] = double(moves) / double(frames * state.iterations());
}

// Walks and best look at up to `attempts` cells, as a jump with as many attempts does.
BENCHMARK_CAPTURE(Frames, jump, Relocation::Jump, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, jump_attempts_10, Relocation::Jump, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, jump_on_a_board, Relocation::Jump, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, swap_on_a_board, Relocation::Swap, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, walk_steps_10, Relocation::Walk, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, best_of_10, Relocation::Best, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, swap, Relocation::Swap, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, nearest, Relocation::Nearest, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, choose, Relocation::Choose, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
