// SPDX-License-Identifier: Apache-2.0
// Why the result is the serial one: two trials conflict when a cell of one lies within the
// radius (on the torus) of a cell of the other; trials that do not conflict read nothing
// the other writes, so they commute. A trial is dependent when it conflicts with an
// earlier trial of its block. No two trials that are not dependent conflict (the later
// would be dependent), so they may run in any order; every dependent trial then runs in
// sequence order, after every earlier trial it conflicts with and before every later one
// (which is dependent too). Blocks follow one another whole.
//
// Conflicts are found by tiles at least 2r + 1 cells wide and high (the last row and column
// take what is left over), so that a neighbourhood reaches at most two tiles along each
// axis: a trial is marked dependent when a tile its cells' neighbourhoods reach holds a
// cell of an earlier trial. That may mark a trial that conflicts with none, which then
// only runs in sequence; it never misses one.
#include "core/parallel_trials.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include "core/fixed_census.h"
#include "core/general_model.h"
#include "core/plain_rule.h"
#include "core/random_source.h"
#include "core/settings_table.h"
#include "core/thread_crew.h"
#include "core/trial_draws.h"
#include "core/trial_engine.h"

namespace vellorin {

namespace {

// Trials in a block, per thread: few enough that few trials of a block meet an earlier one
// (on a world of 4000 x 4000, about 1 in 40 with 8 threads), enough that the steps' waits
// for each other weigh little. Worlds larger take larger blocks, the same share meeting.
constexpr std::uint32_t LeastBlockTrialsPerThread = 1024, MostBlockTrialsPerThread = 65536;
constexpr std::uint64_t CellsPerBlockTrial = 3200;
// Worlds smaller than this stay in the caches: no cell is asked for ahead.
constexpr std::size_t PrefetchFromBytes = 8u << 20;
// How far ahead in a thread's own trials their cells are asked for, and their censuses.
constexpr std::uint32_t CellLead = 64, CensusLead = 32, DependentLead = 8;
// A strip's tiles beyond this many bytes are asked for TakenLead cells ahead.
constexpr std::size_t TakenInCacheBytes = 256u << 10;
constexpr std::size_t TakenLead = 16;
// Trials a thread takes at a time: enough for its prefetches to run ahead.
constexpr std::uint32_t StretchTrials = 512;
static_assert(CensusLead < CellLead);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins a while, then gives the processor away: the machine may have fewer free cores
// than threads.
template <typename Ready>
inline void SpinUntil(Ready ready) {
  for (int spin = 0; !ready(); ++spin) {
    if (spin < 4096) Pause();
    else std::this_thread::yield();
  }
}

// Of a crew of `threads`, how many scan (the rest run trials, thread 0 among them): about
// a quarter, the share that ran fastest on worlds of 4000 and 10,000 a side with 8 and 15
// threads (bench/parallel_bench.cpp).
constexpr std::size_t ScannersOf(int threads) { return std::size_t(std::max(1, (threads + 2) / 4)); }

// The tiles along one axis of `side` cells for neighbourhoods of radius r: tiles 2r + 1
// wide, the last taking what is left over.
struct AxisTiles {
  std::uint32_t side = 0, radius = 0, count = 1;
  std::uint64_t inverse = 0;  // 2^32 / (2r + 1), rounded up: c / (2r + 1) = c * inverse >> 32 for c < 2^16

  AxisTiles() = default;
  AxisTiles(int cells, int r)
      : side(std::uint32_t(cells)),
        radius(std::uint32_t(r)),
        count(std::uint32_t(std::max(1, cells / (2 * r + 1)))),
        inverse((std::uint64_t{1} << 32) / std::uint64_t(2 * r + 1) + 1) {}
  std::uint32_t Of(std::uint32_t c) const { return std::min(std::uint32_t((c * inverse) >> 32), count - 1); }
  // The tiles of the neighbourhood's two ends.
  std::uint32_t Low(std::uint32_t c) const { return Of(c >= radius ? c - radius : c + side - radius); }
  std::uint32_t High(std::uint32_t c) const { return Of(c + radius < side ? c + radius : c + radius - side); }
};

// What one strip's thread keeps for itself, apart from the others' (a cache line apart).
struct alignas(64) StripPart {
  std::vector<std::uint64_t> taken;          // its strip's tiles holding a cell of the block so far, a bit each
  // The block's cells reaching its strip (trial << 32 | x << 16 | y, or with AVX-512 the
  // doubled state of the x draw), each one's trial, its four tiles' bits and its own
  // tile's (or the bits past the strip's).
  std::vector<std::uint64_t> reaching;
  std::vector<std::uint32_t> reachingTrials;
  std::vector<std::uint32_t> queries[5];
  std::vector<std::uint64_t> dependent[2];   // a bit per trial of the block, by the block's parity
  std::uint64_t marked = 0;                  // dependent trials marked
  std::atomic<std::uint64_t> scanned{0};     // blocks of the run scanned
};

struct alignas(64) ThreadPart {
  std::uint64_t moves = 0;
};

}  // namespace

struct ParallelTrials::Job {
  explicit Job(int threads) : parts(std::size_t(threads)), strips(std::size_t(ScannersOf(threads))) {}

  GeneralModel* model = nullptr;
  std::int64_t count = 0;
  std::uint64_t start = 0;  // the random state before the first trial
  std::uint32_t blockTrials = 0;

  // The world's shape, as the trials need it.
  int width = 0, height = 0, radius = -1;
  AxisTiles xTiles, yTiles;
  std::vector<std::uint32_t> stripStart;  // strip s: tile columns stripStart[s] .. stripStart[s + 1] - 1
  std::uint32_t stride = 0, origin = 0;

  // The block's cells, as indices and as x << 16 | y: each stretch's written by the thread
  // that runs it; the dependent trials are read from them in sequence.
  std::vector<std::uint32_t> source, dest, sourceAt, destAt;

  // The run's blocks, each of stretchesPerBlock stretches (the last maybe fewer), numbered
  // through the run and taken in turn.
  std::uint64_t blocks = 0, stretchesPerBlock = 0, stretches = 0;
  alignas(64) std::atomic<std::uint64_t> nextStretch{0};
  alignas(64) std::atomic<std::uint64_t> ran{0};               // stretches run
  alignas(64) std::atomic<std::uint64_t> dependentDone{0};     // blocks whose dependent trials have run
  alignas(64) std::atomic<std::uint32_t> helpersDone{0};       // helpers out of the run
  std::vector<ThreadPart> parts;  // by thread
  std::vector<StripPart> strips;  // by strip: the last threads scan, one strip each
  std::vector<std::uint32_t> dependentList;  // thread 0's: the block's dependent trials, in order
  void (*turns)(Job&, int thread, std::uint32_t trials, int parity, std::uint64_t blockState, std::uint32_t first,
                std::uint32_t end, bool dependent) = nullptr;
  void (*scan)(Job&, int strip, std::uint32_t trials, int parity, std::uint64_t blockState) = nullptr;
  void (*makePositions)(Job&, std::uint32_t first, std::uint32_t end, std::uint64_t blockState) = nullptr;
};

namespace {

using Job = ParallelTrials::Job;

// A stretch's positions, from its stretch of the random sequence.
void MakePositions(Job& job, std::uint32_t first, std::uint32_t end, std::uint64_t blockState) {
  const FastModulo width(std::uint32_t(job.width)), height(std::uint32_t(job.height));
  std::uint32_t* source = job.source.data();
  std::uint32_t* dest = job.dest.data();
  std::uint32_t* sourceAt = job.sourceAt.data();
  std::uint32_t* destAt = job.destAt.data();
  const std::uint32_t stride = job.stride, origin = job.origin;
  // A trial's four draws each from the state before it, so that one multiplication, not
  // four, stands between one trial's state and the next.
  static constexpr RandomJump jumps[4] = {RandomJump::Steps(1), RandomJump::Steps(2), RandomJump::Steps(3),
                                          RandomJump::Steps(4)};
  std::uint64_t state = AdvanceState(blockState, 4 * std::uint64_t(first));
  for (std::uint32_t k = first; k < end; ++k) {
    std::uint32_t raw[4];
    for (int i = 0; i < 4; ++i) raw[i] = std::uint32_t(RandomSource::RawOf(jumps[i].Apply(state)));
    state = jumps[3].Apply(state);
    const std::uint32_t sx = width.Of(raw[0]), sy = height.Of(raw[1]), dx = width.Of(raw[2]), dy = height.Of(raw[3]);
    source[k] = sx * stride + sy + origin;
    dest[k] = dx * stride + dy + origin;
    sourceAt[k] = sx << 16 | sy;
    destAt[k] = dx << 16 | dy;
  }
}

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // GCC 12's own vector headers (as in core/trial_draws.h)
#endif
// n % d as draws::Divisor takes it, in each of eight lanes (by reference: passing 64-byte
// vectors by value would depend on the instructions compiled for).
VELLORIN_DRAWS_AVX512 inline __m512i Remainder512(const __m512i& n, const __m512i& m, const __m128i& shift,
                                                  const __m512i& d) {
  return _mm512_sub_epi64(n, _mm512_mul_epu32(_mm512_srl_epi64(_mm512_mul_epu32(n, m), shift), d));
}

// The same eight trials at a time with AVX-512: lane i holds trial k + i's state, doubled
// (the raw value is then one shift; doubling commutes with the step when the increment
// doubles too). The last few trials, fewer than eight, as above.
VELLORIN_DRAWS_AVX512 void MakePositions512(Job& job, std::uint32_t first, std::uint32_t end, std::uint64_t blockState) {
  const std::uint32_t whole = first + (end - first) / 8 * 8;
  alignas(64) std::uint64_t start[8];
  for (std::uint32_t i = 0; i < 8; ++i) start[i] = AdvanceState(blockState, 4 * std::uint64_t(first + i)) << 1;
  __m512i lanes = _mm512_load_si512(start);
  static constexpr RandomJump eight = RandomJump::Steps(32);
  __m512i jump[4], add[4];
  for (int i = 0; i < 4; ++i) {
    const RandomJump draw = RandomJump::Steps(i + 1);
    jump[i] = _mm512_set1_epi64(std::int64_t(draw.multiply));
    add[i] = _mm512_set1_epi64(std::int64_t(draw.add << 1));
  }
  const __m512i eightJump = _mm512_set1_epi64(std::int64_t(eight.multiply)), eightAdd = _mm512_set1_epi64(std::int64_t(eight.add << 1));
  const draws::Divisor byWidth(std::uint32_t(job.width)), byHeight(std::uint32_t(job.height));
  const __m512i widthM = _mm512_set1_epi64(std::int64_t(byWidth.m & 0xFFFFFFFFu)), widthD = _mm512_set1_epi64(byWidth.d);
  const __m512i heightM = _mm512_set1_epi64(std::int64_t(byHeight.m & 0xFFFFFFFFu)), heightD = _mm512_set1_epi64(byHeight.d);
  const __m128i widthShift = _mm_cvtsi32_si128(byWidth.shift), heightShift = _mm_cvtsi32_si128(byHeight.shift);
  const __m256i stride = _mm256_set1_epi32(int(job.stride)), origin = _mm256_set1_epi32(int(job.origin));
  std::uint32_t* cells[2] = {job.source.data(), job.dest.data()};
  std::uint32_t* at[2] = {job.sourceAt.data(), job.destAt.data()};
  for (std::uint32_t k = first; k < whole; k += 8) {
    for (int point = 0; point < 2; ++point) {
      const __m512i xState = _mm512_add_epi64(_mm512_mullo_epi64(lanes, jump[2 * point]), add[2 * point]);
      const __m512i yState = _mm512_add_epi64(_mm512_mullo_epi64(lanes, jump[2 * point + 1]), add[2 * point + 1]);
      const __m512i xRaw = _mm512_srli_epi64(xState, 33), yRaw = _mm512_srli_epi64(yState, 33);
      const __m256i x = _mm512_cvtepi64_epi32(Remainder512(xRaw, widthM, widthShift, widthD));
      const __m256i y = _mm512_cvtepi64_epi32(Remainder512(yRaw, heightM, heightShift, heightD));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells[point] + k),
                          _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, stride), y), origin));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at[point] + k), _mm256_or_si256(_mm256_slli_epi32(x, 16), y));
    }
    lanes = _mm512_add_epi64(_mm512_mullo_epi64(lanes, eightJump), eightAdd);
  }
  if (whole < end) MakePositions(job, whole, end, blockState);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Bit i of a byte at bit 2i, for each byte.
struct Spreads {
  std::uint16_t of[256];
};
constexpr Spreads MakeSpreads() {
  Spreads table{};
  for (std::uint32_t bits = 0; bits < 256; ++bits)
    for (std::uint32_t i = 0; i < 8; ++i) table.of[bits] = std::uint16_t(table.of[bits] | (bits >> i & 1) << (2 * i));
  return table;
}
constexpr Spreads SpreadTable = MakeSpreads();

// A scanner's work, for its strip: every trial of the block in sequence order, its two
// cells' x drawn eight trials at a time; a cell whose neighbourhood reaches the strip marks
// its trial dependent when a tile of the strip it reaches already holds a cell of the
// block. Each scanner draws every trial's x (cheaper than handing cells between threads).
// Three passes: the cells reaching the strip listed, their tiles' bits (both in vectors),
// then the bits tested and set in sequence.
class StripScan {
 public:
  static void Run(Job& job, int strip, std::uint32_t trials, int parity, std::uint64_t blockState) {
#if defined(__x86_64__)
    switch (ChosenPositionGenerator()) {
      case PositionGenerator::Vector512: return Vector512(job, strip, trials, parity, blockState);
      case PositionGenerator::Vector256: return Vector256(job, strip, trials, parity, blockState);
      default: break;
    }
#endif
    Portable(job, strip, trials, parity, blockState);
  }

 private:
  // Lane i: trial k + i's first and third draws' states, doubled (the raw value is then
  // one shift; doubling commutes with the step when the increment doubles too), moved on
  // by eight trials' draws at a time.
  static constexpr RandomJump Eight = RandomJump::Steps(32);
  static constexpr std::uint64_t Low = 0xFFFFFFFFu;

  // The strip's reach: the cells whose neighbourhood reaches it, x - reachStart (mod W) < reach.
  struct Reach {
    std::uint32_t firstColumn, columns, start, cells;
    Reach(const Job& job, int strip)
        : firstColumn(job.stripStart[std::size_t(strip)]), columns(job.stripStart[std::size_t(strip) + 1] - firstColumn) {
      const std::uint32_t w = std::uint32_t(job.width), r = job.xTiles.radius, tile = 2 * r + 1;
      const std::uint32_t left = firstColumn * tile;
      const std::uint32_t right = firstColumn + columns == job.xTiles.count ? w : (firstColumn + columns) * tile;
      cells = std::min(w, right - left + 2 * r);
      start = (left + w - r) % w;
    }
  };

  static void StartLanes(std::uint64_t blockState, std::uint64_t (&states)[2][8]) {
    for (std::uint32_t i = 0; i < 8; ++i) {
      states[0][i] = AdvanceState(blockState, 4 * i + 1) << 1;
      states[1][i] = AdvanceState(blockState, 4 * i + 3) << 1;
    }
  }

  // Past the strip's tiles: a word never set, which columns outside the strip read, and
  // one that the cells whose own tile lies outside set.
  static std::uint32_t SpareBit(const StripPart& part) { return std::uint32_t(part.taken.size() - 1) * 64; }
  static std::uint32_t SinkBit(const StripPart& part) { return SpareBit(part) - 64; }

  // Pass two: the tiles' bits of the cells listed (as trial << 32 | x << 16 | y).
  static void Bits(Job& job, int strip) {
    StripPart& part = job.strips[std::size_t(strip)];
    const Reach reach(job, strip);
    const AxisTiles xTiles = job.xTiles, yTiles = job.yTiles;
    const std::uint32_t rows = yTiles.count, spare = SpareBit(part), sink = SinkBit(part);
    const std::size_t listed = part.reaching.size();
    for (std::vector<std::uint32_t>& bits : part.queries) bits.resize(listed + TakenLead + 8);
    part.reachingTrials.resize(listed);
    const std::uint64_t* cells = part.reaching.data();
    std::uint32_t* bits[5] = {part.queries[0].data(), part.queries[1].data(), part.queries[2].data(),
                              part.queries[3].data(), part.queries[4].data()};
    for (std::size_t i = 0; i < listed; ++i) {
      part.reachingTrials[i] = std::uint32_t(cells[i] >> 32);
      const std::uint32_t x = std::uint32_t(cells[i] >> 16) & 0xFFFFu, y = std::uint32_t(cells[i]) & 0xFFFFu;
      const std::uint32_t lowX = xTiles.Low(x) - reach.firstColumn, highX = xTiles.High(x) - reach.firstColumn;
      const std::uint32_t ownX = xTiles.Of(x) - reach.firstColumn;
      const std::uint32_t lowY = yTiles.Low(y), highY = yTiles.High(y), ownY = yTiles.Of(y);
      // A column outside the strip reads the spare bit past its tiles, never set.
      bits[0][i] = lowX < reach.columns ? lowX * rows + lowY : spare;
      bits[1][i] = lowX < reach.columns ? lowX * rows + highY : spare;
      bits[2][i] = highX < reach.columns ? highX * rows + lowY : spare;
      bits[3][i] = highX < reach.columns ? highX * rows + highY : spare;
      bits[4][i] = ownX < reach.columns ? ownX * rows + ownY : sink;
    }
  }

  // Pass three: in sequence order, each cell's trial marked dependent when a tile it
  // reaches holds an earlier cell, and its own tile then marked as holding one.
  static void TestAndSet(Job& job, int strip, std::uint32_t trials, int parity) {
    StripPart& part = job.strips[std::size_t(strip)];
    const std::size_t listed = part.reachingTrials.size();
    const std::uint32_t* bits[5] = {part.queries[0].data(), part.queries[1].data(), part.queries[2].data(),
                                    part.queries[3].data(), part.queries[4].data()};
    const std::uint32_t* trialOf = part.reachingTrials.data();
    std::vector<std::uint64_t>& dependent = part.dependent[parity];
    dependent.assign((trials + 63) / 64, 0);
    std::uint64_t* taken = part.taken.data();
    const auto test = [taken](std::uint32_t bit) { return taken[bit / 64] >> (bit % 64); };
    // The cells come in sequence order: the word of dependent trials being made is kept in
    // a register (stored and loaded again each time, it would make a chain of stores).
    std::uint64_t marked = 0, word = 0;
    std::uint32_t wordAt = 0;
    // A large world's strip has more tiles than the caches keep: each cell's words are asked
    // for a few cells ahead (the lists have room past their end).
    const bool prefetching = part.taken.size() * sizeof(std::uint64_t) > TakenInCacheBytes;
    for (std::vector<std::uint32_t>& of : part.queries)
      std::fill(of.begin() + std::ptrdiff_t(listed), of.begin() + std::ptrdiff_t(listed + TakenLead), SpareBit(part));
    for (std::size_t i = 0; i < listed; ++i) {
      if (prefetching)
        for (const std::uint32_t* of : bits) __builtin_prefetch(taken + of[i + TakenLead] / 64);
      // All four tiles, without a branch (whether a neighbourhood crosses a tile's edge is
      // a coin toss). A trial whose two cells lie near each other meets itself here: it
      // runs in sequence.
      const std::uint64_t meets = (test(bits[0][i]) | test(bits[1][i]) | test(bits[2][i]) | test(bits[3][i])) & 1;
      const std::uint32_t trial = trialOf[i];
      if (trial / 64 != wordAt) {
        dependent[wordAt] = word;
        marked += std::uint64_t(std::popcount(word));
        wordAt = trial / 64;
        word = 0;
      }
      word |= meets << (trial % 64);
      taken[bits[4][i] / 64] |= std::uint64_t{1} << (bits[4][i] % 64);
    }
    dependent[wordAt] = word;
    marked += std::uint64_t(std::popcount(word));
    part.marked += marked;
    // Free for the next block: the strip's bits are few (one a tile of (2r + 1)^2 cells), so
    // clearing them all costs less than clearing each one set.
    std::fill(part.taken.begin(), part.taken.end(), std::uint64_t{0});
  }

  // Any processor, in the compiler's generic vectors (AVX2 where compiled for it).
  __attribute__((always_inline)) static inline void Lanes(Job& job, int strip, std::uint32_t trials, int parity,
                                                          std::uint64_t blockState) {
    using Vector = std::uint64_t __attribute__((vector_size(64)));
    StripPart& part = job.strips[std::size_t(strip)];
    part.reaching.clear();
    const Reach reach(job, strip);
    if (reach.columns != 0) {  // with more threads than tile columns a strip may be empty
      alignas(64) std::uint64_t states[2][8];
      StartLanes(blockState, states);
      Vector lanes[2];
      std::memcpy(&lanes[0], states[0], sizeof lanes[0]);
      std::memcpy(&lanes[1], states[1], sizeof lanes[1]);
      const draws::Divisor byWidth(std::uint32_t(job.width));
      const FastModulo byHeight(std::uint32_t(job.height));
      const Vector divisorM = Vector{} + (byWidth.m & Low), divisorD = Vector{} + byWidth.d;
      const std::uint64_t w = std::uint64_t(job.width), toReach = w - reach.start;
      for (std::uint32_t k = 0; k < trials; k += 8) {
        Vector xs[2], along[2];
        for (int kind = 0; kind < 2; ++kind) {
          const Vector raw = lanes[kind] >> 33;
          xs[kind] = raw - (((raw * divisorM) >> byWidth.shift) & Low) * divisorD;
          const Vector shifted = xs[kind] + toReach;  // x - reachStart + w, less w when that is w or more
          along[kind] = shifted - ((Vector{} + w) & Vector(shifted >= w));  // comparisons give all ones or 0
        }
        for (std::uint32_t i = 0; i < std::min(8u, trials - k); ++i)
          for (int kind = 0; kind < 2; ++kind)
            if (along[kind][i] < reach.cells) {
              const std::uint64_t yState = lanes[kind][i] * RandomSource::Multiplier + 2;
              const std::uint32_t y = byHeight.Of(std::uint32_t(yState >> 33));
              part.reaching.push_back(std::uint64_t(k + i) << 32 | xs[kind][i] << 16 | y);
            }
        for (Vector& lane : lanes) lane = lane * Eight.multiply + (Eight.add << 1);
      }
    }
    Bits(job, strip);
    TestAndSet(job, strip, trials, parity);
  }
  static void Portable(Job& job, int strip, std::uint32_t trials, int parity, std::uint64_t blockState) {
    Lanes(job, strip, trials, parity, blockState);
  }

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own vector headers trip its uninitialised-value warning (as in core/trial_draws.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  VELLORIN_DRAWS_AVX2 __attribute__((flatten)) static void Vector256(Job& job, int strip, std::uint32_t trials,
                                                                      int parity, std::uint64_t blockState) {
    Lanes(job, strip, trials, parity, blockState);
  }

  // AVX-512: comparisons give masks, and the cells reaching the strip are stored
  // compressed (their x draw's doubled state and their trial), each trial's source before
  // its destination (the lanes of both interleaved); their tiles' bits are then made eight
  // cells at a time.
  VELLORIN_DRAWS_AVX512 static void Vector512(Job& job, int strip, std::uint32_t trials, int parity,
                                              std::uint64_t blockState) {
    StripPart& part = job.strips[std::size_t(strip)];
    const Reach reach(job, strip);
    part.reaching.resize(std::size_t(2) * trials + 16);
    part.reachingTrials.resize(std::size_t(2) * trials + 16);
    std::uint64_t* states = part.reaching.data();
    std::uint32_t* trialOf = part.reachingTrials.data();
    std::size_t listed = 0;
    const draws::Divisor byWidth(std::uint32_t(job.width)), byHeight(std::uint32_t(job.height));
    const __m512i widthM = _mm512_set1_epi64(std::int64_t(byWidth.m & Low)), widthD = _mm512_set1_epi64(byWidth.d);
    const __m128i widthShift = _mm_cvtsi32_si128(byWidth.shift);
    if (reach.columns != 0) {
      alignas(64) std::uint64_t start[2][8];
      StartLanes(blockState, start);
      __m512i lanes[2] = {_mm512_load_si512(start[0]), _mm512_load_si512(start[1])};
      const __m512i jump = _mm512_set1_epi64(std::int64_t(Eight.multiply));
      const __m512i jumpAdd = _mm512_set1_epi64(std::int64_t(Eight.add << 1));
      const __m512i toReach = _mm512_set1_epi64(job.width - std::int64_t(reach.start));
      const __m512i width = _mm512_set1_epi64(job.width), cells = _mm512_set1_epi64(reach.cells);
      // Lanes 0-3 of source and destination interleaved, then lanes 4-7; and their trials.
      const __m512i firstHalf = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
      const __m512i secondHalf = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
      const __m256i firstTrials = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
      const __m256i secondTrials = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
      for (std::uint32_t k = 0; k < trials; k += 8) {
        __mmask8 hits[2];
        __m512i now[2];
        for (int kind = 0; kind < 2; ++kind) {
          now[kind] = lanes[kind];
          const __m512i x = Remainder512(_mm512_srli_epi64(lanes[kind], 33), widthM, widthShift, widthD);
          const __m512i shifted = _mm512_add_epi64(x, toReach);
          const __m512i along = _mm512_mask_sub_epi64(shifted, _mm512_cmpge_epu64_mask(shifted, width), shifted, width);
          hits[kind] = _mm512_cmplt_epu64_mask(along, cells);
          lanes[kind] = _mm512_add_epi64(_mm512_mullo_epi64(lanes[kind], jump), jumpAdd);
        }
        if (trials - k < 8) {
          const __mmask8 inBlock = __mmask8((1u << (trials - k)) - 1);
          hits[0] &= inBlock;
          hits[1] &= inBlock;
        }
        const std::uint32_t both = Spread(hits[0]) | Spread(hits[1]) << 1;
        if (both == 0) continue;
        const __mmask8 low = __mmask8(both), high = __mmask8(both >> 8);
        const __m256i base = _mm256_set1_epi32(int(k));
        // Compressed in registers and stored whole (the lists have room past their end):
        // some processors store compressed to memory far more slowly.
        _mm512_storeu_si512(states + listed,
                            _mm512_maskz_compress_epi64(low, _mm512_permutex2var_epi64(now[0], firstHalf, now[1])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(trialOf + listed),
                            _mm256_maskz_compress_epi32(low, _mm256_add_epi32(base, firstTrials)));
        listed += std::size_t(__builtin_popcount(low));
        _mm512_storeu_si512(states + listed,
                            _mm512_maskz_compress_epi64(high, _mm512_permutex2var_epi64(now[0], secondHalf, now[1])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(trialOf + listed),
                            _mm256_maskz_compress_epi32(high, _mm256_add_epi32(base, secondTrials)));
        listed += std::size_t(__builtin_popcount(high));
      }
    }
    part.reachingTrials.resize(listed);

    // Pass two, eight cells at a time (the last vector's spare lanes are computed and left).
    for (std::vector<std::uint32_t>& bits : part.queries) bits.resize(listed + TakenLead + 8);
    const AxisTiles xTiles = job.xTiles, yTiles = job.yTiles;
    const __m512i heightM = _mm512_set1_epi64(std::int64_t(byHeight.m & Low)), heightD = _mm512_set1_epi64(byHeight.d);
    const __m128i heightShift = _mm_cvtsi32_si128(byHeight.shift);
    const __m512i step = _mm512_set1_epi64(std::int64_t(RandomSource::Multiplier)), two = _mm512_set1_epi64(2);
    const __m256i firstColumn = _mm256_set1_epi32(int(reach.firstColumn)), columns = _mm256_set1_epi32(int(reach.columns));
    const __m256i rows = _mm256_set1_epi32(int(yTiles.count));
    const __m256i spare = _mm256_set1_epi32(int(SpareBit(part))), sink = _mm256_set1_epi32(int(SinkBit(part)));
    for (std::size_t i = 0; i < listed; i += 8) {
      const __m512i state = _mm512_loadu_si512(states + i);
      const __m256i x = _mm512_cvtepi64_epi32(Remainder512(_mm512_srli_epi64(state, 33), widthM, widthShift, widthD));
      const __m512i yState = _mm512_add_epi64(_mm512_mullo_epi64(state, step), two);
      const __m256i y = _mm512_cvtepi64_epi32(Remainder512(_mm512_srli_epi64(yState, 33), heightM, heightShift, heightD));
      __m256i lowX, highX, ownX, lowY, highY, ownY;
      Tiles(xTiles, x, lowX, highX, ownX);
      Tiles(yTiles, y, lowY, highY, ownY);
      lowX = _mm256_sub_epi32(lowX, firstColumn);
      highX = _mm256_sub_epi32(highX, firstColumn);
      ownX = _mm256_sub_epi32(ownX, firstColumn);
      const __mmask8 lowIn = _mm256_cmplt_epu32_mask(lowX, columns), highIn = _mm256_cmplt_epu32_mask(highX, columns);
      const __mmask8 ownIn = _mm256_cmplt_epu32_mask(ownX, columns);
      const __m256i lowAt = _mm256_mullo_epi32(lowX, rows), highAt = _mm256_mullo_epi32(highX, rows);
      const __m256i bits[5] = {
          _mm256_mask_mov_epi32(spare, lowIn, _mm256_add_epi32(lowAt, lowY)),
          _mm256_mask_mov_epi32(spare, lowIn, _mm256_add_epi32(lowAt, highY)),
          _mm256_mask_mov_epi32(spare, highIn, _mm256_add_epi32(highAt, lowY)),
          _mm256_mask_mov_epi32(spare, highIn, _mm256_add_epi32(highAt, highY)),
          _mm256_mask_mov_epi32(sink, ownIn, _mm256_add_epi32(_mm256_mullo_epi32(ownX, rows), ownY))};
      for (int which = 0; which < 5; ++which)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(part.queries[which].data() + i), bits[which]);
    }
    TestAndSet(job, strip, trials, parity);
  }

  // A coordinate's tile and its neighbourhood's two ends' tiles, in eight lanes.
  VELLORIN_DRAWS_AVX512 static inline void Tiles(const AxisTiles& axis, const __m256i& c, __m256i& low, __m256i& high,
                                                 __m256i& own) {
    const __m256i r = _mm256_set1_epi32(int(axis.radius)), side = _mm256_set1_epi32(int(axis.side));
    const __m256i last = _mm256_set1_epi32(int(axis.count - 1));
    const __m512i inverse = _mm512_set1_epi64(std::int64_t(axis.inverse));
    const __m256i minus = _mm256_sub_epi32(c, r), plus = _mm256_add_epi32(c, r);
    // c - r, or c + side - r below 0; c + r, or c + r - side from side on.
    const __m256i below = _mm256_mask_add_epi32(minus, _mm256_cmplt_epu32_mask(c, r), minus, side);
    const __m256i above = _mm256_mask_sub_epi32(plus, _mm256_cmpge_epu32_mask(plus, side), plus, side);
    own = TileOf(c, inverse, last);
    low = TileOf(below, inverse, last);
    high = TileOf(above, inverse, last);
  }
  VELLORIN_DRAWS_AVX512 static inline __m256i TileOf(const __m256i& at, const __m512i& inverse, const __m256i& last) {
    const __m512i quotient = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_cvtepu32_epi64(at), inverse), 32);
    return _mm256_min_epu32(_mm512_cvtepi64_epi32(quotient), last);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

  // Bit i of `bits` at bit 2i.
  static std::uint32_t Spread(std::uint32_t bits) { return SpreadTable.of[bits & 0xFFu]; }
};

}  // namespace

// A turner's work, for one census: a stretch of the block without its dependent trials, or
// (thread 0) the block's dependent trials.
struct ParallelTurns {
  // The trials first..end - 1 of a block that are not dependent, or (dependentOnes) every
  // dependent trial of the block, in sequence order.
  template <typename Census>
  static void Run(Job& job, int thread, std::uint32_t trials, int parity, std::uint64_t blockState, std::uint32_t first,
                  std::uint32_t end, bool dependentOnes) {
    GeneralModel& m = *job.model;
    const MoveRule rule = m.settings_.moveRule;
    const PlainRule<Census> plain(m);
    const std::uint8_t* cells = plain.cells;
    const std::ptrdiff_t stride = plain.stride;
    const std::uint32_t* source = job.source.data();
    const std::uint32_t* dest = job.dest.data();
    const std::uint32_t* sourceAt = job.sourceAt.data();
    const std::uint32_t* destAt = job.destAt.data();
    std::uint64_t moves = 0;
    const auto trial = [&](std::uint32_t k) {
      const std::uint32_t from = source[k], to = dest[k];
      const int group = cells[from];
      if ((group == 0) | (cells[to] != 0)) return;
      const std::uint32_t fromAt = sourceAt[k], toAt = destAt[k];
      if (rule != MoveRule::Destination && (plain.InZone(fromAt) || plain.Satisfied(group, from, fromAt))) return;
      if (rule != MoveRule::UnhappyAny && !(plain.InZone(toAt) || plain.Satisfied(group, to, toAt))) return;
      m.SetCell(draws::XOf(toAt), draws::YOf(toAt), group);
      m.SetCell(draws::XOf(fromAt), draws::YOf(fromAt), 0);
      ++moves;
    };
    // Whether trial k is dependent: marked so by any strip.
    const auto dependentWord = [&](std::uint32_t word) {
      std::uint64_t bits = 0;
      for (const StripPart& part : job.strips) bits |= part.dependent[parity][word];
      return bits;
    };

    if (dependentOnes) {
      // Listed first, so that their positions (other threads wrote them) and then their
      // cells can be asked for ahead.
      std::vector<std::uint32_t>& listed = job.dependentList;
      listed.clear();
      for (std::uint32_t word = 0; word < (trials + 63) / 64; ++word)
        for (std::uint64_t bits = dependentWord(word); bits != 0; bits &= bits - 1)
          listed.push_back(word * 64 + std::uint32_t(std::countr_zero(bits)));
      const std::size_t count = listed.size();
      for (std::size_t i = 0; i < count; ++i) {
        if (i + 2 * DependentLead < count) {
          const std::uint32_t later = listed[i + 2 * DependentLead];
          __builtin_prefetch(source + later);
          __builtin_prefetch(dest + later);
          __builtin_prefetch(sourceAt + later);
          __builtin_prefetch(destAt + later);
        }
        if (i + DependentLead < count) {
          const std::uint32_t later = listed[i + DependentLead];
          __builtin_prefetch(cells + source[later]);
          __builtin_prefetch(cells + dest[later]);
        }
        trial(listed[i]);
      }
      job.parts[std::size_t(thread)].moves += moves;
      return;
    }

    const bool prefetching = m.cells_.size() > PrefetchFromBytes;
    const bool sourceCensus = rule != MoveRule::Destination;
    constexpr int Reach = Census::Columns / 2;
    const auto prefetchCensus = [&](std::uint32_t index) {
      for (int column = -Reach; column <= Reach; ++column) __builtin_prefetch(cells + index + column * stride - Reach);
    };
    job.makePositions(job, first, end, blockState);
    if (prefetching)
      for (std::uint32_t k = first; k < std::min(end, first + CellLead); ++k) {
        __builtin_prefetch(cells + source[k]);
        __builtin_prefetch(cells + dest[k]);
      }
    std::uint64_t bits = 0;
    for (std::uint32_t k = first; k < end; ++k) {
      if (k == first || k % 64 == 0) bits = dependentWord(k / 64);
      if (prefetching) {
        if (k + CellLead < end) {
          __builtin_prefetch(cells + source[k + CellLead]);
          __builtin_prefetch(cells + dest[k + CellLead]);
        }
        // Only a trial whose agent could move reads its censuses: a guess, from cells that
        // other threads may be writing (read as such).
        if (const std::uint32_t later = k + CensusLead;
            later < end && (__atomic_load_n(cells + source[later], __ATOMIC_RELAXED) != 0) &
                               (__atomic_load_n(cells + dest[later], __ATOMIC_RELAXED) == 0)) {
          prefetchCensus(dest[later]);
          if (sourceCensus) prefetchCensus(source[later]);
        }
      }
      if (!(bits >> (k % 64) & 1)) trial(k);
    }
    job.parts[std::size_t(thread)].moves += moves;
  }

  static auto ForNeighbourhood(bool moore, int radius) {
    using Turns = void (*)(Job&, int, std::uint32_t, int, std::uint64_t, std::uint32_t, std::uint32_t, bool);
    switch (radius * 2 + (moore ? 1 : 0)) {
      case 3: return Turns(&Run<FixedCensus<true, 1>>);
      case 2: return Turns(&Run<FixedCensus<false, 1>>);
      case 5: return Turns(&Run<FixedCensus<true, 2>>);
      case 4: return Turns(&Run<FixedCensus<false, 2>>);
      case 7: return Turns(&Run<FixedCensus<true, 3>>);
      case 6: return Turns(&Run<FixedCensus<false, 3>>);
      case 9: return Turns(&Run<FixedCensus<true, 4>>);
      case 8: return Turns(&Run<FixedCensus<false, 4>>);
      case 11: return Turns(&Run<FixedCensus<true, 5>>);
      default: return Turns(&Run<FixedCensus<false, 5>>);
    }
  }
};

ParallelTrials* ThreadCrew::Of(int threads) {
  if (crew_ && crew_->Threads() == threads) return crew_.get();
  crew_.reset();
  if (threads == refused_) return nullptr;
  try {
    crew_ = std::make_shared<ParallelTrials>(threads);
  } catch (const std::system_error&) {  // no threads to be had (a process or address-space limit)
    refused_ = threads;
  }
  return crew_.get();
}

std::uint64_t ThreadCrew::Dependent() const { return crew_ ? crew_->Dependent() : 0; }

bool ParallelTrials::Takes(const ModelSettings& settings) {
  return !settings.redQuadrant && !UsesVariants(settings);
}

ParallelTrials::ParallelTrials(int threads) : threads_(std::max(2, threads)), job_(std::make_unique<Job>(threads_)) {
  try {
    for (int t = 1; t < threads_; ++t) helpers_.emplace_back([this, t] { Serve(t); });
  } catch (...) {  // the system gave fewer threads: end those it gave, then say so
    Stop();
    throw;
  }
}

void ParallelTrials::Stop() {
  stopping_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
}

ParallelTrials::~ParallelTrials() { Stop(); }

std::uint64_t ParallelTrials::Dependent() const {
  std::uint64_t marked = 0;
  for (const StripPart& part : job_->strips) marked += part.marked;
  return marked;
}

void ParallelTrials::Serve(int thread) {
  std::uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_) return;
    Work(thread);
  }
}

void ParallelTrials::Work(int thread) {
  Job& job = *job_;
  const std::uint64_t scanners = job.strips.size(), turners = std::uint64_t(threads_) - scanners;
  const auto trialsOf = [&](std::uint64_t block) {
    return std::uint32_t(std::min<std::int64_t>(job.blockTrials, job.count - std::int64_t(block) * job.blockTrials));
  };
  const auto stateOf = [&](std::uint64_t block) { return AdvanceState(job.start, 4 * block * job.blockTrials); };
  if (std::uint64_t(thread) >= turners) {
    // A scanner, a block ahead of the trials: its bits of this parity were last read by the
    // trials of two blocks back, whose dependent ones have then run.
    for (std::uint64_t block = 0; block < job.blocks; ++block) {
      SpinUntil([&] { return job.dependentDone.load(std::memory_order_acquire) + 1 >= block; });
      job.scan(job, thread - int(turners), trialsOf(block), int(block & 1), stateOf(block));
      job.strips[std::size_t(thread) - turners].scanned.store(block + 1, std::memory_order_release);
    }
    job.helpersDone.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  // Thread 0 runs each block's dependent trials once all its stretches have run, before
  // it takes a stretch of a later block (or at the end).
  std::uint64_t dependentRun = 0;
  const auto runDependentBefore = [&](std::uint64_t block) {
    for (; dependentRun < block; ++dependentRun) {
      const std::uint64_t through = std::min(job.stretches, (dependentRun + 1) * job.stretchesPerBlock);
      SpinUntil([&] { return job.ran.load(std::memory_order_acquire) == through; });
      const std::uint32_t trials = trialsOf(dependentRun);
      job.turns(job, 0, trials, int(dependentRun & 1), stateOf(dependentRun), 0, trials, true);
      job.dependentDone.store(dependentRun + 1, std::memory_order_release);
    }
  };
  std::uint64_t block = ~std::uint64_t{0}, blockState = 0;
  for (;;) {
    const std::uint64_t stretch = job.nextStretch.fetch_add(1, std::memory_order_relaxed);
    if (stretch >= job.stretches) break;
    if (stretch / job.stretchesPerBlock != block) {
      block = stretch / job.stretchesPerBlock;
      blockState = stateOf(block);
    }
    if (thread == 0) runDependentBefore(block);
    // The block scanned by every strip, and the one before run to its last dependent trial.
    SpinUntil([&] {
      for (const StripPart& strip : job.strips)
        if (strip.scanned.load(std::memory_order_acquire) <= block) return false;
      return job.dependentDone.load(std::memory_order_acquire) >= block;
    });
    const std::uint32_t trials = trialsOf(block);
    const std::uint32_t first = std::uint32_t(stretch - block * job.stretchesPerBlock) * StretchTrials;
    job.turns(job, thread, trials, int(block & 1), blockState, first, std::min(trials, first + StretchTrials), false);
    job.ran.fetch_add(1, std::memory_order_acq_rel);  // after its moves are counted: thread 0 reads them after the last
  }
  if (thread == 0) runDependentBefore(job.blocks);
  else job.helpersDone.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t ParallelTrials::Run(GeneralModel& model, std::int64_t count) {
  if (count <= 0) return 0;
  Job& job = *job_;
  const ModelSettings& settings = model.Settings();
  job.model = &model;
  job.count = count;
  job.start = model.Random.State();
  const int strips = int(job.strips.size());
  if (job.width != settings.width || job.height != settings.height || job.radius != settings.radius) {
    job.width = settings.width;
    job.height = settings.height;
    job.radius = settings.radius;
    job.xTiles = AxisTiles(settings.width, settings.radius);
    job.yTiles = AxisTiles(settings.height, settings.radius);
    job.stripStart.resize(std::size_t(strips) + 1);
    for (int t = 0; t <= strips; ++t)
      job.stripStart[std::size_t(t)] = std::uint32_t(std::uint64_t(job.xTiles.count) * std::uint64_t(t) / std::uint64_t(strips));
    for (int t = 0; t < strips; ++t) {
      const std::uint64_t tiles = std::uint64_t(job.stripStart[std::size_t(t) + 1] - job.stripStart[std::size_t(t)]) * job.yTiles.count;
      job.strips[std::size_t(t)].taken.assign((tiles + 63) / 64 + 2, 0);  // and two words past them (StripScan)
    }
  }
  job.stride = std::uint32_t(model.stride_);
  job.origin = std::uint32_t(model.Index(0, 0));
  job.scan = &StripScan::Run;
  job.makePositions = &MakePositions;
#if defined(__x86_64__)
  if (ChosenPositionGenerator() == PositionGenerator::Vector512) job.makePositions = &MakePositions512;
#endif
  job.turns = ParallelTurns::ForNeighbourhood(settings.neighbourhood == Neighbourhood::Moore, settings.radius);
  const std::uint64_t cells = std::uint64_t(settings.width) * std::uint64_t(settings.height);
  const std::uint64_t perThread = std::clamp<std::uint64_t>(cells / CellsPerBlockTrial / std::uint64_t(threads_),
                                                            LeastBlockTrialsPerThread, MostBlockTrialsPerThread);
  job.blockTrials = std::uint32_t(std::min<std::int64_t>(std::int64_t(perThread) * threads_, count));
  job.blocks = std::uint64_t((count + job.blockTrials - 1) / job.blockTrials);
  job.stretchesPerBlock = (job.blockTrials + StretchTrials - 1) / StretchTrials;
  const std::uint32_t lastTrials = std::uint32_t(count - std::int64_t(job.blocks - 1) * job.blockTrials);
  job.stretches = (job.blocks - 1) * job.stretchesPerBlock + (lastTrials + StretchTrials - 1) / StretchTrials;
  for (auto* counter : {&job.nextStretch, &job.ran, &job.dependentDone}) counter->store(0, std::memory_order_relaxed);
  for (StripPart& strip : job.strips) strip.scanned.store(0, std::memory_order_relaxed);
  for (auto* cellsOf : {&job.source, &job.dest, &job.sourceAt, &job.destAt})
    if (cellsOf->size() < job.blockTrials) cellsOf->resize(job.blockTrials);
  for (ThreadPart& part : job.parts) part.moves = 0;
  job.helpersDone.store(0, std::memory_order_relaxed);

  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  Work(0);
  // The helpers touch nothing of the run once out of it.
  SpinUntil([&] { return job.helpersDone.load(std::memory_order_acquire) == std::uint32_t(threads_ - 1); });

  std::uint64_t moves = 0;
  for (const ThreadPart& part : job.parts) moves += part.moves;
  model.Random.SetState(AdvanceState(job.start, 4 * std::uint64_t(count)));
  return moves;
}

}  // namespace vellorin
