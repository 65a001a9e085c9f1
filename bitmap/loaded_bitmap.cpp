#include "bitmap/loaded_bitmap.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

namespace vellorin {

namespace {

constexpr qsizetype FileHeaderSize = 14;
constexpr std::uint32_t CoreHeaderSize = 12;  // the old OS/2 header with 16-bit sizes

const QString StreamReadError = QStringLiteral("Stream read error");
const QString NotValid = QStringLiteral("Bitmap image is not valid");

template <typename T>
T Read(const QByteArray& bytes, qsizetype offset) {
  return qFromLittleEndian<T>(bytes.constData() + offset);
}

// Checks what the headers promise against what the file holds, before any decoding.
void CheckHeaders(const QByteArray& bytes) {
  if (bytes.size() < FileHeaderSize) throw BitmapError(StreamReadError);
  if (bytes[0] != 'B' || bytes[1] != 'M') throw BitmapError(NotValid);
  if (bytes.size() < FileHeaderSize + 4) throw BitmapError(StreamReadError);
  const std::uint32_t infoSize = Read<std::uint32_t>(bytes, FileHeaderSize);
  if (infoSize < CoreHeaderSize) throw BitmapError(NotValid);
  if (bytes.size() < FileHeaderSize + qsizetype(infoSize)) throw BitmapError(StreamReadError);

  std::int64_t width, height;
  std::uint16_t planes, bitsPerPixel;
  std::uint32_t compression = 0;
  if (infoSize == CoreHeaderSize) {
    width = Read<std::uint16_t>(bytes, 18);
    height = Read<std::uint16_t>(bytes, 20);
    planes = Read<std::uint16_t>(bytes, 22);
    bitsPerPixel = Read<std::uint16_t>(bytes, 24);
  } else {
    if (infoSize < 16) throw BitmapError(NotValid);
    width = Read<std::int32_t>(bytes, 18);
    height = Read<std::int32_t>(bytes, 22);
    planes = Read<std::uint16_t>(bytes, 26);
    bitsPerPixel = Read<std::uint16_t>(bytes, 28);
    if (infoSize >= 20) compression = Read<std::uint32_t>(bytes, 30);
  }
  if (planes != 1) throw BitmapError(NotValid);

  // Uncompressed pixels: rows padded to four bytes, all of them inside the file.
  const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
  if (uncompressed && width > 0 && bitsPerPixel > 0 && bitsPerPixel <= 32) {
    const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const std::int64_t rows = height < 0 ? -height : height;
    const std::int64_t pixelStart = Read<std::uint32_t>(bytes, 10);
    if (pixelStart + rowBytes * rows > bytes.size()) throw BitmapError(StreamReadError);
  }
}

}  // namespace

void LoadedBitmap::LoadFromFile(const QString& path) {
  const QString fullPath = QFileInfo(path).absoluteFilePath();
  QFile file(path);
  if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
    throw BitmapError("Cannot open file " + QDir::toNativeSeparators(fullPath));
  LoadFromBytes(file.readAll());
}

void LoadedBitmap::LoadFromBytes(const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    image_ = QImage();
    return;
  }
  CheckHeaders(bytes);
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer, "bmp");
  QImage decoded = reader.read();
  if (decoded.isNull()) throw BitmapError(NotValid);
  image_ = decoded.convertToFormat(QImage::Format_BGR888);
}

const std::uint8_t* LoadedBitmap::ScanLine(int row) const {
  if (row < 0 || row >= image_.height()) throw BitmapError(QStringLiteral("Scan line index out of range"));
  return image_.constScanLine(row);
}

}  // namespace vellorin
