// SPDX-License-Identifier: Apache-2.0
#include "output/picture_file.h"

#include <QBuffer>

#include "output/whole_file.h"

namespace vellorin::output {

// Encodes the image as PNG entirely in memory and hands the finished bytes to WriteWhole, so an
// encoding failure returns its reason before the path is touched.
std::string SaveImageWhole(const QImage& image, const std::string& path, int quality) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG", quality)) return "cannot write " + path + ": PNG encoding failed";
  return WriteWhole(path, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace vellorin::output
