// SPDX-License-Identifier: Apache-2.0
#include "core/simulation.h"

#include "core/window_run.h"

namespace vellorin {

namespace {

// Wraps one step past either edge, which is all a neighbour scan needs: -1 becomes WorldSize - 1
// and WorldSize becomes 0. It is no modulo, so -2 also gives WorldSize - 1.
constexpr int Wrap(int coordinate) {
  if (coordinate < 0) return WorldSize - 1;
  if (coordinate >= WorldSize) return 0;
  return coordinate;
}

}  // namespace

void Simulation::FillWorld() {
  SeedFromClock();
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) World.Set(x, y, RandomBelow(4));
}

// Group one's first destination is drawn and then replaced, so its trial takes six random draws
// and any other four. Reordering or skipping draws changes every later trial from the same seed.
void Simulation::RelocationTrial(TrialSwitches switches, PixelBuffer surface) {
  const int sourceX = RandomBelow(WorldSize);
  const int sourceY = RandomBelow(WorldSize);
  int destX = RandomBelow(WorldSize);
  int destY = RandomBelow(WorldSize);
  if (World.Get(sourceX, sourceY) == GroupOne) {  // group one only moves to the top-left
    destX = RandomBelow(RedQuadrantSize);
    destY = RandomBelow(RedQuadrantSize);
  }
  RelocationTrialAt(sourceX, sourceY, destX, destY, switches, surface);
}

void Simulation::RelocationTrialAt(int sourceX, int sourceY, int destX, int destY,
                                   TrialSwitches switches, PixelBuffer surface) {
  SourceX = sourceX;
  SourceY = sourceY;
  DestX = destX;
  DestY = destY;
  CountNeighbors(DestX, DestY);  // before anything moves: an adjacent mover counts itself

  const int mover = World.Get(SourceX, SourceY);
  if (mover == Empty || World.Get(DestX, DestY) != Empty) return;
  // The map's value stays in DesiredNeighbors after the trial, where later trials with the rule
  // off and RunRandomCell read it.
  if (switches.enableBmpRule) DesiredNeighbors = ThresholdMap.Get(DestX, DestY);
  // In the free zone the count is not consulted. Elsewhere only the mover's own group counts: with
  // a demand of 3, two like neighbours refuse the move and three allow it.
  if (InFreeZone(DestX, DestY) || NeighborCounts[mover] >= DesiredNeighbors)
    MoveCell(switches, surface);
}

void Simulation::CountNeighbors(int x, int y) {
  NeighborCounts = {};
  for (int i = x - 1; i <= x + 1; ++i)
    for (int j = y - 1; j <= y + 1; ++j)
      if (i != x || j != y) ++NeighborCounts[World.Get(Wrap(i), Wrap(j))];
}

// Relies on RelocationTrialAt having set the coordinates and found the destination empty, since
// whatever stands there is overwritten.
void Simulation::MoveCell(TrialSwitches switches, PixelBuffer surface) {
  ++MovesMade;
  World.Set(DestX, DestY, World.Get(SourceX, SourceY));
  World.Set(SourceX, SourceY, Empty);
  if (switches.renderEachChange) {
    PaintCell(World, DestX, DestY, surface);
    if (surface.Contains(SourceX, SourceY)) surface.At(SourceX, SourceY) = White;
  }
}

void Simulation::RunRandomCell(WindowPort& port) {
  // The default model, on this simulation's own world, map and random source.
  ModelSettings settings;
  settings.DemandForAll(Demand::Count(DesiredNeighbors));
  Model model(MakeEngineIn(settings, {this}));
  vellorin::RunRandomCell(model, *this, port, true);
}

// The state check keeps the StateColours index within 0..3; cells outside the surface are skipped,
// so a smaller surface shows part of the world.
void PaintCell(const WorldGrid& world, int x, int y, PixelBuffer surface) {
  const int state = world.Get(x, y);
  if (state >= 0 && state < 4 && surface.Contains(x, y)) surface.At(x, y) = StateColours[state];
}

void RenderWorld(const WorldGrid& world, PixelBuffer surface) {
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) PaintCell(world, x, y, surface);
}

}  // namespace vellorin
