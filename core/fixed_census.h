// SPDX-License-Identifier: Apache-2.0
#pragma once

// A census of a neighbourhood whose kind and radius are known when compiling: each column
// of the neighbourhood is a run of adjacent bytes in a world stored column by column. Up
// to radius 3 a run fits 8 bytes: one load fills both halves of a 16-byte register, whose
// low half is compared with the group and high half with empty, and a constant mask per
// column keeps the run's bytes; the matches are summed across columns in one register.
// Beyond radius 3 each column takes a 16-byte load and two compares.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellorin {

template <bool Moore, int Radius>
class FixedCensus {
 public:
  static constexpr int Columns = 2 * Radius + 1;
  // Cells of the neighbourhood, its centre included.
  static constexpr int Cells = Moore ? Columns * Columns : 2 * Radius * (Radius + 1) + 1;

  // Like (of `group`, 1..6) and occupied cells around `centre`, the centre left out.
  static void Count(const std::uint8_t* centre, std::ptrdiff_t stride, int group, int& like, int& occupied) {
    int likeAll, empty;
    if constexpr (Radius <= 3) {
      const Bytes key = (Bytes{} + std::uint8_t(group)) & LowHalf();
      Bytes sums{};
      for (int i = 0; i < Columns; ++i) {
        std::uint64_t run;
        std::memcpy(&run, centre + (i - Radius) * stride - Radius, sizeof run);
        const Bytes cells = Bytes(Halves{run, run});
        sums += Bytes(cells == key) & MaskOf(i);
      }
      SumHalves(sums, likeAll, empty);
    } else {
      const Bytes groupBytes = Bytes{} + std::uint8_t(group), none{};
      Bytes likeSums{}, emptySums{};
      for (int i = 0; i < Columns; ++i) {
        Bytes cells;
        std::memcpy(&cells, centre + (i - Radius) * stride - Radius, sizeof cells);
        likeSums += Bytes(cells == groupBytes) & MaskOf(i);
        emptySums += Bytes(cells == none) & MaskOf(i);
      }
      int unused;
      SumHalves(likeSums, likeAll, unused);
      likeAll += unused;
      SumHalves(emptySums, empty, unused);
      empty += unused;
    }
    const int self = *centre;
    like = likeAll - (self == group);
    occupied = Cells - empty - (self != 0);
  }

 private:
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Halves = std::uint64_t __attribute__((vector_size(16)));

  static Bytes LowHalf() { return Bytes(Halves{~std::uint64_t{0}, 0}); }

  // Byte k of column i's mask is 1 where the neighbourhood has that cell (in both halves
  // up to radius 3; across the 16 bytes beyond).
  struct ColumnMasks {
    alignas(16) std::uint8_t of[Columns][16];
  };
  static constexpr ColumnMasks MakeMasks() {
    ColumnMasks masks{};
    for (int i = 0; i < Columns; ++i) {
      const int across = i - Radius < 0 ? Radius - i : i - Radius;
      const int reach = Moore ? Radius : Radius - across;
      for (int k = 0; k < 16; ++k) {
        const int row = Radius <= 3 ? k % 8 : k;
        masks.of[i][k] = row >= Radius - reach && row <= Radius + reach ? 1 : 0;
      }
    }
    return masks;
  }
  static constexpr ColumnMasks Masks = MakeMasks();
  static Bytes MaskOf(int column) {
    Bytes mask;
    std::memcpy(&mask, Masks.of[column], sizeof mask);
    return mask;
  }

  // The sums of the low and the high eight bytes.
  static void SumHalves(Bytes bytes, int& low, int& high) {
#if defined(__SSE2__)
    const __m128i sums = _mm_sad_epu8(__m128i(bytes), _mm_setzero_si128());
    low = _mm_cvtsi128_si32(sums);
    high = _mm_extract_epi16(sums, 4);
#else
    const Halves halves = Halves(bytes);
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    low = int((halves[0] * Ones) >> 56);
    high = int((halves[1] * Ones) >> 56);
#endif
  }
};

}  // namespace vellorin
