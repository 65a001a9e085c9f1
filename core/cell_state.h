// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>

namespace vellorin {

inline constexpr int WorldSize = 500;

// What one world cell holds: empty or one of the three groups.
enum CellState : int { Empty = 0, GroupOne = 1, GroupTwo = 2, GroupThree = 3 };

// Surface pixels are 32-bit 0xAARRGGBB words, alpha always opaque.
using Pixel = std::uint32_t;

inline constexpr Pixel RgbPixel(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<Pixel>(red) << 16) | (static_cast<Pixel>(green) << 8) |
         static_cast<Pixel>(blue);
}

inline constexpr Pixel White = RgbPixel(255, 255, 255);

// Display colour of each state: empty white, then red, green and blue.
inline constexpr std::array<Pixel, 4> StateColours = {White, RgbPixel(255, 0, 0),
                                                      RgbPixel(0, 255, 0), RgbPixel(0, 0, 255)};

// The same for models of up to six groups: then amber, violet and teal.
inline constexpr std::array<Pixel, 7> GroupColours = {StateColours[0],         StateColours[1],
                                                      StateColours[2],         StateColours[3],
                                                      RgbPixel(255, 200, 0),   RgbPixel(160, 0, 200),
                                                      RgbPixel(0, 170, 170)};

}  // namespace vellorin
