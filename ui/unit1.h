#pragma once

#include "bitmap/loaded_bitmap.h"
#include "core/simulation.h"

namespace vellorin::ui {

// The program's module-level state: the one simulation and the one picture, alive as
// long as the program.
struct Unit1 {
  Simulation Sim;
  vellorin::LoadedBitmap LoadedBitmap;
};

}  // namespace vellorin::ui
