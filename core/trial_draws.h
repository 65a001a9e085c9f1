// SPDX-License-Identifier: Apache-2.0
#pragma once

// The general engine's trial positions, made ahead eight at a time: the entries of
// core/position_ring.h for any size. Entry j's cell P(j) = (raw(2j+1) % W, raw(2j+2) % H)
// and Q(j) = the same pair % (W/2, H/2); the trial at entry j has source P(j), and
// destination P(j+1) (next trial at j+2) or, for a redraw, Q(j+2) (next at j+3).
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/random_source.h"

namespace vellorin::draws {

constexpr std::uint32_t RingSize = 256, RingMask = RingSize - 1;
constexpr std::uint32_t Block = 8;  // entries made in one step

// n % d for n < 2^31 as n - d * ((n * m) >> shift), with m < 2^32 so that one 32 x 32-bit
// product does, in vector lanes too (Granlund and Montgomery: m = floor(2^(31+l) / d) + 1,
// l = ceil(log2 d), and m * d - 2^(31+l) <= d <= 2^l make the quotient exact for every
// 31-bit n). FastModulo's 128-bit product has no vector form; it stays where one value is
// drawn at a time, the variants' trials, where it measured 5-10% faster than this.
struct Divisor {
  std::uint32_t d = 1;
  std::uint64_t m = 0;
  int shift = 0;

  constexpr explicit Divisor(std::uint32_t divisor) : d(divisor) {
    int l = 0;
    while ((std::uint64_t{1} << l) < divisor) ++l;
    shift = 31 + l;
    m = (std::uint64_t{1} << shift) / divisor + 1;
  }
  constexpr std::uint32_t Remainder(std::uint32_t n) const {
    return n - d * std::uint32_t((std::uint64_t(n) * m) >> shift);
  }
};

// Where an entry's cells are: index in the model's bordered column-major cells, and the
// coordinates packed x << 16 | y (sides are at most 40,000).
struct Ring {
  // [0]: P(j), [1]: Q(j) (made only with the red quadrant on).
  alignas(64) std::uint32_t index[2][RingSize];        // the cell's index
  alignas(64) std::uint32_t coordinates[2][RingSize];  // the cell's coordinates
  alignas(64) std::uint8_t step[RingSize];             // a guess of the next trial's entry: 2 on, or 3 after a redraw
};

constexpr int XOf(std::uint32_t at) { return int(at >> 16); }
constexpr int YOf(std::uint32_t at) { return int(at & 0xFFFFu); }

// What a generator needs of the world's shape.
struct Shape {
  Divisor width, height, halfWidth, halfHeight;
  std::uint32_t stride;  // index steps from one column to the next
  std::uint32_t origin;  // cell (0, 0)'s index
  bool quadrant;         // make Q too
};

// Any processor: each entry from its own state, one state a Block of entries apart, so
// that the eight run side by side.
struct ScalarDraws {
  std::uint64_t states[Block];  // before entry made + i's first draw
  std::uint64_t made = 0;

  explicit ScalarDraws(std::uint64_t start) {
    for (std::uint32_t i = 0; i < Block; ++i) states[i] = AdvanceState(start, 2 * i);
  }

  void Step(Ring& ring, const Shape& shape) {
    static constexpr RandomJump one = RandomJump::Steps(1), two = RandomJump::Steps(2),
                                block = RandomJump::Steps(2 * Block);
    const std::uint32_t at = std::uint32_t(made) & RingMask;
    for (std::uint32_t i = 0; i < Block; ++i) {
      const std::uint32_t rawX = std::uint32_t(RandomSource::RawOf(one.Apply(states[i])));
      const std::uint32_t rawY = std::uint32_t(RandomSource::RawOf(two.Apply(states[i])));
      states[i] = block.Apply(states[i]);
      const std::uint32_t x = shape.width.Remainder(rawX), y = shape.height.Remainder(rawY);
      ring.index[0][at + i] = x * shape.stride + y + shape.origin;
      ring.coordinates[0][at + i] = x << 16 | y;
      if (shape.quadrant) {
        const std::uint32_t qx = shape.halfWidth.Remainder(rawX), qy = shape.halfHeight.Remainder(rawY);
        ring.index[1][at + i] = qx * shape.stride + qy + shape.origin;
        ring.coordinates[1][at + i] = qx << 16 | qy;
      }
    }
    made += Block;
  }
};

// The same eight lanes in the compiler's generic vectors, for whatever vector
// instructions the function that makes them is compiled for (AVX2, WebAssembly SIMD).
struct PortableVectorDraws {
  using Lanes = std::uint64_t __attribute__((vector_size(8 * Block)));
  using Words = std::uint32_t __attribute__((vector_size(4 * Block)));
  Lanes xs, ys;  // lane i: the doubled state after entry made + i's first draw, and its second
  std::uint64_t made = 0;

  explicit PortableVectorDraws(std::uint64_t start) {
    for (std::uint32_t i = 0; i < Block; ++i) {
      xs[i] = AdvanceState(start, 2 * i + 1) << 1;
      ys[i] = AdvanceState(start, 2 * i + 2) << 1;
    }
  }

  // Each product has 32-bit factors (n < 2^31, m < 2^32, quotient < 2^31, d <= 40,000),
  // which the masks make plain to the compiler: one 32 x 32-bit multiply a lane.
  static constexpr std::uint64_t Low = 0xFFFFFFFFu;
  static void Remainder(const Lanes& n, const Divisor& divisor, Lanes& remainder) {
    const Lanes quotient = ((n & Low) * (Lanes{} + (divisor.m & Low))) >> divisor.shift;
    remainder = n - (quotient & Low) * (Lanes{} + divisor.d);
  }
  // Vectors by reference: passing 64-byte vectors by value would depend on the instructions
  // compiled for.
  static void Store(const Lanes& rawX, const Lanes& rawY, const Divisor& width, const Divisor& height,
                    const Shape& shape, std::uint32_t* index, std::uint32_t* coordinates) {
    Lanes x, y;
    Remainder(rawX, width, x);
    Remainder(rawY, height, y);
    const Words x32 = __builtin_convertvector(x, Words), y32 = __builtin_convertvector(y, Words);
    const Words cells = x32 * shape.stride + y32 + shape.origin, packed = x32 << 16 | y32;
    __builtin_memcpy(index, &cells, sizeof cells);
    __builtin_memcpy(coordinates, &packed, sizeof packed);
  }

  void Step(Ring& ring, const Shape& shape) {
    static constexpr RandomJump block = RandomJump::Steps(2 * Block);
    const Lanes rawX = xs >> 33, rawY = ys >> 33;
    xs = xs * block.multiply + (block.add << 1);
    ys = ys * block.multiply + (block.add << 1);
    const std::uint32_t at = std::uint32_t(made) & RingMask;
    Store(rawX, rawY, shape.width, shape.height, shape, ring.index[0] + at, ring.coordinates[0] + at);
    if (shape.quadrant)
      Store(rawX, rawY, shape.halfWidth, shape.halfHeight, shape, ring.index[1] + at, ring.coordinates[1] + at);
    made += Block;
  }
};

#if defined(__x86_64__)
#define VELLORIN_DRAWS_AVX2 __attribute__((target("avx2")))
#define VELLORIN_DRAWS_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own vector headers trip its uninitialised-value warning (an "undefined"
// register passed through masked intrinsics); the code below initialises everything it reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// AVX-512: the eight entries in the lanes of one register; the states kept doubled, so
// that a raw value is one shift (doubling commutes with the step when the increment
// doubles too).
struct Vector512Draws {
  __m512i xs, ys;  // lane i: the doubled state after entry made + i's first draw, and its second
  std::uint64_t made = 0;

  VELLORIN_DRAWS_AVX512 explicit Vector512Draws(std::uint64_t start) {
    alignas(64) std::uint64_t x[Block], y[Block];
    for (std::uint32_t i = 0; i < Block; ++i) {
      x[i] = AdvanceState(start, 2 * i + 1) << 1;
      y[i] = AdvanceState(start, 2 * i + 2) << 1;
    }
    xs = _mm512_load_si512(x);
    ys = _mm512_load_si512(y);
  }

  static VELLORIN_DRAWS_AVX512 __m512i Remainder(__m512i n, const Divisor& divisor) {
    const __m512i quotient = _mm512_srl_epi64(_mm512_mul_epu32(n, _mm512_set1_epi64(std::int64_t(divisor.m))),
                                              _mm_cvtsi32_si128(divisor.shift));
    return _mm512_sub_epi64(n, _mm512_mul_epu32(quotient, _mm512_set1_epi64(divisor.d)));
  }

  VELLORIN_DRAWS_AVX512 void Step(Ring& ring, const Shape& shape) {
    static constexpr RandomJump block = RandomJump::Steps(2 * Block);
    const __m512i rawX = _mm512_srli_epi64(xs, 33), rawY = _mm512_srli_epi64(ys, 33);
    const __m512i jump = _mm512_set1_epi64(std::int64_t(block.multiply));
    const __m512i jumpAdd = _mm512_set1_epi64(std::int64_t(block.add << 1));
    xs = _mm512_add_epi64(_mm512_mullo_epi64(xs, jump), jumpAdd);
    ys = _mm512_add_epi64(_mm512_mullo_epi64(ys, jump), jumpAdd);
    const std::uint32_t at = std::uint32_t(made) & RingMask;  // a multiple of Block: no wrap inside a step
    Store(Remainder(rawX, shape.width), Remainder(rawY, shape.height), shape, ring.index[0] + at,
          ring.coordinates[0] + at);
    if (shape.quadrant)
      Store(Remainder(rawX, shape.halfWidth), Remainder(rawY, shape.halfHeight), shape, ring.index[1] + at,
            ring.coordinates[1] + at);
    made += Block;
  }

  // Eight cells' indices and coordinates from their coordinates in 64-bit lanes.
  static VELLORIN_DRAWS_AVX512 void Store(__m512i x64, __m512i y64, const Shape& shape, std::uint32_t* index,
                                          std::uint32_t* coordinates) {
    const __m256i x = _mm512_cvtepi64_epi32(x64), y = _mm512_cvtepi64_epi32(y64);
    const __m256i stride = _mm256_set1_epi32(int(shape.stride)), origin = _mm256_set1_epi32(int(shape.origin));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, stride), y), origin));
    _mm256_store_si256(reinterpret_cast<__m256i*>(coordinates), _mm256_or_si256(_mm256_slli_epi32(x, 16), y));
  }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace vellorin::draws
