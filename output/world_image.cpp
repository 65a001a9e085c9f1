#include "output/world_image.h"

#include <QBuffer>

#include "output/whole_file.h"

namespace vellorin::output {

QImage WorldImage(const WorldGrid& world) {
  QImage image(WorldSize, WorldSize, QImage::Format_RGB32);
  RenderWorld(world, {reinterpret_cast<Pixel*>(image.bits()), image.bytesPerLine() / 4, WorldSize, WorldSize});
  return image;
}

std::string SaveImageWhole(const QImage& image, const std::string& path) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return "cannot write " + path + ": PNG encoding failed";
  return WriteWhole(path, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace vellorin::output
