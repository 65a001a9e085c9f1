// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the picture loader and, when they load, to both operations and
// to a few thousand trials of the core under the resulting threshold map. Any outcome but
// a clean load or a BitmapError is a fault, and so is a picture that loads differently twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "bitmap/bitmap_operations.h"

using namespace vellorin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LoadedBitmap bitmap, again;
  try {
    bitmap.LoadFromBytes(bytes);
  } catch (const BitmapError&) {
    return 0;
  }
  again.LoadFromBytes(bytes);
  const int rows = std::min(bitmap.Height(), WorldSize), rowBytes = std::min(bitmap.Width(), WorldSize) * 3;
  for (int row = 0; row < rows; ++row)
    if (std::memcmp(bitmap.ScanLine(row), again.ScanLine(row), std::size_t(rowBytes)) != 0) std::abort();

  static std::vector<Pixel> pixels(WorldSize * WorldSize);
  static Simulation sim([] { return 7; });
  static const bool filled = (sim.FillWorld(), true);
  (void)filled;
  try {
    RenderBMP(bitmap, {pixels.data(), WorldSize, WorldSize, WorldSize});
  } catch (const BitmapError&) {
  }
  try {
    BMPtoArray(bitmap, sim.ThresholdMap);
  } catch (const BitmapError&) {
  }
  sim.RunTrials(2'000, {true, true}, {pixels.data(), WorldSize, WorldSize, WorldSize});
  return 0;
}
