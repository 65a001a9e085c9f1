// SPDX-License-Identifier: Apache-2.0
// Writes the program's icon as a PNG, for desktop menus.
#include <QGuiApplication>
#include <cstdio>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vellorin-make-icon OUT.png\n");
    return 2;
  }
  if (!vellorin::ui::AppIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "vellorin-make-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
