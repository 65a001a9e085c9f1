#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bitmap/loaded_bitmap.h"
#include "core/model.h"
#include "core/model_settings.h"
#include "core/simulation.h"

namespace vellorin::ui {

// Where the threshold map came from: the picture BMP to array last converted.
struct MapSource {
  std::string path;    // as the file system names it
  std::string sha256;  // of the file's bytes when it was opened
};

// The clock readings behind the world and the last run, and the ones fixed for the next.
struct SeedRecord {
  std::optional<std::uint32_t> nextFill, nextRun;  // fixed by Seeds...; the clock when empty
  std::optional<std::uint32_t> lastFill, lastRun;  // what seeded the last Fill World and Run
  bool lastFillFixed = false, lastRunFixed = false;
};

// The program's module-level state: the one simulation and the one picture, alive as
// long as the program, with what the window records about them.
struct Unit1 {
  Unit1() = default;
  Unit1(const Unit1&) = delete;
  Unit1& operator=(const Unit1&) = delete;

  // The model in force: today's unless Model > Settings changed it. Its engine keeps the
  // default model's world in Sim (with its map and random source), any other's its own;
  // Sim keeps the run's state either way (clock, frame number, stop flag, moves).
  ModelSettings Settings;
  Simulation Sim;
  vellorin::Model ModelInForce{MakeEngineIn(Settings, {&Sim})};
  vellorin::LoadedBitmap LoadedBitmap;
  std::optional<MapSource> OpenedPicture;  // the picture now loaded
  std::optional<MapSource> ConvertedMap;   // the picture the threshold map was made from
  std::optional<std::string> OpenedWorld;  // the file the world was opened from, since the last Fill or Empty
  SeedRecord Seeds;
};

}  // namespace vellorin::ui
