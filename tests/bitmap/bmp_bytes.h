// SPDX-License-Identifier: Apache-2.0
#pragma once

// Writes small Windows bitmap files for tests, byte by byte, so every header field is
// under the test's control. No Qt: the runner's tests use it too.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vellorin::testing_bmp {

using Rgb = std::uint32_t;  // 0xAARRGGBB, as Qt's QRgb
// Turns a colour function into a complete uncompressed bitmap held in a string. BmpBytes gathers a
// palette when pixels are 8 bits wide, sizes the string once, fills the header through Put16 and
// Put32, and then stores the rows in the order the layout asks for. The colour function is called
// more than once per pixel at 8 bits, so it must return the same colour each time.
constexpr Rgb RgbOf(int red, int green, int blue) {
  return 0xFF000000u | (Rgb(red & 0xFF) << 16) | (Rgb(green & 0xFF) << 8) | Rgb(blue & 0xFF);
}
using PixelAt = std::function<Rgb(int column, int row)>;  // row 0 is the top row

struct BmpLayout {
  int width = 500;
  int height = 500;
  int bitsPerPixel = 24;  // 8 (palette from the picture's colours), 24 or 32
  bool topDown = false;
  int planes = 1;
};

// Stores the low byte first, as the format requires: 500 is 0x01F4 and becomes F4 01. The string
// must already reach past the offset, since nothing here grows it.
inline void Put16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char(value >> 8);
}
inline void Put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

inline std::string BmpBytes(const BmpLayout& layout, const PixelAt& pixelAt) {
  std::vector<Rgb> palette;
  // Colours enter in order of first appearance from the top row. An 8-bit picture must keep to 256
  // colours so that each pixel finds its entry later.
  if (layout.bitsPerPixel == 8) {
    for (int row = 0; row < layout.height; ++row)
      for (int column = 0; column < layout.width; ++column)
        if (std::find(palette.begin(), palette.end(), pixelAt(column, row)) == palette.end() && palette.size() < 256)
          palette.push_back(pixelAt(column, row));
  }
  // Rows are padded to a multiple of 4 bytes: 501 pixels at 8 bits give (4008 + 31) / 32 * 4 =
  // 504.
  const std::size_t rowBytes = std::size_t(layout.width * layout.bitsPerPixel + 31) / 32 * 4;
  const std::size_t pixelStart = 14 + 40 + palette.size() * 4;
  // Zero filling supplies row padding and the header fields not set below, among them compression,
  // where 0 means uncompressed.
  std::string bytes(pixelStart + rowBytes * std::size_t(layout.height), '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, std::uint32_t(bytes.size()));
  Put32(bytes, 10, std::uint32_t(pixelStart));
  Put32(bytes, 14, 40);
  Put32(bytes, 18, std::uint32_t(layout.width));
  // A negative height marks top-down storage; the cast keeps its two's complement bits, so -500 is
  // stored as 0xFFFFFE0C.
  Put32(bytes, 22, std::uint32_t(layout.topDown ? -layout.height : layout.height));
  Put16(bytes, 26, std::uint16_t(layout.planes));
  Put16(bytes, 28, std::uint16_t(layout.bitsPerPixel));
  Put32(bytes, 46, std::uint32_t(palette.size()));
  auto put = [](char* at, Rgb colour) {
    at[0] = char(colour & 0xFF);          // blue
    at[1] = char((colour >> 8) & 0xFF);   // green
    at[2] = char((colour >> 16) & 0xFF);  // red
  };
  for (std::size_t i = 0; i < palette.size(); ++i) put(bytes.data() + 54 + 4 * i, palette[i]);
  for (int row = 0; row < layout.height; ++row) {
    // Bottom-up files start with the lowest row, so with height 500 picture row 0 lands in stored
    // row 499.
    const int storedRow = layout.topDown ? row : layout.height - 1 - row;
    char* line = bytes.data() + pixelStart + std::size_t(storedRow) * rowBytes;
    for (int column = 0; column < layout.width; ++column) {
      const Rgb colour = pixelAt(column, row);
      if (layout.bitsPerPixel == 8) {
        line[column] = char(std::find(palette.begin(), palette.end(), colour) - palette.begin());
      } else {
        const int size = layout.bitsPerPixel / 8;
        put(line + column * size, colour);
        if (size == 4) line[column * size + 3] = char(0xFF);
      }
    }
  }
  return bytes;
}

}  // namespace vellorin::testing_bmp
