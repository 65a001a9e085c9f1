// SPDX-License-Identifier: Apache-2.0
#pragma once

// A deliberately plain model of the simulation: int32 grids indexed [x][y], the
// generator kept as two 32-bit halves, every rule written out step by step. The fast
// core is checked against it, and the benchmarks compare the two.
#include <array>
#include <cstdint>
#include <vector>

namespace reference {

constexpr int Size = 500;

// The program's generator, kept as two 32-bit halves.
struct Generator {
  std::uint32_t high = 0, low = 0;
  void Seed(std::uint32_t seed);
  std::int32_t NextRaw();
  std::int32_t Below(std::int32_t n);
  std::uint64_t State() const { return (std::uint64_t{high} << 32) | low; }
};

struct Model : Generator {
  std::vector<std::array<std::int32_t, Size>> world = std::vector<std::array<std::int32_t, Size>>(Size);
  std::vector<std::array<std::int32_t, Size>> thresholds = std::vector<std::array<std::int32_t, Size>>(Size);
  std::int32_t sourceX = 0, sourceY = 0, destX = 0, destY = 0;
  std::array<std::int32_t, 4> counts{};
  std::int32_t desired = 0;
  std::uint64_t moves = 0;
  // Painted pixels as 0xAARRGGBB, row-major; empty when nothing is painted.
  std::vector<std::uint32_t> surface;

  void Fill(std::uint32_t seed);
  void Trial(bool bmpRule, bool render);
};

}  // namespace reference
