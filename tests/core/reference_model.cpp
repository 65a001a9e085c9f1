// SPDX-License-Identifier: Apache-2.0
#include "tests/core/reference_model.h"

namespace reference {

namespace {

// Runs a grid model one relocation trial at a time in plain arithmetic. Seed sets the generator,
// Fill seeds it and draws the cells column by column, and Trial goes on drawing from the same
// state, so the order and number of draws decide the outcome. Trial counts the destination's
// neighbours before it moves anything.
constexpr std::uint32_t Colours[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

// Valid only up to one step outside the grid: -1 gives 499 and 500 gives 0.
int Wrap(int v) { return v == -1 ? Size - 1 : (v == Size ? 0 : v); }

}  // namespace

void Generator::Seed(std::uint32_t seed) {
  low = seed;
  high = 0;
  low = low * 22695477u + 1u;
}

std::int32_t Generator::NextRaw() {
  // (high:low) * (0x15A:0x4E35) + 1, modulo 2^64, with 32-bit pieces.
  const std::uint64_t lowProduct = std::uint64_t{low} * 0x4E35u;
  const std::uint32_t carry = static_cast<std::uint32_t>(lowProduct >> 32);
  std::uint32_t newLow = static_cast<std::uint32_t>(lowProduct);
  // high * 0x15A would start at bit 64, so it drops out of the product.
  std::uint32_t newHigh = high * 0x4E35u + low * 0x15Au + carry;
  newLow += 1u;
  if (newLow == 0) newHigh += 1u;
  low = newLow;
  high = newHigh;
  return static_cast<std::int32_t>(high & 0x7FFFFFFFu);
}

std::int32_t Generator::Below(std::int32_t n) {
  if (n == 0) return 0;
  return NextRaw() % n;
}

void Model::Fill(std::uint32_t seed) {
  Seed(seed);
  for (int x = 0; x < Size; ++x)
    for (int y = 0; y < Size; ++y) world[x][y] = Below(4);
}

void Model::Trial(bool bmpRule, bool render) {
  sourceX = Below(500);
  sourceY = Below(500);
  destX = Below(500);
  destY = Below(500);
  // A source in state 1 draws its destination again, so its trial consumes six numbers instead of
  // four.
  if (world[sourceX][sourceY] == 1) {
    destX = Below(250);
    destY = Below(250);
  }
  counts = {0, 0, 0, 0};
  for (int i = destX - 1; i <= destX + 1; ++i)
    for (int j = destY - 1; j <= destY + 1; ++j) {
      if (i == destX && j == destY) continue;
      // The source is still in place here, so a mover next to the destination counts itself.
      counts[world[Wrap(i)][Wrap(j)]] += 1;
    }
  if (world[sourceX][sourceY] != 0 && world[destX][destY] == 0) {
    if (bmpRule) desired = thresholds[destX][destY];
    bool move = false;
    if (destX > 200 && destX < 300 && destY > 200 && destY < 300)
      move = true;
    else if (counts[world[sourceX][sourceY]] >= desired)
      move = true;
    if (move) {
      ++moves;
      world[destX][destY] = world[sourceX][sourceY];
      world[sourceX][sourceY] = 0;
      if (render && !surface.empty()) {
        surface[destY * Size + destX] = Colours[world[destX][destY]];
        surface[sourceY * Size + sourceX] = 0xFFFFFFFFu;
      }
    }
  }
}

}  // namespace reference
