#pragma once

// Writes small Windows bitmap files for tests, byte by byte, so every header field is
// under the test's control.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QVector>
#include <functional>

#include "bitmap/loaded_bitmap.h"

namespace vellorin::testing_bmp {

// Loads a picture by its Qt file name, as the window does.
inline void LoadFile(LoadedBitmap& bitmap, const QString& path) {
  bitmap.LoadFromNativePath(QFile::encodeName(path).toStdString());
}

using PixelAt = std::function<QRgb(int column, int row)>;  // row 0 is the top row

struct BmpLayout {
  int width = 500;
  int height = 500;
  int bitsPerPixel = 24;  // 8 (palette from the picture's colours), 24 or 32
  bool topDown = false;
  int planes = 1;
};

inline void Put16(QByteArray& bytes, int offset, quint16 value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char(value >> 8);
}
inline void Put32(QByteArray& bytes, int offset, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

inline QByteArray WriteBmp(const BmpLayout& layout, const PixelAt& pixelAt) {
  QVector<QRgb> palette;
  if (layout.bitsPerPixel == 8) {
    for (int row = 0; row < layout.height; ++row)
      for (int column = 0; column < layout.width; ++column)
        if (!palette.contains(pixelAt(column, row)) && palette.size() < 256) palette << pixelAt(column, row);
  }
  const int rowBytes = (layout.width * layout.bitsPerPixel + 31) / 32 * 4;
  const int paletteBytes = int(palette.size()) * 4;
  const int pixelStart = 14 + 40 + paletteBytes;
  QByteArray bytes(pixelStart + rowBytes * layout.height, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, quint32(bytes.size()));
  Put32(bytes, 10, quint32(pixelStart));
  Put32(bytes, 14, 40);
  Put32(bytes, 18, quint32(layout.width));
  Put32(bytes, 22, quint32(layout.topDown ? -layout.height : layout.height));
  Put16(bytes, 26, quint16(layout.planes));
  Put16(bytes, 28, quint16(layout.bitsPerPixel));
  Put32(bytes, 46, quint32(palette.size()));
  for (int i = 0; i < palette.size(); ++i) {
    bytes[54 + 4 * i] = char(qBlue(palette[i]));
    bytes[54 + 4 * i + 1] = char(qGreen(palette[i]));
    bytes[54 + 4 * i + 2] = char(qRed(palette[i]));
  }
  for (int row = 0; row < layout.height; ++row) {
    const int storedRow = layout.topDown ? row : layout.height - 1 - row;
    char* line = bytes.data() + pixelStart + storedRow * rowBytes;
    for (int column = 0; column < layout.width; ++column) {
      const QRgb colour = pixelAt(column, row);
      if (layout.bitsPerPixel == 8) {
        line[column] = char(palette.indexOf(colour));
      } else {
        const int size = layout.bitsPerPixel / 8;
        line[column * size] = char(qBlue(colour));
        line[column * size + 1] = char(qGreen(colour));
        line[column * size + 2] = char(qRed(colour));
        if (size == 4) line[column * size + 3] = char(0xFF);
      }
    }
  }
  return bytes;
}

}  // namespace vellorin::testing_bmp
