// SPDX-License-Identifier: Apache-2.0
#pragma once

// Trial positions made ahead of the trials, eight at a time, with vector instructions.
//
// Every trial uses 4 draws, or 6 when its source holds group 1, so each trial starts after
// an even number 2j of draws: its entry j. The cell P(j) = (raw(2j+1) % 500, raw(2j+2) % 500)
// and Q(j), the same pair % 250, do not depend on the world. The trial at entry j has source
// P(j); its destination is P(j+1) and the next trial is at j+2, or, for group 1, Q(j+2) and
// j+3. A generator writes P and Q of each entry into a ring, with a guess of its step taken
// from the world as it is when the entry is made, and the destination that guess implies.
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/random_source.h"
#include "core/torus_grid.h"

namespace vellorin::positions {

constexpr std::uint32_t RingSize = 256, RingMask = RingSize - 1;
constexpr std::uint32_t Block = 8;  // entries made in one step
constexpr int QuadrantSide = 250;   // Q's coordinates are below it

struct Ring {
  alignas(64) std::uint32_t source[RingSize];    // P(j), as an offset in the grid
  alignas(64) std::uint32_t dest[RingSize];      // P(j+1), or Q(j+2) when group 1 was seen at P(j)
  alignas(64) std::uint32_t quadrant[RingSize];  // Q(j), for a wrong guess
  alignas(64) std::uint8_t step[RingSize];       // 2, or 3 when group 1 was seen at P(j)
};

// Cell (x, y)'s offset from cell (0, 0) in the mirrored grid.
constexpr std::uint32_t OffsetShift = 9;
static_assert(TorusGrid::Stride == 1 << OffsetShift);

// raw % 500 is raw - 500 * ((raw * 274877907) >> 37): exact for raw < 2^31, since
// 2^31 * (274877907 * 500 - 2^37) < 2^37.
constexpr std::uint64_t DivideBy500 = 274877907;
constexpr int DivideBy500Shift = 37;

// The generators keep each state doubled (mod 2^64): a raw value is then one shift, and
// doubling commutes with the generator's step as long as its increment doubles too.
constexpr std::uint64_t Doubled(std::uint64_t state) { return state << 1; }
constexpr RandomJump SixteenDraws = RandomJump::Steps(16);
constexpr int RawShift = 33;

// The doubled states after the first draw (x) and the second (y) of each of the first
// Block entries from `start`.
inline void FirstStates(std::uint64_t start, std::uint64_t (&x)[Block], std::uint64_t (&y)[Block]) {
  for (std::uint32_t i = 0; i < Block; ++i) {
    x[i] = Doubled(AdvanceState(start, 2 * i + 1));
    y[i] = Doubled(AdvanceState(start, 2 * i + 2));
  }
}

#if defined(__x86_64__)
#define VELLORIN_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#define VELLORIN_AVX2 __attribute__((target("avx2")))

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own vector headers trip its uninitialised-value warning (an "undefined"
// register passed through masked intrinsics); the code below initialises everything it reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// P and Q of eight entries, as offsets, from their coordinates mod 500.
struct BlockCells {
  __m256i p, q;
};
VELLORIN_AVX2 inline BlockCells CellsOf(__m256i x, __m256i y) {
  const __m256i side = _mm256_set1_epi32(QuadrantSide);
  const __m256i qx = _mm256_min_epu32(x, _mm256_sub_epi32(x, side));  // x - 250 wraps round when x < 250
  const __m256i qy = _mm256_min_epu32(y, _mm256_sub_epi32(y, side));
  return {_mm256_add_epi32(_mm256_slli_epi32(x, OffsetShift), y), _mm256_add_epi32(_mm256_slli_epi32(qx, OffsetShift), qy)};
}

// AVX-512: eight entries in the lanes of one register. Lane i of `xs` holds the doubled
// state after draw 2(made + i) + 1, of `ys` after the draw that follows it.
struct Vector512Generator {
  __m512i xs, ys;
  // The last step's block, whose destinations wait for the first entries of the next.
  __m256i lastP = _mm256_setzero_si256(), lastQ = _mm256_setzero_si256();
  __mmask8 lastRed = 0;
  std::uint32_t made = 0;   // entries with P and Q written
  std::uint32_t ready = 0;  // entries with a destination too: made - Block, once under way

  VELLORIN_AVX512 explicit Vector512Generator(std::uint64_t start) {
    alignas(64) std::uint64_t x[Block], y[Block];
    FirstStates(start, x, y);
    xs = _mm512_load_si512(x);
    ys = _mm512_load_si512(y);
  }

  // x % 500 in each lane.
  static VELLORIN_AVX512 __m512i Mod500(__m512i raw) {
    const __m512i quotient = _mm512_srli_epi64(_mm512_mul_epu32(raw, _mm512_set1_epi64(DivideBy500)), DivideBy500Shift);
    return _mm512_sub_epi64(raw, _mm512_mul_epu32(quotient, _mm512_set1_epi64(500)));
  }

  VELLORIN_AVX512 void Step(Ring& ring, const std::uint8_t* cells) {
    const __m256i x32 = _mm512_cvtepi64_epi32(Mod500(_mm512_srli_epi64(xs, RawShift)));
    const __m256i y32 = _mm512_cvtepi64_epi32(Mod500(_mm512_srli_epi64(ys, RawShift)));
    const __m512i jump = _mm512_set1_epi64(std::int64_t(SixteenDraws.multiply));
    const __m512i jumpAdd = _mm512_set1_epi64(std::int64_t(Doubled(SixteenDraws.add)));
    xs = _mm512_add_epi64(_mm512_mullo_epi64(xs, jump), jumpAdd);
    ys = _mm512_add_epi64(_mm512_mullo_epi64(ys, jump), jumpAdd);
    const auto [p32, q] = CellsOf(x32, y32);
    // The guesses: group 1's code is 1, so the low bit of each source's byte, as it is now.
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(cells), p32, 1);
    const __mmask8 red = _mm256_test_epi32_mask(words, _mm256_set1_epi32(1));
    const __m256i steps = _mm256_or_si256(_mm256_and_si256(words, _mm256_set1_epi32(1)), _mm256_set1_epi32(2));
    const std::uint32_t at = made & RingMask;  // a multiple of Block: no wrap inside a step
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.source + at), p32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.quadrant + at), q);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ring.step + at), _mm256_cvtepi32_epi8(steps));
    // The last block's destinations: P one entry on, or Q two on.
    const __m256i plain = _mm256_alignr_epi32(p32, lastP, 1), quadrant = _mm256_alignr_epi32(q, lastQ, 2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.dest + ((at - Block) & RingMask)),
                       _mm256_mask_blend_epi32(lastRed, plain, quadrant));
    lastP = p32;
    lastQ = q;
    lastRed = red;
    ready = made;
    made += Block;
  }
};

// AVX2: the same in two halves of four lanes, the 64-bit products made from 32-bit ones.
struct Vector256Generator {
  __m256i xs[2], ys[2];
  __m256i lastP = _mm256_setzero_si256(), lastQ = _mm256_setzero_si256(), lastRed = _mm256_setzero_si256();
  std::uint32_t made = 0;
  std::uint32_t ready = 0;

  VELLORIN_AVX2 explicit Vector256Generator(std::uint64_t start) {
    alignas(32) std::uint64_t x[Block], y[Block];
    FirstStates(start, x, y);
    for (int half = 0; half < 2; ++half) {
      xs[half] = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + 4 * half));
      ys[half] = _mm256_load_si256(reinterpret_cast<const __m256i*>(y + 4 * half));
    }
  }

  // state * multiply + add in each lane, mod 2^64.
  static VELLORIN_AVX2 __m256i Jump(__m256i state, std::uint64_t multiply, std::uint64_t add) {
    const __m256i low = _mm256_set1_epi64x(std::int64_t(multiply & 0xFFFFFFFFu));
    const __m256i high = _mm256_set1_epi64x(std::int64_t(multiply >> 32));
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(state, 32), low), _mm256_mul_epu32(state, high));
    const __m256i product = _mm256_add_epi64(_mm256_mul_epu32(state, low), _mm256_slli_epi64(cross, 32));
    return _mm256_add_epi64(product, _mm256_set1_epi64x(std::int64_t(add)));
  }

  static VELLORIN_AVX2 __m256i Mod500(__m256i raw) {
    const __m256i quotient = _mm256_srli_epi64(_mm256_mul_epu32(raw, _mm256_set1_epi64x(DivideBy500)), DivideBy500Shift);
    return _mm256_sub_epi64(raw, _mm256_mul_epu32(quotient, _mm256_set1_epi64x(500)));
  }

  // The low halves of two vectors of four 64-bit lanes, as eight 32-bit lanes in order.
  static VELLORIN_AVX2 __m256i Narrow(__m256i first, __m256i second) {
    const __m256 pairs = _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), 0x88);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), 0xD8);
  }

  // Lanes from `shift` on of `last`, then the first `shift` lanes of `next`.
  static VELLORIN_AVX2 __m256i Following(__m256i last, __m256i next, int shift) {
    const __m256i order = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(shift));
    const __m256i wrapped = _mm256_and_si256(order, _mm256_set1_epi32(7));
    const __m256i fromNext = _mm256_cmpgt_epi32(order, _mm256_set1_epi32(7));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(last, wrapped), _mm256_permutevar8x32_epi32(next, wrapped),
                              fromNext);
  }

  VELLORIN_AVX2 void Step(Ring& ring, const std::uint8_t* cells) {
    __m256i x[2], y[2];
    for (int half = 0; half < 2; ++half) {
      x[half] = Mod500(_mm256_srli_epi64(xs[half], RawShift));
      y[half] = Mod500(_mm256_srli_epi64(ys[half], RawShift));
      xs[half] = Jump(xs[half], SixteenDraws.multiply, Doubled(SixteenDraws.add));
      ys[half] = Jump(ys[half], SixteenDraws.multiply, Doubled(SixteenDraws.add));
    }
    const __m256i x32 = Narrow(x[0], x[1]), y32 = Narrow(y[0], y[1]);
    const auto [p, q] = CellsOf(x32, y32);
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(cells), p, 1);
    const __m256i redBit = _mm256_and_si256(words, _mm256_set1_epi32(1));
    const __m256i red = _mm256_cmpeq_epi32(redBit, _mm256_set1_epi32(1));
    const __m256i steps = _mm256_or_si256(redBit, _mm256_set1_epi32(2));
    const std::uint32_t at = made & RingMask;
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.source + at), p);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.quadrant + at), q);
    // Eight 32-bit steps (each 2 or 3) to eight bytes.
    const __m256i bytes = _mm256_shuffle_epi8(steps, _mm256_set1_epi32(0x0C080400));
    const std::uint64_t packed = std::uint64_t(std::uint32_t(_mm256_extract_epi32(bytes, 0))) |
                                 (std::uint64_t(std::uint32_t(_mm256_extract_epi32(bytes, 4))) << 32);
    __builtin_memcpy(ring.step + at, &packed, sizeof packed);
    const __m256i dest = _mm256_blendv_epi8(Following(lastP, p, 1), Following(lastQ, q, 2), lastRed);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring.dest + ((at - Block) & RingMask)), dest);
    lastP = p;
    lastQ = q;
    lastRed = red;
    ready = made;
    made += Block;
  }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace vellorin::positions
