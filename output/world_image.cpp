/*
 * Turns worlds into pictures and saved pictures back into worlds. LoadWorldFile reads and checks
 * the file through ReadPicture, then WorldFromImage maps each pixel's colour to a state, and
 * either step can stop with a reason in error. In the other direction WorldImage and WorldImageOf
 * draw a WorldGrid or a Model, and SaveImageWhole encodes an image as PNG and writes it whole.
 */
#include "output/world_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/png_chunks.h"
#include "output/whole_file.h"

namespace vellorin::output {

QImage WorldImage(const WorldGrid& world) {
  QImage image(WorldSize, WorldSize, QImage::Format_RGB32);
  // bytesPerLine counts bytes and a Format_RGB32 pixel takes four, so the division gives the row
  // stride in pixels.
  RenderWorld(world, {reinterpret_cast<Pixel*>(image.bits()), image.bytesPerLine() / 4, WorldSize, WorldSize});
  return image;
}

std::optional<WorldGrid> WorldFromImage(const QImage& image, std::string& error) {
  if (image.width() != WorldSize || image.height() != WorldSize) {
    error = "The picture is " + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
            " pixels, but a saved world is 500 x 500";
    return std::nullopt;
  }
  // Brings palette and other formats to one 32-bit value per pixel, which the cast of each scan
  // line below relies on.
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  WorldGrid world;
  for (int y = 0; y < WorldSize; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < WorldSize; ++x) {
      const auto state = std::find(StateColours.begin(), StateColours.end(), Pixel(row[x]));
      if (state == StateColours.end()) {
        error = "The pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                ") is not one of a world's four colours (white, red, green, blue), so this is not a saved world";
        return std::nullopt;
      }
      // A colour's place in StateColours is the state itself: a match on the third entry stores 2.
      world.Set(x, y, int(state - StateColours.begin()));
    }
  }
  return world;
}

namespace {

// A picture from a file named by its bytes, whole; a null image and the reason otherwise.
QImage ReadPicture(const std::string& path, std::string& error) {
  constexpr qint64 MaxWorldFileBytes = 256 << 20;  // a saved world is a few kilobytes, a large one a few megabytes
  QFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // The descriptor is open here only if QFile refused it, and then AutoCloseHandle has not taken
    // it over.
    if (fd >= 0) ::close(fd);
    error = "Cannot open file " + path + ": " + std::strerror(errno);
    return {};
  }
  // One byte more than the limit is asked for, so a file of exactly 256 MiB passes and a longer
  // one shows itself without being read to its end.
  const QByteArray bytes = file.read(MaxWorldFileBytes + 1);
  if (bytes.size() > MaxWorldFileBytes) {
    error = path + " is too large to be a saved world";
    return {};
  }
  const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
  // Checked before decoding, so that a damaged PNG is turned down with its specific problem.
  if (LooksLikePng(view))
    if (const std::string problem = PngChunkProblem(view); !problem.empty()) {
      error = path + " is not a whole picture: " + problem;
      return {};
    }
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) error = path + " is not a picture";
  return image;
}

}  // namespace

std::optional<WorldGrid> LoadWorldFile(const std::string& path, std::string& error) {
  const QImage image = ReadPicture(path, error);
  if (image.isNull()) return std::nullopt;
  std::optional<WorldGrid> world = WorldFromImage(image, error);
  // WorldFromImage knows only the pixels, so the path is added here; the messages from ReadPicture
  // already hold it.
  if (!world) error = path + ": " + error;
  return world;
}

QImage WorldImageOf(const Model& model) {
  const std::size_t height = std::size_t(model.Height());
  std::vector<std::uint8_t> columns(std::size_t(model.Width()) * height);
  model.CopyColumns(columns.data());
  QImage image(model.Width(), model.Height(), QImage::Format_RGB32);
  for (int y = 0; y < model.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The model's cells come column by column while the image is filled row by row. With a height
    // of 2, the cell at x = 1, y = 0 is columns[2].
    for (int x = 0; x < model.Width(); ++x) row[x] = GroupColours[columns[std::size_t(x) * height + std::size_t(y)]];
  }
  return image;
}

std::string SaveImageWhole(const QImage& image, const std::string& path, int quality) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The PNG is completed in memory first, so a failed encoding returns before the file at path is
  // touched.
  if (!image.save(&buffer, "PNG", quality)) return "cannot write " + path + ": PNG encoding failed";
  return WriteWhole(path, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace vellorin::output
