// SPDX-License-Identifier: Apache-2.0
// The general engine's trial loop: the plain rule's trials, bit for bit, with their
// positions made ahead (core/trial_draws.h) and a census compiled for the neighbourhood's
// kind and radius (core/fixed_census.h).
//
// With the red quadrant off every trial takes four draws, so nothing a trial reads decides
// where the next one's positions come from; with it on, the next trial's entry comes from
// a guess of this source's redraw, made ahead and checked by the trial. A trial reads its
// source and destination bytes, and only when an agent could move (a source with an
// agent, an empty destination) the censuses.
#include <algorithm>

#include "core/fixed_census.h"
#include "core/general_model.h"
#include "core/plain_rule.h"
#include "core/trial_draws.h"
#include "core/trial_engine.h"

namespace vellorin {

namespace {

// Worlds smaller than this stay in the last-level cache, where asking ahead costs more
// than it saves (measured: 2000 x 2000 ran 1.5x slower with it, 4000 x 4000 1.2x faster).
constexpr std::size_t PrefetchFromBytes = 8u << 20;
// Entries made ahead of the trial that uses them: on a large world, time enough for the
// cells asked for when an entry is made to arrive.
constexpr std::uint64_t Lead = 128;
static_assert(Lead + 5 * draws::Block + 3 <= draws::RingSize, "entries in use are never written over");

}  // namespace

// The loop, for one census and one way of making draws.
struct GeneralTrials {
  template <typename Census, typename Draws>
  static std::uint64_t Ahead(GeneralModel& m, std::int64_t count, const ScaledView* view) {
    const int w = m.settings_.width, h = m.settings_.height;
    const MoveRule rule = m.settings_.moveRule;
    const bool quadrant = m.settings_.redQuadrant;
    const draws::Shape shape{draws::Divisor(std::uint32_t(w)),
                             draws::Divisor(std::uint32_t(h)),
                             draws::Divisor(std::uint32_t(w / 2)),
                             draws::Divisor(std::uint32_t(h / 2)),
                             std::uint32_t(m.stride_),
                             std::uint32_t(m.Index(0, 0)),
                             quadrant};
    // What the loop reads kept in locals (core/plain_rule.h).
    const PlainRule<Census> plain(m);
    const std::uint8_t* cells = plain.cells;
    const std::ptrdiff_t stride = plain.stride;

    alignas(64) draws::Ring ring;
    const std::uint64_t start = m.Random.State();
    Draws made(start);
    const bool prefetching = m.cells_.size() > PrefetchFromBytes;
    const bool sourceCensus = rule != MoveRule::Destination;
    constexpr int Reach = Census::Columns / 2;
    const auto prefetchCensus = [&](std::uint32_t index) __attribute__((always_inline)) {
      for (int column = -Reach; column <= Reach; ++column) __builtin_prefetch(cells + index + column * stride - Reach);
    };
    // Which entries start trials waits only for guesses of each source's redraw, taken from
    // the world as it is when the guess is made and checked by the trial: a wrong one only
    // when a group-1 agent came or went there in between.
    //
    // On a world larger than the caches an entry's own cell is asked for when it is made,
    // and the guess taken once it has arrived, guessLag entries later. The guesses then
    // tell which entries start trials (`chain`, the next one guessed) and where each
    // trial's destination is; only a trial whose agent could move needs its censuses, so
    // only theirs are asked for (and, not yet known to be empty or not, every redrawn
    // destination's).
    std::uint64_t guessed = 0, chain = 0;
    const std::uint64_t guessLag = prefetching ? Lead / 2 : 0;
    const auto followChain = [&]() __attribute__((always_inline)) {
      for (; chain + 3 <= guessed; chain += ring.step[chain & draws::RingMask]) {
        const std::uint32_t at = std::uint32_t(chain) & draws::RingMask;
        const std::uint32_t source = ring.index[0][at];
        if (ring.step[at] == 3) {
          prefetchCensus(ring.index[1][(at + 2) & draws::RingMask]);
          if (sourceCensus) prefetchCensus(source);
        } else if (const std::uint32_t dest = ring.index[0][(at + 1) & draws::RingMask];
                   (cells[source] != 0) & (cells[dest] == 0)) {
          prefetchCensus(dest);
          if (sourceCensus) prefetchCensus(source);
        }
      }
    };
    const auto makeMore = [&]() __attribute__((always_inline)) {
      const std::uint32_t first = std::uint32_t(made.made) & draws::RingMask;
      made.Step(ring, shape);
      if (prefetching)
        for (std::uint32_t i = first; i < first + draws::Block; ++i) __builtin_prefetch(cells + ring.index[0][i]);
      for (; guessed + guessLag < made.made; guessed += draws::Block) {
        const std::uint32_t at = std::uint32_t(guessed) & draws::RingMask;
        for (std::uint32_t i = at; i < at + draws::Block; ++i)
          ring.step[i] = std::uint8_t(2 + (quadrant & (cells[ring.index[0][i]] == 1)));
      }
      if (prefetching) followChain();
    };
    while (made.made < Lead) makeMore();

    std::uint64_t entry = 0, moves = 0, wrongGuesses = 0;
    // A move, in its own function: most trials move nobody, and the loop keeps its
    // registers for them.
    const auto move = [&](int group, std::uint32_t sourceCell, std::uint32_t destCell) __attribute__((noinline)) {
      const int destX = draws::XOf(destCell), destY = draws::YOf(destCell);
      const int sourceX = draws::XOf(sourceCell), sourceY = draws::YOf(sourceCell);
      m.SetCell(destX, destY, group);
      m.SetCell(sourceX, sourceY, 0);
      if (view) {
        view->PaintCell(destX, destY, group);
        view->PaintCell(sourceX, sourceY, 0);
      }
    };
    // Batches of trials between refills of the ring: a trial takes at most 3 entries.
    constexpr std::uint64_t Refill = 4 * draws::Block;
    for (std::int64_t trial = 0; trial < count;) {
      while (made.made - entry < Lead + Refill) makeMore();
      const std::int64_t batch = std::min<std::int64_t>(count - trial, std::int64_t(Refill / 3));
      trial += batch;
      for (std::int64_t done = 0; done < batch; ++done) {
        const std::uint32_t at = std::uint32_t(entry) & draws::RingMask;
        const std::uint32_t source = ring.index[0][at];
        std::uint32_t redraw = ring.step[at] - 2u;
        const int group = cells[source];
        if (redraw != std::uint32_t(quadrant & (group == 1))) [[unlikely]] {
          redraw ^= 1;
          ++wrongGuesses;
          if (prefetching) {  // the chain of guesses went the other way here: follow it again from the true one
            chain = entry + 2 + redraw;
            followChain();
          }
        }
        // P(j+1), or after a redraw Q(j+2).
        const std::uint32_t destAt = std::uint32_t(entry + 1 + redraw) & draws::RingMask;
        const std::uint32_t dest = ring.index[redraw][destAt];
        entry += 2 + redraw;
        if ((group == 0) | (cells[dest] != 0)) continue;
        const std::uint32_t sourceCell = ring.coordinates[0][at], destCell = ring.coordinates[redraw][destAt];
        if (rule != MoveRule::Destination && (plain.InZone(sourceCell) || plain.Satisfied(group, source, sourceCell)))
          continue;
        if (rule != MoveRule::UnhappyAny && !(plain.InZone(destCell) || plain.Satisfied(group, dest, destCell))) continue;
        move(group, sourceCell, destCell);
        ++moves;
      }
    }
    m.Random.SetState(AdvanceState(start, 2 * entry));
    m.wrongGuesses_ += wrongGuesses;
    return moves;
  }

  // The loop for each neighbourhood, with one way of making draws.
  template <typename Draws>
  static std::uint64_t ForNeighbourhood(GeneralModel& model, bool moore, int radius, std::int64_t count,
                                        const ScaledView* view) {
    switch (radius * 2 + (moore ? 1 : 0)) {
      case 3:
        return Ahead<FixedCensus<true, 1>, Draws>(model, count, view);
      case 2:
        return Ahead<FixedCensus<false, 1>, Draws>(model, count, view);
      case 5:
        return Ahead<FixedCensus<true, 2>, Draws>(model, count, view);
      case 4:
        return Ahead<FixedCensus<false, 2>, Draws>(model, count, view);
      case 7:
        return Ahead<FixedCensus<true, 3>, Draws>(model, count, view);
      case 6:
        return Ahead<FixedCensus<false, 3>, Draws>(model, count, view);
      case 9:
        return Ahead<FixedCensus<true, 4>, Draws>(model, count, view);
      case 8:
        return Ahead<FixedCensus<false, 4>, Draws>(model, count, view);
      case 11:
        return Ahead<FixedCensus<true, 5>, Draws>(model, count, view);
      default:
        return Ahead<FixedCensus<false, 5>, Draws>(model, count, view);
    }
  }

#if defined(__x86_64__)
  // Flattened, so that making draws is inlined into the loop.
  VELLORIN_DRAWS_AVX512 __attribute__((flatten)) static std::uint64_t Vector512(GeneralModel& model, bool moore,
                                                                                int radius, std::int64_t count,
                                                                                const ScaledView* view) {
    return ForNeighbourhood<draws::Vector512Draws>(model, moore, radius, count, view);
  }

  // AVX2: the generic vectors in 256-bit registers.
  VELLORIN_DRAWS_AVX2 __attribute__((flatten)) static std::uint64_t Vector256(GeneralModel& model, bool moore,
                                                                              int radius, std::int64_t count,
                                                                              const ScaledView* view) {
    return ForNeighbourhood<draws::PortableVectorDraws>(model, moore, radius, count, view);
  }
#endif
};

std::uint64_t GeneralModel::TrialsMadeAhead(std::int64_t count, const ScaledView* view) {
  const bool moore = settings_.neighbourhood == Neighbourhood::Moore;
#if defined(__x86_64__)
  switch (ChosenPositionGenerator()) {
    case PositionGenerator::Vector512:
      return GeneralTrials::Vector512(*this, moore, radius_, count, view);
    case PositionGenerator::Vector256:
      return GeneralTrials::Vector256(*this, moore, radius_, count, view);
    default:
      return GeneralTrials::ForNeighbourhood<draws::ScalarDraws>(*this, moore, radius_, count, view);
  }
#elif defined(__wasm_simd128__)
  return GeneralTrials::ForNeighbourhood<draws::PortableVectorDraws>(*this, moore, radius_, count, view);
#else
  return GeneralTrials::ForNeighbourhood<draws::ScalarDraws>(*this, moore, radius_, count, view);
#endif
}

}  // namespace vellorin
