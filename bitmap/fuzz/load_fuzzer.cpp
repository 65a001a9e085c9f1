// Feeds arbitrary bytes to the picture loader and, when they load, to both operations.
// Any outcome but a clean load or a BitmapError is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellorin::LoadedBitmap bitmap;
  try {
    bitmap.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  } catch (const vellorin::BitmapError&) {
    return 0;
  }
  static std::vector<vellorin::Pixel> pixels(vellorin::WorldSize * vellorin::WorldSize);
  static vellorin::ThresholdGrid map;
  try {
    vellorin::RenderBMP(bitmap, {pixels.data(), vellorin::WorldSize, vellorin::WorldSize, vellorin::WorldSize});
  } catch (const vellorin::BitmapError&) {
  }
  try {
    vellorin::BMPtoArray(bitmap, map);
  } catch (const vellorin::BitmapError&) {
  }
  return 0;
}
