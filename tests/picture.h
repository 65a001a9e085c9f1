// SPDX-License-Identifier: Apache-2.0
#pragma once

// A picture file's pixels as RGB32, for comparing with a picture made in memory: the
// colour space a file declares (sRGB) is left out of the comparison.
#include <QColorSpace>
#include <QImage>
#include <QString>

inline QImage PictureOf(const QString& path) {
  QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
  image.setColorSpace(QColorSpace());
  return image;
}
