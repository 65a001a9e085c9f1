// The hot loop: many relocation trials with the same result, bit for bit, as calling
// Simulation::RelocationTrial each time.
//
// Every trial uses 4 draws, or 6 when its source holds group 1, so each trial starts after
// an even number 2j of draws: its entry j. The cell P(j) = (raw(2j+1) % 500, raw(2j+2) % 500)
// and Q(j), the same pair % 250, do not depend on the world. The trial at entry j has source
// P(j); its destination is P(j+1) and the next trial is at j+2, or, for group 1, Q(j+2) and
// j+3. With AVX-512 the positions are made ahead of the trials, eight at a time, into a
// ring, each with a guess of its step taken from the world when it was made. The loop
// follows the guesses, so the next trial never waits for this one's source to load; a guess
// is wrong only when a group-1 agent came or went at that cell in between (a few dozen
// times in a run), and that trial then steps the right way.
//
// The trial's only branches are the guess check and "a move": each world byte carries,
// beside its group, the like neighbours the cell asks of a mover (0 in the free zone) and
// an edge flag, so a trial needs no arithmetic on coordinates. Moves are logged and painted
// in order after the frame. Without AVX-512, making positions ahead costs more than it
// saves, and a branchy loop over the same bytes does the trials.
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/simulation.h"

namespace vellorin {

namespace {

static_assert(std::endian::native == std::endian::little, "neighbour masks assume little endian");

constexpr std::uint8_t RedCode = WorldGrid::CodeOfState[GroupOne];
constexpr std::uint8_t Group = WorldGrid::GroupBits;
constexpr std::uint32_t RingSize = 1024, RingMask = RingSize - 1;
constexpr std::uint32_t LeadWanted = 64;  // entries made ahead: their gathered lines are still in L1 when used
constexpr std::uint32_t LeadNeeded = 16;   // a trial reads at most 3 ahead; a group makes 8

constexpr std::uint32_t RawOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu; }

// The state after `draws` more draws, by powers of two.
std::uint64_t Advance(std::uint64_t state, std::uint64_t draws) {
  RandomJump power = RandomJump::Steps(1);
  while (draws != 0) {
    if (draws & 1) state = power.Apply(state);
    power = {power.multiply * power.multiply, power.add * power.multiply + power.add};
    draws >>= 1;
  }
  return state;
}

inline std::uint32_t LoadWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Like neighbours of a mover with one-hot code `code` around the cell at `cell` (0 for code 0).
inline std::uint32_t LikeNeighbors(const std::uint8_t* cell, std::uint8_t code) {
  const std::uint32_t mask = code * 0x01010101u;
  const std::uint32_t left = LoadWord(cell - TorusGrid::Stride - 1) & mask & 0x00FFFFFFu;
  const std::uint32_t middle = LoadWord(cell - 1) & mask & 0x00FF00FFu;
  const std::uint32_t right = LoadWord(cell + TorusGrid::Stride - 1) & mask & 0x00FFFFFFu;
  const std::uint32_t codeTimesCount = ((left + middle + right) * 0x01010101u) >> 24;
  return codeTimesCount >> (code >> 1);  // codes 1, 2, 4 -> shifts 0, 1, 2
}

// Stops the compiler from turning a branch into a conditional move.
inline void KeepAsBranch() { asm volatile(""); }

// Hides how a value was made, so the compiler cannot split it back into branches.
inline void Opaque(std::uint32_t& value) { asm("" : "+r"(value)); }

// Cell (x, y)'s offset from cell (0, 0) in the mirrored grid, and back.
constexpr std::uint32_t OffsetOf(std::uint32_t x, std::uint32_t y) { return x * TorusGrid::Stride + y; }
constexpr int XOf(std::uint32_t offset) { return int(offset / TorusGrid::Stride); }
constexpr int YOf(std::uint32_t offset) { return int(offset % TorusGrid::Stride); }

// raw % 500 for raw < 2^31, as a multiply-high: exact, since 2^31 * (274877907 * 500 - 2^37) < 2^37.
constexpr std::uint32_t Mod500(std::uint32_t raw) {
  const std::uint32_t quotient = std::uint32_t((std::uint64_t{raw} * 274877907u) >> 37);
  return raw - quotient * 500u;
}
static_assert(Mod500(0x7FFFFFFFu) == 0x7FFFFFFFu % 500 && Mod500(499) == 499 && Mod500(500) == 0);

// Positions made ahead: P, Q and the guessed step of each entry.
struct Ring {
  alignas(64) std::uint32_t p[RingSize];
  alignas(64) std::uint32_t q[RingSize];
  alignas(64) std::uint8_t step[RingSize];
};

#if defined(__x86_64__)
#define VECTOR512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers trip its uninitialised-value warning (an "undefined"
// register passed through masked intrinsics); the code below initialises everything it reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Makes eight entries at once: lane i holds the state before entry next + i.
struct Vector512Generator {
  __m512i states;
  std::uint32_t next = 0;

  VECTOR512 explicit Vector512Generator(std::uint64_t start) {
    alignas(64) std::uint64_t lanes[8];
    for (int i = 0; i < 8; ++i) lanes[i] = Advance(start, 2u * std::uint64_t(i));
    states = _mm512_load_si512(lanes);
  }

  VECTOR512 void Step8(Ring& ring, const std::uint8_t* cells) {
    static constexpr RandomJump Sixteen = RandomJump::Steps(16);
    const __m512i multiplier = _mm512_set1_epi64(std::int64_t(RandomSource::Multiplier));
    const __m512i one = _mm512_set1_epi64(1), low31 = _mm512_set1_epi64(0x7FFFFFFF);
    const __m512i magic = _mm512_set1_epi64(274877907), fiveHundred = _mm512_set1_epi64(500);
    const __m512i twoHundredFifty = _mm512_set1_epi64(250);
    const __m512i first = _mm512_add_epi64(_mm512_mullo_epi64(states, multiplier), one);
    const __m512i second = _mm512_add_epi64(_mm512_mullo_epi64(first, multiplier), one);
    const __m512i rawX = _mm512_and_si512(_mm512_srli_epi64(first, 32), low31);
    const __m512i rawY = _mm512_and_si512(_mm512_srli_epi64(second, 32), low31);
    const __m512i x = _mm512_sub_epi64(rawX, _mm512_mul_epu32(_mm512_srli_epi64(_mm512_mul_epu32(rawX, magic), 37), fiveHundred));
    const __m512i y = _mm512_sub_epi64(rawY, _mm512_mul_epu32(_mm512_srli_epi64(_mm512_mul_epu32(rawY, magic), 37), fiveHundred));
    const __m512i p = _mm512_add_epi64(_mm512_slli_epi64(x, 9), y);
    const __m512i qx = _mm512_min_epu64(x, _mm512_sub_epi64(x, twoHundredFifty));
    const __m512i qy = _mm512_min_epu64(y, _mm512_sub_epi64(y, twoHundredFifty));
    const __m512i q = _mm512_add_epi64(_mm512_slli_epi64(qx, 9), qy);
    // The guesses: the world's bytes at the eight sources, as they are now.
    const __m256i words = _mm512_i64gather_epi32(p, cells, 1);
    const __mmask8 red = _mm256_cmpeq_epi32_mask(_mm256_and_si256(words, _mm256_set1_epi32(Group)),
                                                 _mm256_set1_epi32(RedCode));
    const __m128i steps = _mm512_cvtepi64_epi8(_mm512_mask_add_epi64(_mm512_set1_epi64(2), red, _mm512_set1_epi64(2), one));
    const std::uint32_t at = next & RingMask;  // a multiple of 8: no wrap inside a step
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.p + at), _mm512_cvtepi64_epi32(p));
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.q + at), _mm512_cvtepi64_epi32(q));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ring.step + at), steps);
    states = _mm512_add_epi64(_mm512_mullo_epi64(states, _mm512_set1_epi64(std::int64_t(Sixteen.multiply))),
                              _mm512_set1_epi64(std::int64_t(Sixteen.add)));
    next += 8;
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Keeps the demand written in the world's bytes in step with the threshold, the map and
// the switch; rewritten only when one of them has changed.
void RefreshDemand(Simulation& sim, bool useMap) {
  const CellDemand wanted{true, useMap, useMap ? 0 : sim.DesiredNeighbors, useMap ? sim.ThresholdMap.Version() : 0};
  if (!(sim.World.Demand() == wanted)) sim.World.WriteDemand(wanted, useMap ? &sim.ThresholdMap : nullptr);
}

// A move, packed for the log: destination and source offsets (19 bits each would do; the
// mover's code rides in the top bits of the destination).
constexpr std::uint32_t MoverShift = 24;

template <typename Generator, bool UseThresholdMap, bool Render>
__attribute__((always_inline)) inline void PredictedTrials(Simulation& sim, int count, PixelBuffer surface) {
  TorusGrid& grid = sim.World.Cells();
  std::uint8_t* const cells = grid.Data() + TorusGrid::IndexOf(0, 0);
  std::uint32_t* log = nullptr;
  if constexpr (Render) {
    sim.Engine.moveLog.resize(std::size_t(count) * 2);
    log = sim.Engine.moveLog.data();
  }
  const std::uint64_t start = sim.Random.State();
  alignas(64) Ring ring;  // on the stack: the loop addresses it from the stack pointer
  Generator generator(start);
  while (generator.next < LeadWanted) generator.Step8(ring, cells);

  std::uint32_t entry = 0, lastCandidate = 0, moves = 0, anyCandidate = 0;
  std::uint64_t mispredictions = 0;
  const auto trial = [&]() __attribute__((always_inline)) {
    const std::uint32_t at = entry & RingMask;
    const std::uint32_t source = ring.p[at];
    const std::uint32_t guess = ring.step[at];
    // Selects are written as arithmetic: compilers turn ?: on random data into branches.
    const std::uint32_t redGuess = 0u - (guess - 2u);  // all ones when group 1 is guessed
    const std::uint32_t plainDest = ring.p[(at + 1) & RingMask], redDest = ring.q[(at + 2) & RingMask];
    std::uint32_t dest = plainDest ^ ((plainDest ^ redDest) & redGuess);
    const std::uint8_t sourceByte = cells[source];
    const std::uint8_t mover = sourceByte & Group;
    // The next trial follows the guess; only a wrong guess waits for the source. The
    // difference is made a value first, or the compiler branches on the group instead.
    std::uint32_t wrong = (2u + (mover == RedCode)) ^ guess;
    Opaque(wrong);
    entry += guess;
    if (wrong != 0) [[unlikely]] {
      KeepAsBranch();
      ++mispredictions;
      entry += 2u + (mover == RedCode) - guess;
      dest = mover == RedCode ? redDest : plainDest;
    }
    // The destination's byte says what it demands (0 in the free zone) and whether it is
    // an edge cell; an occupied one takes no one.
    const std::uint8_t destByte = cells[dest];
    const std::uint32_t needs = (destByte >> WorldGrid::DemandShift) & 7u;
    const std::uint32_t candidate = std::uint32_t(mover != 0) & std::uint32_t((destByte & Group) == 0);
    const std::uint32_t moved = candidate & std::uint32_t(LikeNeighbors(cells + dest, mover) >= needs);
    if constexpr (UseThresholdMap) {
      lastCandidate ^= (lastCandidate ^ dest) & (0u - candidate);
      anyCandidate |= candidate;
    }
    // Stores only for moves (one trial in sixteen or so): a store every trial would pull
    // two random lines of the world into the first-level cache each time.
    if (moved) {
      cells[dest] = std::uint8_t(destByte | mover);
      cells[source] = std::uint8_t(sourceByte & ~Group);
      if ((destByte | sourceByte) >> 7) [[unlikely]] {  // keep the mirrored ring right
        grid.Store(XOf(dest), YOf(dest), cells[dest]);
        grid.Store(XOf(source), YOf(source), cells[source]);
      }
    }
    if constexpr (Render) {
      log[2 * moves] = dest | (std::uint32_t(mover) << MoverShift);
      log[2 * moves + 1] = source;
    }
    moves += moved;
  };
  // Three trials to one step of the generator (eight entries; three trials take 6 to 9)
  // keep it ahead without a pass of its own.
  int done = 0;
  for (; done + 3 <= count; done += 3) {
    if (generator.next - entry < LeadWanted) generator.Step8(ring, cells);
    while (generator.next - entry < LeadNeeded) [[unlikely]] generator.Step8(ring, cells);
    trial();
    trial();
    trial();
  }
  for (; done < count; ++done) {
    while (generator.next - entry < LeadNeeded) generator.Step8(ring, cells);
    trial();
  }

  sim.Random.SetState(Advance(start, 2u * std::uint64_t(entry)));
  sim.MovesMade += moves;
  sim.Engine.mispredictions += mispredictions;
  if constexpr (UseThresholdMap)
    if (anyCandidate) sim.DesiredNeighbors = sim.ThresholdMap.Get(XOf(lastCandidate), YOf(lastCandidate));
  if constexpr (Render) {
    for (std::uint32_t i = 0; i < moves; ++i) {
      const std::uint32_t dest = log[2 * i] & ((1u << MoverShift) - 1), source = log[2 * i + 1];
      const std::uint8_t mover = std::uint8_t(log[2 * i] >> MoverShift);
      surface.At(XOf(dest), YOf(dest)) = StateColours[WorldGrid::StateOfCode[mover]];
      surface.At(XOf(source), YOf(source)) = White;
    }
  }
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
    if (LikeNeighbors(cells + dest, mover) < ((destByte >> WorldGrid::DemandShift) & 7u)) continue;
    ++moves;
    cells[dest] = std::uint8_t(destByte | mover);
    cells[source] = std::uint8_t(sourceByte & ~Group);
    if ((destByte | sourceByte) >> 7) {  // keep the mirrored ring right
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
VECTOR512 __attribute__((flatten)) void Vector512Trials(Simulation& sim, int count, bool useMap, bool render, PixelBuffer surface) {
  DispatchTrials<Vector512Generator>(sim, count, useMap, render, surface);
}
#endif

PositionGenerator forcedGenerator = PositionGenerator::Automatic;

}  // namespace

void ForcePositionGenerator(PositionGenerator generator) { forcedGenerator = generator; }

PositionGenerator BestPositionGenerator() {
#if defined(__x86_64__)
  static const bool vector512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  if (vector512) return PositionGenerator::Vector512;
#endif
  return PositionGenerator::Scalar;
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
    PositionGenerator generator =
        forcedGenerator == PositionGenerator::Automatic ? BestPositionGenerator() : forcedGenerator;
    if (generator == PositionGenerator::Vector512 && BestPositionGenerator() != PositionGenerator::Vector512)
      generator = PositionGenerator::Scalar;  // never run instructions this processor lacks
#if defined(__x86_64__)
    if (generator == PositionGenerator::Vector512)
      Vector512Trials(*this, fast, switches.enableBmpRule, render, surface);
    else
#endif
      ScalarTrials(*this, fast, switches.enableBmpRule, render, surface);
  }
  RelocationTrial(switches, surface);
}

}  // namespace vellorin
