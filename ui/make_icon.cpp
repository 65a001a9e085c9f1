// SPDX-License-Identifier: Apache-2.0
// Writes the program's icon for desktop menus and software centres: the 32 x 32 picture as
// a PNG, that picture enlarged to SIDE (a multiple of 32), each pixel a square block, or, for
// a name ending in .svg, the scalable icon: each row's runs of one colour as rectangles.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/app_icon.h"

namespace {

std::string SvgOf(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(image.width()) + "\" height=\"" +
                    std::to_string(image.height()) + "\" viewBox=\"0 0 " + std::to_string(image.width()) + " " +
                    std::to_string(image.height()) + "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width();) {
      const QRgb colour = image.pixel(x, y);
      int end = x + 1;
      while (end < image.width() && image.pixel(end, y) == colour) ++end;
      if (qAlpha(colour) > 0) {
        char rect[160];
        std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"%s/>\n", x,
                      y, end - x, qRed(colour), qGreen(colour), qBlue(colour),
                      qAlpha(colour) == 255 ? "" : (" fill-opacity=\"" + std::to_string(qAlpha(colour) / 255.0) + "\"").c_str());
        svg += rect;
      }
      x = end;
    }
  return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc == 3 ? std::atoi(argv[2]) : 32;
  if (argc < 2 || argc > 3 || side < 32 || side > 1024 || side % 32 != 0) {
    std::fprintf(stderr, "usage: vellorin-make-icon OUT.png [SIDE: 32, 64, ... 1024] | OUT.svg\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (path.endsWith(".svg")) {
    QFile file(path);
    const std::string svg = SvgOf(vellorin::ui::AppIconImage());
    if (!file.open(QIODevice::WriteOnly) || file.write(svg.data(), qint64(svg.size())) != qint64(svg.size())) {
      std::fprintf(stderr, "vellorin-make-icon: cannot write %s\n", argv[1]);
      return 1;
    }
    return 0;
  }
  const QImage icon = vellorin::ui::AppIconImage().scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!icon.save(path, "PNG")) {
    std::fprintf(stderr, "vellorin-make-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
