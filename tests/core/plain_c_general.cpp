// SPDX-License-Identifier: Apache-2.0
#include "tests/core/plain_c_general.h"

#include <cstdlib>

namespace reference {

// Runs move trials on a wrapping byte grid. Each trial draws a source, then a destination, and
// moves the agent if the rule allows. Every draw advances the one state, so the number and order
// of draws decide all later trials.
static int Draw(PlainCGeneral* w, int n) {
  w->state = w->state * 0x0000015A00004E35ull + 1;
  return (int)((w->state >> 32) & 0x7FFFFFFF) % n;
}

static int InFreeZone(const PlainCGeneral* w, int x, int y) {
  return w->freeZone && 2 * w->width / 5 < x && x < 3 * w->width / 5 && 2 * w->height / 5 < y && y < 3 * w->height / 5;
}

// Would an agent of `group` be satisfied at (x, y)?
static int Satisfied(const PlainCGeneral* w, int group, int x, int y) {
  int like = 0, occupied = 0;
  for (int i = -w->radius; i <= w->radius; i++)
    for (int j = -w->radius; j <= w->radius; j++) {
      if ((i == 0 && j == 0) || (w->vonNeumann && abs(i) + abs(j) > w->radius)) continue;
      // Adding the side before % keeps the index non-negative while the radius does not exceed the
      // side.
      int c = w->cell[(long long)((x + i + w->width) % w->width) * w->height + (y + j + w->height) % w->height];
      if (c != 0) occupied++;
      if (c == group) like++;
    }
  // Multiplied out to avoid division: 2 like of 4 at 500000 gives 2000000 >= 2000000. With no
  // occupied neighbours it is 0 >= 0, satisfied.
  if (w->demandIsShare) return (long long)like * 1000000 >= w->demand * occupied;
  return like >= w->demand;
}

void PlainCGeneralTrials(PlainCGeneral* w, long long trials) {
  for (long long t = 0; t < trials; t++) {
    int sx = Draw(w, w->width), sy = Draw(w, w->height);
    int dx = Draw(w, w->width), dy = Draw(w, w->height);
    int me = w->cell[(long long)sx * w->height + sy];
    if (w->redQuadrant && me == 1) {
      // The first destination is already drawn, so group 1 spends six draws.
      dx = Draw(w, w->width / 2);
      dy = Draw(w, w->height / 2);
    }
    if (me == 0 || w->cell[(long long)dx * w->height + dy] != 0) continue;
    if (w->rule != 0 && (InFreeZone(w, sx, sy) || Satisfied(w, me, sx, sy))) continue;  // content: stays
    if (w->rule == 2 || InFreeZone(w, dx, dy) || Satisfied(w, me, dx, dy)) {
      w->cell[(long long)dx * w->height + dy] = (unsigned char)me;
      w->cell[(long long)sx * w->height + sy] = 0;
      w->moves++;
    }
  }
}

}  // namespace reference
