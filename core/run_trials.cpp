// SPDX-License-Identifier: Apache-2.0
// The hot loop: many relocation trials with the same result, bit for bit, as calling
// Simulation::RelocationTrial each time.
//
// With vector instructions the trials' positions are made ahead (position_ring.h), each
// entry with a guess of its step, and the loop follows the guesses, so the next trial
// never waits for this one's source to load. A guess is wrong only when a group-1 agent
// came or went at that cell in between (a few dozen times in a run); that trial then steps
// the right way.
//
// A trial needs no arithmetic on coordinates: each world byte carries, beside its group,
// the like neighbours the cell asks of a mover (0 in the free zone), a bit set everywhere
// and an edge flag. Two small tables turn the source's byte into a census mask and the
// destination's into the count it needs (never reached when occupied); the census is three
// 4-byte loads and three popcounts. Moves are logged and painted in order after the frame.
// Without AVX2 a branchy loop over the same bytes and tables does the trials.
#include <bit>
#include <cstring>

#include "core/position_ring.h"
#include "core/simulation.h"

namespace vellorin {

namespace {

using positions::Ring;
using positions::RingMask;

static_assert(std::endian::native == std::endian::little, "neighbour masks assume little endian");

constexpr std::uint8_t RedCode = WorldGrid::CodeOfState[GroupOne];
static_assert(RedCode == 1, "the guesses read group 1 from a byte's low bit");
static_assert(positions::QuadrantSide == RedQuadrantSize);
constexpr std::uint8_t Group = WorldGrid::GroupBits;
constexpr std::uint32_t LeadWanted = 64;  // entries made ahead: their gathered lines are still in L1 when used
constexpr std::uint32_t LeadNeeded = 16;  // three trials read at most 9 entries ahead

constexpr std::uint32_t RawOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu; }

inline std::uint32_t LoadWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Stops the compiler from turning a branch into a conditional move.
inline void KeepAsBranch() { asm volatile(""); }

// Cell (x, y)'s offset from cell (0, 0) in the mirrored grid, and back.
constexpr std::uint32_t OffsetOf(std::uint32_t x, std::uint32_t y) { return x * TorusGrid::Stride + y; }
constexpr int XOf(std::uint32_t offset) { return int(offset / TorusGrid::Stride); }
constexpr int YOf(std::uint32_t offset) { return int(offset % TorusGrid::Stride); }

constexpr std::uint32_t Mod500(std::uint32_t raw) {
  const std::uint32_t quotient = std::uint32_t((raw * positions::DivideBy500) >> positions::DivideBy500Shift);
  return raw - quotient * 500u;
}
static_assert(Mod500(0x7FFFFFFFu) == 0x7FFFFFFFu % 500 && Mod500(499) == 499 && Mod500(500) == 0);

// What the source's byte says about the census around a destination: a mask of the
// mover's bit in each of a word's three cells and of the presence bit of the middle one,
// or 0 for an empty source. Over the three columns around the destination, the census is
// the like neighbours plus three (the presence bits of the destination and the two cells
// beside it), plus one more when the destination holds the mover's group. An empty
// source counts 0.
constexpr std::uint32_t CensusOffset = 3;
// A destination needs its demand plus three, or more than any census when it is occupied.
constexpr std::uint8_t NeverEnough = 8 + CensusOffset + 2;

struct TrialTables {
  std::uint32_t census[256];
  std::uint8_t needs[256];
};

constexpr TrialTables MakeTrialTables() {
  TrialTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    const std::uint32_t mover = byte & Group;
    tables.census[byte] = mover != 0 ? mover * 0x010101u | (std::uint32_t{WorldGrid::PresenceBit} << 8) : 0;
    tables.needs[byte] =
        mover != 0 ? NeverEnough : std::uint8_t(((byte >> WorldGrid::DemandShift) & 7u) + CensusOffset);
  }
  return tables;
}
constexpr TrialTables Tables = MakeTrialTables();

// The census around the cell at `cell`, for a mover whose census mask is `mask`.
inline std::uint32_t CensusAt(const std::uint8_t* cell, std::uint32_t mask) {
  return std::uint32_t(std::popcount(LoadWord(cell - TorusGrid::Stride - 1) & mask) +
                       std::popcount(LoadWord(cell - 1) & mask) +
                       std::popcount(LoadWord(cell + TorusGrid::Stride - 1) & mask));
}

// Keeps the demand written in the world's bytes in step with the threshold, the map and
// the switch; rewritten only when one of them has changed.
void RefreshDemand(Simulation& sim, bool useMap) {
  const CellDemand wanted{true, useMap, useMap ? 0 : sim.DesiredNeighbors, useMap ? sim.ThresholdMap.Version() : 0};
  if (!(sim.World.Demand() == wanted)) sim.World.WriteDemand(wanted, useMap ? &sim.ThresholdMap : nullptr);
}

// A move, packed for the log: destination and source offsets (19 bits each would do; the
// mover's code rides in the top bits of the destination).
constexpr std::uint32_t MoverShift = 24;

// Paints the logged moves in order.
[[maybe_unused]] void PaintMoves(const std::uint32_t* log, std::uint32_t moves, PixelBuffer surface) {
  for (std::uint32_t i = 0; i < moves; ++i) {
    const std::uint32_t dest = log[2 * i] & ((1u << MoverShift) - 1), source = log[2 * i + 1];
    const std::uint8_t mover = std::uint8_t(log[2 * i] >> MoverShift);
    surface.At(XOf(dest), YOf(dest)) = StateColours[WorldGrid::StateOfCode[mover]];
    surface.At(XOf(source), YOf(source)) = White;
  }
}

template <typename Generator, bool UseThresholdMap, bool Render>
__attribute__((always_inline)) inline void PredictedTrials(Simulation& sim, int count, PixelBuffer surface) {
  TorusGrid& grid = sim.World.Cells();
  std::uint8_t* const cells = grid.Data() + TorusGrid::IndexOf(0, 0);
  std::uint32_t* log = nullptr;
  if constexpr (Render) {
    sim.Engine.moveLog.resize(std::size_t(count) * 2);
    log = sim.Engine.moveLog.data();
  }
  // Ring and tables on the stack: the loop addresses both from the stack pointer.
  alignas(64) Ring ring;
  alignas(64) TrialTables tables = Tables;
  const std::uint64_t start = sim.Random.State();
  Generator generator(start);
  while (generator.ready < LeadWanted) generator.Step(ring, cells);

  std::uint32_t entry = 0, lastCandidate = 0, moves = 0, anyCandidate = 0;
  std::uint64_t mispredictions = 0;
  const auto trial = [&]() __attribute__((always_inline)) {
    const std::uint32_t at = entry & RingMask;
    const std::uint32_t source = ring.source[at];
    std::uint32_t dest = ring.dest[at];
    const std::uint32_t guess = ring.step[at];
    const std::uint32_t sourceByte = cells[source];
    entry += guess;
    if (((sourceByte ^ guess) & 1) != 0) [[unlikely]] {  // the guess's low bit is group 1's
      KeepAsBranch();
      ++mispredictions;
      const std::uint32_t red = sourceByte & 1;
      entry += 2 + red - guess;
      dest = red ? ring.quadrant[(at + 2) & RingMask] : ring.source[(at + 1) & RingMask];
    }
    const std::uint32_t destByte = cells[dest];
    const std::uint32_t census = CensusAt(cells + dest, tables.census[sourceByte]);
    const std::uint32_t needs = tables.needs[destByte];
    const std::uint32_t moved = census >= needs;
    if constexpr (UseThresholdMap) {
      const std::uint32_t candidate = std::uint32_t(census != 0) & std::uint32_t(needs != NeverEnough);
      lastCandidate = candidate ? dest : lastCandidate;
      anyCandidate |= candidate;
    }
    if (moved) {
      const std::uint32_t mover = sourceByte & Group;
      cells[dest] = std::uint8_t(destByte | mover);
      cells[source] = std::uint8_t(sourceByte ^ mover);
      if ((destByte | sourceByte) & WorldGrid::EdgeBit) [[unlikely]] {  // keep the mirrored ring right
        grid.Store(XOf(dest), YOf(dest), cells[dest]);
        grid.Store(XOf(source), YOf(source), cells[source]);
      }
      if constexpr (Render) {
        log[2 * moves] = dest | (mover << MoverShift);
        log[2 * moves + 1] = source;
      }
      ++moves;
    }
  };
  // Three trials to one step of the generator (eight entries; three trials take 6 to 9)
  // keep it ahead without a pass of its own.
  int done = 0;
  for (; done + 3 <= count; done += 3) {
    if (generator.ready - entry < LeadWanted) generator.Step(ring, cells);
    while (generator.ready - entry < LeadNeeded) [[unlikely]] generator.Step(ring, cells);
    trial();
    trial();
    trial();
  }
  for (; done < count; ++done) {
    while (generator.ready - entry < LeadNeeded) generator.Step(ring, cells);
    trial();
  }

  sim.Random.SetState(AdvanceState(start, 2u * std::uint64_t(entry)));
  sim.MovesMade += moves;
  sim.Engine.mispredictions += mispredictions;
  if constexpr (UseThresholdMap)
    if (anyCandidate) sim.DesiredNeighbors = sim.ThresholdMap.Get(XOf(lastCandidate), YOf(lastCandidate));
  if constexpr (Render) PaintMoves(log, moves, surface);
}

template <typename Generator>
__attribute__((always_inline)) inline void DispatchTrials(Simulation& sim, int count, bool useMap, bool render,
                                                          PixelBuffer surface) {
  if (useMap)
    render ? PredictedTrials<Generator, true, true>(sim, count, surface)
           : PredictedTrials<Generator, true, false>(sim, count, surface);
  else
    render ? PredictedTrials<Generator, false, true>(sim, count, surface)
           : PredictedTrials<Generator, false, false>(sim, count, surface);
}

// Without vector instructions, making positions ahead costs more than it saves: the loop
// draws each trial's positions from one state at once and branches on its outcome, the
// next trial's draws not waiting for this one's load.
template <bool UseThresholdMap, bool Render>
void BranchyTrials(Simulation& sim, int count, PixelBuffer surface) {
  static constexpr RandomJump Jump1 = RandomJump::Steps(1), Jump2 = RandomJump::Steps(2), Jump3 = RandomJump::Steps(3),
                              Jump4 = RandomJump::Steps(4), Jump5 = RandomJump::Steps(5), Jump6 = RandomJump::Steps(6);
  TorusGrid& grid = sim.World.Cells();
  std::uint8_t* const cells = grid.Data() + TorusGrid::IndexOf(0, 0);
  std::uint64_t state = sim.Random.State();
  std::uint32_t lastCandidate = 0, anyCandidate = 0;
  std::uint64_t moves = 0;

  for (int trial = 0; trial < count; ++trial) {
    const std::uint32_t source = OffsetOf(Mod500(RawOf(Jump1.Apply(state))), Mod500(RawOf(Jump2.Apply(state))));
    const std::uint8_t sourceByte = cells[source];
    const std::uint8_t mover = sourceByte & Group;
    // A real branch, not a select: the next trial's draws then need not wait for this
    // load. A quarter of sources are group one, so a miss now and then costs less.
    std::uint32_t dest;
    if (mover == RedCode) {
      KeepAsBranch();
      dest = OffsetOf(RawOf(Jump5.Apply(state)) % RedQuadrantSize, RawOf(Jump6.Apply(state)) % RedQuadrantSize);
      state = Jump6.Apply(state);
    } else {
      dest = OffsetOf(Mod500(RawOf(Jump3.Apply(state))), Mod500(RawOf(Jump4.Apply(state))));
      state = Jump4.Apply(state);
    }
    const std::uint8_t destByte = cells[dest];
    // Most trials end here: an empty source or an occupied destination.
    if ((mover == 0) | ((destByte & Group) != 0)) continue;
    if constexpr (UseThresholdMap) {
      lastCandidate = dest;
      anyCandidate = 1;
    }
    if (CensusAt(cells + dest, Tables.census[sourceByte]) < Tables.needs[destByte]) continue;
    ++moves;
    cells[dest] = std::uint8_t(destByte | mover);
    cells[source] = std::uint8_t(sourceByte ^ mover);
    if ((destByte | sourceByte) & WorldGrid::EdgeBit) {  // keep the mirrored ring right
      grid.Store(XOf(dest), YOf(dest), cells[dest]);
      grid.Store(XOf(source), YOf(source), cells[source]);
    }
    if constexpr (Render) {
      surface.At(XOf(dest), YOf(dest)) = StateColours[WorldGrid::StateOfCode[mover]];
      surface.At(XOf(source), YOf(source)) = White;
    }
  }

  sim.Random.SetState(state);
  sim.MovesMade += moves;
  if constexpr (UseThresholdMap)
    if (anyCandidate) sim.DesiredNeighbors = sim.ThresholdMap.Get(XOf(lastCandidate), YOf(lastCandidate));
}

void ScalarTrials(Simulation& sim, int count, bool useMap, bool render, PixelBuffer surface) {
  if (useMap)
    render ? BranchyTrials<true, true>(sim, count, surface) : BranchyTrials<true, false>(sim, count, surface);
  else
    render ? BranchyTrials<false, true>(sim, count, surface) : BranchyTrials<false, false>(sim, count, surface);
}

#if defined(__x86_64__)
// Flattened, so the generator's step is inlined into the loop that calls it every third trial.
VELLORIN_AVX512 __attribute__((flatten)) void Vector512Trials(Simulation& sim, int count, bool useMap, bool render,
                                                               PixelBuffer surface) {
  DispatchTrials<positions::Vector512Generator>(sim, count, useMap, render, surface);
}

VELLORIN_AVX2 __attribute__((flatten)) void Vector256Trials(Simulation& sim, int count, bool useMap, bool render,
                                                             PixelBuffer surface) {
  DispatchTrials<positions::Vector256Generator>(sim, count, useMap, render, surface);
}
#endif

PositionGenerator forcedGenerator = PositionGenerator::Automatic;

}  // namespace

void ForcePositionGenerator(PositionGenerator generator) { forcedGenerator = generator; }

bool Supported(PositionGenerator generator) {
  switch (generator) {
#if defined(__x86_64__)
    case PositionGenerator::Vector512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    case PositionGenerator::Vector256:
      return __builtin_cpu_supports("avx2");
#endif
    case PositionGenerator::Scalar:
    case PositionGenerator::Automatic:
      return true;
    default:
      return false;
  }
}

PositionGenerator ChosenPositionGenerator() {
  const PositionGenerator generator = forcedGenerator == PositionGenerator::Automatic ? BestPositionGenerator() : forcedGenerator;
  return Supported(generator) ? generator : PositionGenerator::Scalar;  // never run instructions this processor lacks
}

PositionGenerator BestPositionGenerator() {
  static const PositionGenerator best = Supported(PositionGenerator::Vector512)   ? PositionGenerator::Vector512
                                        : Supported(PositionGenerator::Vector256) ? PositionGenerator::Vector256
                                                                                  : PositionGenerator::Scalar;
  return best;
}

void Simulation::RunTrials(int count, TrialSwitches switches, PixelBuffer surface) {
  if (count <= 0) return;
  // The surface always spans the world when present; a smaller one takes the slow path.
  const bool render = switches.renderEachChange && surface.pixels != nullptr;
  const bool fullSurface = surface.width >= WorldSize && surface.height >= WorldSize;
  const int fast = count - 1;  // the last trial goes the plain way and records its state
  if (render && !fullSurface) {
    for (int i = 0; i < fast; ++i) RelocationTrial(switches, surface);
  } else if (fast > 0) {
    RefreshDemand(*this, switches.enableBmpRule);
    switch (ChosenPositionGenerator()) {
#if defined(__x86_64__)
      case PositionGenerator::Vector512:
        Vector512Trials(*this, fast, switches.enableBmpRule, render, surface);
        break;
      case PositionGenerator::Vector256:
        Vector256Trials(*this, fast, switches.enableBmpRule, render, surface);
        break;
#endif
      default:
        ScalarTrials(*this, fast, switches.enableBmpRule, render, surface);
    }
  }
  RelocationTrial(switches, surface);
}

}  // namespace vellorin
