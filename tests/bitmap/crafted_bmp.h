// SPDX-License-Identifier: Apache-2.0
#pragma once

// Builds bitmap files field by field, including broken ones: any header values, any
// palette, and pixel bytes given as they are stored (uncompressed rows or an RLE stream).
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "tests/bitmap/bmp_writer.h"

namespace vellorin::testing_bmp {

struct CraftedBmp {
  std::int32_t width = 500;
  std::int32_t height = 500;
  int bitsPerPixel = 8;
  std::uint32_t compression = 0;  // 1 RLE8, 2 RLE4, 3 bit fields
  QList<QRgb> palette;            // written as 4-byte entries after the 40-byte header
  QList<std::uint32_t> masks;     // written after the header (bit fields)
  QByteArray pixels;              // the stored pixel bytes, as they stand in the file
  std::int64_t pixelOffset = -1;  // -1: right after the palette
};

inline QByteArray Build(const CraftedBmp& c) {
  const int headerEnd = 14 + 40 + int(c.masks.size()) * 4 + int(c.palette.size()) * 4;
  const std::uint32_t offset = c.pixelOffset < 0 ? std::uint32_t(headerEnd) : std::uint32_t(c.pixelOffset);
  QByteArray bytes(headerEnd, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, quint32(headerEnd + c.pixels.size()));
  Put32(bytes, 10, offset);
  Put32(bytes, 14, 40);
  Put32(bytes, 18, quint32(c.width));
  Put32(bytes, 22, quint32(c.height));
  Put16(bytes, 26, 1);
  Put16(bytes, 28, quint16(c.bitsPerPixel));
  Put32(bytes, 30, c.compression);
  Put32(bytes, 46, quint32(c.palette.size()));
  int at = 54;
  for (std::uint32_t mask : c.masks) Put32(bytes, (at += 4) - 4, mask);
  for (QRgb colour : c.palette) {
    bytes[at++] = char(qBlue(colour));
    bytes[at++] = char(qGreen(colour));
    bytes[at++] = char(qRed(colour));
    bytes[at++] = 0;
  }
  if (offset > std::uint32_t(headerEnd) && offset < 1u << 20) bytes.resize(offset, '\0');
  return bytes + c.pixels;
}

inline QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(char(v));
  return bytes;
}

// Uncompressed rows of `value` bytes, `rows` of them, each `rowBytes` long.
inline QByteArray Rows(int rowBytes, int rows, char value = 0) { return QByteArray(rowBytes * rows, value); }

}  // namespace vellorin::testing_bmp
