// SPDX-License-Identifier: Apache-2.0
#pragma once

// The trial loop as a C programmer would write it first: a global byte grid indexed
// [x][y], the 64-bit generator, wrapping with %, the census only when the move is
// possible. The benchmarks measure the fast core against it; it is checked against the
// plain model.
#include <cstdint>

namespace reference {

struct PlainCWorld {
  unsigned char cell[500][500];
  std::uint64_t state;
  int desired;
  std::uint64_t moves;
};

void PlainCFill(PlainCWorld* world, std::uint32_t seed);
// Seeds the generator as Run does, then runs `trials` trials at threshold `desired`.
void PlainCSeed(PlainCWorld* world, std::uint32_t seed);
void PlainCTrials(PlainCWorld* world, long trials);

}  // namespace reference
