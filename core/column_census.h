// SPDX-License-Identifier: Apache-2.0
#pragma once

// A census of a neighbourhood a column at a time. In a world stored column by column, each
// column of a Moore or von Neumann neighbourhood is a run of adjacent bytes: 16 of them are
// compared with the group and with empty at once, the bytes outside the run masked off,
// and the matches summed in one register across the columns. For radius 2 and more this
// is several times fewer steps than a look at each neighbour; the counts are the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vellorin {

class ColumnCensus {
 public:
  // Bytes readable past the last cell a census may start a column at.
  static constexpr std::size_t Slack = 16;

  ColumnCensus() = default;
  // `stride`: bytes from one column to the next; the neighbourhood's radius; Moore (all
  // (2r+1)^2 - 1 cells) or von Neumann (|i| + |j| <= r).
  ColumnCensus(std::size_t stride, int radius, bool moore) {
    for (int i = -radius; i <= radius; ++i) {
      const int reach = moore ? radius : radius - (i < 0 ? -i : i);
      Column column;
      column.start = std::ptrdiff_t(i) * std::ptrdiff_t(stride) - reach;
      for (int k = 0; k <= 2 * reach; ++k) column.span[k] = 1;
      columns_.push_back(column);
    }
  }

  // Like (of `group`, 1..6) and occupied cells around `centre`, the centre itself left out.
  void Count(const std::uint8_t* centre, int group, int& like, int& occupied) const {
    Bytes likeSum{}, occupiedSum{};
    const Bytes groupBytes = Bytes{} + std::uint8_t(group), none{};
    for (const Column& column : columns_) {
      Bytes cells;
      std::memcpy(&cells, centre + column.start, sizeof cells);
      likeSum += Bytes(cells == groupBytes) & column.span;
      occupiedSum += Bytes(cells != none) & column.span;
    }
    const int self = *centre;
    like = SumOf(likeSum) - (self == group);
    occupied = SumOf(occupiedSum) - (self != 0);
  }

 private:
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  struct Column {
    std::ptrdiff_t start = 0;  // of its run, from the centre
    Bytes span{};              // 1 in the run's bytes
  };
  // The sum of the 16 bytes (at most 255 in all: a radius-5 neighbourhood has 120 cells).
  static int SumOf(Bytes bytes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    return int((halves[0] * Ones) >> 56) + int((halves[1] * Ones) >> 56);
  }

  std::vector<Column> columns_;
};

}  // namespace vellorin
