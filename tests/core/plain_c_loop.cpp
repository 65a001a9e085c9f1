// SPDX-License-Identifier: Apache-2.0
#include "tests/core/plain_c_loop.h"

namespace reference {

// Runs the trials for a fixed 500 by 500 wrapping grid. PlainCFill seeds the state and draws every
// cell, x by x, and PlainCTrials carries on from the state it leaves. The caller sets desired,
// which nothing here writes.
static int Draw(PlainCWorld* w, int n) {
  w->state = w->state * 0x0000015A00004E35ull + 1;
  return (int)((w->state >> 32) & 0x7FFFFFFF) % n;
}

void PlainCSeed(PlainCWorld* w, std::uint32_t seed) { w->state = (std::uint32_t)(seed * 22695477u + 1u); }

void PlainCFill(PlainCWorld* w, std::uint32_t seed) {
  PlainCSeed(w, seed);
  for (int x = 0; x < 500; x++)
    for (int y = 0; y < 500; y++) w->cell[x][y] = (unsigned char)Draw(w, 4);
  w->moves = 0;
}

void PlainCTrials(PlainCWorld* w, long trials) {
  for (long t = 0; t < trials; t++) {
    int sx = Draw(w, 500), sy = Draw(w, 500);
    int dx = Draw(w, 500), dy = Draw(w, 500);
    int me = w->cell[sx][sy];
    if (me == 1) {
      // Redrawn after the full-range pair, so a trial for group 1 spends six draws, not four.
      dx = Draw(w, 250);
      dy = Draw(w, 250);
    }
    if (me == 0 || w->cell[dx][dy] != 0) continue;
    int like = 0;
    for (int i = -1; i <= 1; i++)
      for (int j = -1; j <= 1; j++)
        if ((i != 0 || j != 0) && w->cell[(dx + i + 500) % 500][(dy + j + 500) % 500] == me) like++;
    if ((dx > 200 && dx < 300 && dy > 200 && dy < 300) || like >= w->desired) {
      w->cell[dx][dy] = (unsigned char)me;
      w->cell[sx][sy] = 0;
      w->moves++;
    }
  }
}

}  // namespace reference
