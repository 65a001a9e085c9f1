// SPDX-License-Identifier: Apache-2.0
#pragma once

// Small Windows bitmap files for tests with Qt: the bytes of bmp_bytes.h as a QByteArray.
#include <QByteArray>
#include <QColor>
#include <QFile>

#include "bitmap/loaded_bitmap.h"
#include "tests/bitmap/bmp_bytes.h"

namespace vellorin::testing_bmp {

// Loads a picture by its Qt file name, as the window does.
inline void LoadFile(LoadedBitmap& bitmap, const QString& path) {
  bitmap.LoadFromNativePath(QFile::encodeName(path).toStdString());
}

inline void Put16(QByteArray& bytes, int offset, quint16 value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char(value >> 8);
}
inline void Put32(QByteArray& bytes, int offset, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

inline QByteArray WriteBmp(const BmpLayout& layout, const PixelAt& pixelAt) {
  const std::string bytes = BmpBytes(layout, pixelAt);
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace vellorin::testing_bmp
