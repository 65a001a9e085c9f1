// The hot loop: many relocation trials with the same result, bit for bit, as calling
// Simulation::RelocationTrial each time, but with the per-trial chain of dependent
// steps kept short. The random draws of a trial are computed from one state at once,
// the world is read through its mirrored ring (no wrapping), and like neighbours are
// counted from three word loads.
#include <bit>
#include <cstring>

#include "core/simulation.h"

namespace vellorin {

namespace {

static_assert(std::endian::native == std::endian::little, "neighbour masks assume little endian");

constexpr RandomJump Jump1 = RandomJump::Steps(1), Jump2 = RandomJump::Steps(2),
                     Jump3 = RandomJump::Steps(3), Jump4 = RandomJump::Steps(4),
                     Jump5 = RandomJump::Steps(5), Jump6 = RandomJump::Steps(6);

constexpr std::uint32_t RawOf(std::uint64_t state) {
  return static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu;
}

inline std::uint32_t LoadWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Like neighbours of a mover with one-hot code `code` around the cell at `cell`.
inline int LikeNeighbors(const std::uint8_t* cell, std::uint8_t code) {
  const std::uint32_t mask = code * 0x01010101u;
  // Bytes y-1, y, y+1 of the column to the left and right; y-1 and y+1 of the own column.
  const std::uint32_t left = LoadWord(cell - TorusGrid::Stride - 1) & mask & 0x00FFFFFFu;
  const std::uint32_t middle = LoadWord(cell - 1) & mask & 0x00FF00FFu;
  const std::uint32_t right = LoadWord(cell + TorusGrid::Stride - 1) & mask & 0x00FFFFFFu;
  // Each byte now holds code times a count of at most 3: add them all up in the top byte.
  const std::uint32_t codeTimesCount = ((left + middle + right) * 0x01010101u) >> 24;
  return static_cast<int>(codeTimesCount >> (code >> 1));  // codes 1, 2, 4 -> shifts 0, 1, 2
}

// Stops the compiler from turning a branch into a conditional move.
inline void KeepAsBranch() { asm volatile(""); }

constexpr std::uint8_t RedCode = WorldGrid::CodeOfState[GroupOne];

// Offset of cell (x, y) from cell (0, 0) in the mirrored grid.
constexpr std::size_t OffsetOf(std::uint32_t x, std::uint32_t y) {
  return std::size_t{x} * TorusGrid::Stride + y;
}

template <bool UseThresholdMap, bool Render>
void FastTrials(Simulation& sim, int count, PixelBuffer surface) {
  TorusGrid& grid = sim.World.Cells();
  std::uint8_t* const cells = grid.Data() + TorusGrid::IndexOf(0, 0);
  const std::uint8_t* const thresholds = sim.ThresholdMap.Cells().Data() + TorusGrid::IndexOf(0, 0);
  std::uint64_t state = sim.Random.State();
  int desired = sim.DesiredNeighbors;
  std::uint64_t moves = 0;

  for (int trial = 0; trial < count; ++trial) {
    const std::uint32_t sourceX = RawOf(Jump1.Apply(state)) % WorldSize;
    const std::uint32_t sourceY = RawOf(Jump2.Apply(state)) % WorldSize;
    const std::size_t source = OffsetOf(sourceX, sourceY);
    const std::uint8_t mover = cells[source];

    // A real branch, not a select: the next trial's draws then need not wait for this
    // load. A quarter of sources are group one, so a miss now and then costs less.
    std::uint32_t destX, destY;
    if (mover == RedCode) {
      KeepAsBranch();
      destX = RawOf(Jump5.Apply(state)) % RedQuadrantSize;
      destY = RawOf(Jump6.Apply(state)) % RedQuadrantSize;
      state = Jump6.Apply(state);
    } else {
      destX = RawOf(Jump3.Apply(state)) % WorldSize;
      destY = RawOf(Jump4.Apply(state)) % WorldSize;
      state = Jump4.Apply(state);
    }
    const std::size_t dest = OffsetOf(destX, destY);

    // Most trials end here: an empty source or an occupied destination.
    if ((mover == 0) | (cells[dest] != 0)) continue;
    int threshold = desired;
    if constexpr (UseThresholdMap) desired = threshold = thresholds[dest];
    if (!InFreeZone(int(destX), int(destY)) && LikeNeighbors(cells + dest, mover) < threshold) continue;

    ++moves;
    cells[dest] = mover;
    cells[source] = 0;
    if (TorusGrid::IsOnEdge(int(destX)) || TorusGrid::IsOnEdge(int(destY)))
      grid.Store(int(destX), int(destY), mover);
    if (TorusGrid::IsOnEdge(int(sourceX)) || TorusGrid::IsOnEdge(int(sourceY)))
      grid.Store(int(sourceX), int(sourceY), 0);
    if constexpr (Render) {
      surface.At(int(destX), int(destY)) = StateColours[WorldGrid::StateOfCode[mover]];
      surface.At(int(sourceX), int(sourceY)) = White;
    }
  }

  sim.Random.SetState(state);
  sim.DesiredNeighbors = desired;
  sim.MovesMade += moves;
}

}  // namespace

void Simulation::RunTrials(int count, TrialSwitches switches, PixelBuffer surface) {
  if (count <= 0) return;
  // The surface always spans the world when present; a smaller one takes the slow path.
  const bool render = switches.renderEachChange && surface.pixels != nullptr;
  const bool fullSurface = surface.width >= WorldSize && surface.height >= WorldSize;
  const int fast = count - 1;  // the last trial goes the plain way and records its state
  if (render && !fullSurface) {
    for (int i = 0; i < fast; ++i) RelocationTrial(switches, surface);
  } else if (switches.enableBmpRule) {
    render ? FastTrials<true, true>(*this, fast, surface) : FastTrials<true, false>(*this, fast, surface);
  } else {
    render ? FastTrials<false, true>(*this, fast, surface) : FastTrials<false, false>(*this, fast, surface);
  }
  RelocationTrial(switches, surface);
}

}  // namespace vellorin
