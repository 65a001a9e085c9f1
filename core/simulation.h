// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>

#include "core/random_source.h"
#include "core/trial_engine.h"
#include "core/window_port.h"
#include "core/world_grid.h"

namespace vellorin {

inline constexpr int TrialsPerFrame = 250'000;
inline constexpr int MaxFrames = 999;

// Calendar time in whole seconds.
using Clock = std::function<std::int64_t()>;
inline std::int64_t SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The whole simulation: the world, the threshold map, the random source, the state of the
// latest trial and of the run. The program has one; tests and the batch runner make more.
class Simulation {
 public:
  explicit Simulation(Clock clock = SystemClock) : clock_(std::move(clock)) {}
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  const Clock& GetClock() const { return clock_; }

  // --- world and chance
  std::int32_t RandomBelow(std::int32_t n) { return Random.Below(n); }
  void SeedFromClock() { Random.Seed(static_cast<std::uint32_t>(clock_())); }
  void FillWorld();
  void EmptyWorld() { World.Clear(); }

  // --- one relocation trial
  void RelocationTrial(TrialSwitches switches, PixelBuffer surface);
  // Steps after the draws, for a source and destination already chosen.
  void RelocationTrialAt(int sourceX, int sourceY, int destX, int destY,
                         TrialSwitches switches, PixelBuffer surface);
  void CountNeighbors(int x, int y);
  void MoveCell(TrialSwitches switches, PixelBuffer surface);

  // Runs `count` trials; same result as calling RelocationTrial that many times.
  void RunTrials(int count, TrialSwitches switches, PixelBuffer surface);

  // --- the run loop behind the Run button
  void RunRandomCell(WindowPort& port);

  // --- state, named as the program has always named it
  WorldGrid World;
  ThresholdGrid ThresholdMap;
  RandomSource Random;

  std::int32_t SourceX = 0, SourceY = 0, DestX = 0, DestY = 0;
  std::array<std::int32_t, 4> NeighborCounts{};
  std::int32_t DesiredNeighbors = 0;

  std::int32_t FrameNumber = 0;
  std::uint64_t MovesMade = 0;  // every move ever made; for measuring runs
  bool StopRequested = false;

  TrialEngineCache Engine;  // the fast loop's working memory

 private:
  Clock clock_;
};

// Free zone: destinations 201..299 on both axes accept any mover.
constexpr bool InFreeZone(int x, int y) { return x > 200 && x < 300 && y > 200 && y < 300; }
inline constexpr int RedQuadrantSize = 250;

// Sets pixel (x, y) to the colour of the world's cell (x, y).
void PaintCell(const WorldGrid& world, int x, int y, PixelBuffer surface);
// Paints every cell, column by column.
void RenderWorld(const WorldGrid& world, PixelBuffer surface);

}  // namespace vellorin
