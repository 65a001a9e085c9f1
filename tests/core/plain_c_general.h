// SPDX-License-Identifier: Apache-2.0
#pragma once

// The plain rule for the family's common settings (any size, groups, Moore or von Neumann
// neighbourhood of any radius, a count or a share demand for every group, the three move
// rules, the red quadrant and the free zone), as a C programmer would write it first: a
// byte grid indexed [x * height + y], the 64-bit generator, wrapping with %, each
// neighbourhood walked cell by cell, the census only when the move is possible. The
// benchmarks measure the general engine against it, and check that both made the same moves.
#include <cstdint>

namespace reference {

struct PlainCGeneral {
  int width, height, radius;
  int vonNeumann;         // else Moore
  int demandIsShare;      // else a count
  long long demand;       // like neighbours, or their share of the occupied ones in millionths
  int rule;               // 0 destination, 1 unhappy, 2 unhappy-any
  int redQuadrant, freeZone;
  unsigned char* cell;    // width * height: 0 empty, 1.. the groups
  std::uint64_t state;
  std::uint64_t moves;
};

void PlainCGeneralTrials(PlainCGeneral* world, long long trials);

}  // namespace reference
