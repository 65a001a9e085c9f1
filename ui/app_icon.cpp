// SPDX-License-Identifier: Apache-2.0
#include "ui/app_icon.h"

#include <array>

namespace vellorin::ui {

namespace {

struct Patch {
  int x, y, colour;  // colour index into the palette below
};

// Centres of the patches; each pixel takes the colour of the nearest one on a torus,
// which gives the clustered look of a segregated world.
constexpr std::array<Patch, 12> Patches = {{{4, 5, 1},   {13, 2, 2},  {25, 6, 3},  {29, 16, 1},
                                            {20, 14, 0}, {9, 15, 3},  {2, 25, 2},  {14, 26, 1},
                                            {24, 27, 2}, {16, 8, 1},  {7, 31, 0},  {30, 30, 3}}};

int TorusDistance(int a, int b) {
  const int d = a > b ? a - b : b - a;
  return d < 16 ? d : 32 - d;
}

}  // namespace

QImage AppIconImage() {
  QImage image(32, 32, QImage::Format_Indexed8);
  // The 16 colours of the classic palette; the picture uses white, red, lime and blue.
  image.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                       qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0),
                       qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
                       qRgb(192, 192, 192), qRgb(255, 255, 0), qRgb(255, 0, 255), qRgb(0, 255, 255)});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int best = 0, bestDistance = 1 << 20;
      for (const Patch& patch : Patches) {
        const int dx = TorusDistance(x, patch.x), dy = TorusDistance(y, patch.y);
        const int distance = dx * dx + dy * dy + ((x * 7 + y * 13) % 5);  // ragged borders
        if (distance < bestDistance) {
          bestDistance = distance;
          best = patch.colour;
        }
      }
      image.setPixel(x, y, static_cast<uint>(best));
    }
  return image;
}

QIcon AppIcon() {
  // Each size a whole multiple of the picture, pixel for pixel: crisp on a dense screen too.
  QIcon icon;
  const QImage picture = AppIconImage();
  for (int side : {32, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  return icon;
}

}  // namespace vellorin::ui
