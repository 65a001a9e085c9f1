// SPDX-License-Identifier: Apache-2.0
// Writes the program's icon as a PNG, for desktop menus and software centres: the 32 x 32
// picture, or that picture enlarged to SIDE (a multiple of 32), each pixel a square block.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  const int side = argc == 3 ? std::atoi(argv[2]) : 32;
  if (argc < 2 || argc > 3 || side < 32 || side > 1024 || side % 32 != 0) {
    std::fprintf(stderr, "usage: vellorin-make-icon OUT.png [SIDE: 32, 64, ... 1024]\n");
    return 2;
  }
  const QImage icon = vellorin::ui::AppIconImage().scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "vellorin-make-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
