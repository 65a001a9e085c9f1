/*
 * Renders a world into a QImage and saves images as PNG through a temporary file, so a failed save
 * leaves an existing target as it was.
 */
#include "batch/world_image.h"

#include <QSaveFile>

namespace vellorin::batch {

QImage WorldImage(const WorldGrid& world) {
  QImage image(WorldSize, WorldSize, QImage::Format_RGB32);
  // RenderWorld draws straight into the image's memory; at 4 bytes a pixel, bytesPerLine() / 4 is
  // the row stride in pixels.
  RenderWorld(world, {reinterpret_cast<Pixel*>(image.bits()), image.bytesPerLine() / 4, WorldSize, WorldSize});
  return image;
}

QString SaveImageWhole(const QImage& image, const QString& path) {
  QSaveFile file(path);  // written beside the target, renamed into place on commit
  if (!file.open(QIODevice::WriteOnly)) return "cannot write " + path + ": " + file.errorString();
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return "cannot write " + path + ": PNG encoding failed";
  }
  if (!file.commit()) return "cannot write " + path + ": " + file.errorString();
  return {};
}

}  // namespace vellorin::batch
