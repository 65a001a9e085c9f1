// SPDX-License-Identifier: Apache-2.0
// Pictures built field by field: run-length streams that skip, end early or overrun,
// headers that lie about sizes and offsets, bit fields and palettes at their edges.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "bitmap/loaded_bitmap.h"
#include "tests/bitmap/crafted_bmp.h"

namespace vellorin {
namespace {

using namespace testing_bmp;

// Runs a table of handmade bitmaps through the loader and checks that each one either gives the
// listed pixels or fails with the listed message. Each case describes a CraftedBmp, Build turns it
// into bytes, and LoadFromBytes reads them into a fresh LoadedBitmap. PixelOf then reads colours
// back for comparison. A second test goes through real paths to cover a large file and an input
// without an end.
const QRgb Index0 = qRgb(10, 20, 30), Index1 = qRgb(200, 0, 0), Index2 = qRgb(0, 200, 0);
const QList<QRgb> Palette = {Index0, Index1, Index2};
const std::string StreamReadError = "Stream read error", NotValid = "Bitmap image is not valid";

struct PixelCheck {
  int column, row;
  QRgb colour;
};

// The defaults let a table row stop after its last relevant field. A case that sets neither
// everyPixel nor pixels checks only the outcome of the load.
struct Case {
  const char* name;
  CraftedBmp bmp;
  std::string error = {};                // empty: the picture loads
  std::optional<QRgb> everyPixel = {};   // when it loads: all kept pixels are this colour
  std::vector<PixelCheck> pixels = {};   // when it loads: these pixels
};

// Loaded rows hold three bytes per pixel in blue, green, red order whatever the depth of the file,
// and row 0 is the top of the picture.
QRgb PixelOf(const LoadedBitmap& bitmap, int column, int row) {
  const std::uint8_t* bgr = bitmap.ScanLine(row) + column * 3;
  return qRgb(bgr[2], bgr[1], bgr[0]);
}

// Fixes 8 bits and compression 1. A negative height asks for top-down storage, which run-length
// pictures may not use.
CraftedBmp Rle8(QByteArray stream, std::int32_t height = 500) { return {500, height, 8, 1, Palette, {}, stream}; }

QByteArray Repeat(const QByteArray& bytes, int times) { return bytes.repeated(times); }

// In the run-length streams a pair is a count and an index. A count of 0 is an escape: 0 0 ends
// the row, 0 1 ends the picture, 0 2 x y skips, and 0 n with n from 3 copies n indices, padded to
// an even length. Streams start at the bottom row, so 0 2 5 0 followed by 1 1 paints column 5 of
// row 499. Two runs of 255 make 510 pixels, too many for a row of 500, and three skips of 255 rows
// leave the picture.
TEST(CraftedBitmap, EveryPixelIsDefinedOrThePictureIsRefused) {
  // Worked 5-6-5 example: bytes 01 84 form 0x8401, which holds red 16, green 32 and blue 1.
  // Scaling gives 16 * 255 / 31 = 132, 32 * 255 / 63 = 130 and 255 / 31 = 8 after rounding.
  const Case cases[] = {
      {"rle8 holding only the end of picture", Rle8(Bytes({0, 1})), "", Index0},
      {"rle8 delta skips pixels, which keep index 0", Rle8(Bytes({0, 2, 5, 0, 1, 1, 0, 1})), "", {},
       {{5, 499, Index1}, {4, 499, Index0}, {6, 499, Index0}, {5, 0, Index0}}},
      {"rle8 literal run with its padding byte", Rle8(Bytes({0, 3, 1, 2, 1, 0, 0, 1})), "", {},
       {{0, 499, Index1}, {1, 499, Index2}, {2, 499, Index1}, {3, 499, Index0}}},
      {"rle8 every row complete, no end marker", Rle8(Repeat(Bytes({250, 2, 250, 2, 0, 0}), 2), 2), "", Index2},
      {"rle8 stream ends before the picture does", Rle8(Bytes({10, 1})), StreamReadError},
      {"rle8 stream ends inside a literal", Rle8(Bytes({0, 5, 1, 1})), StreamReadError},
      {"rle8 run overruns its row", Rle8(Bytes({255, 1, 255, 1, 0, 1})), NotValid},
      {"rle8 delta jumps past the picture", Rle8(Repeat(Bytes({0, 2, 0, 255}), 3)), NotValid},
      {"rle8 lines past the last row", Rle8(Repeat(Bytes({0, 0}), 502)), NotValid},
      {"rle8 stored top-down", Rle8(Bytes({0, 1}), -500), NotValid},
      {"rle8 at 24 bits", {500, 500, 24, 1, {}, {}, Bytes({0, 1})}, NotValid},
      {"rle4 declaring 5792 x 5792 in a few bytes", {5792, 5792, 4, 2, Palette, {}, Bytes({0, 1})}, "", Index0},
      {"rle4 run alternates two indices", {500, 1, 4, 2, Palette, {}, Bytes({3, 0x12, 0, 1})}, "", {},
       {{0, 0, Index1}, {1, 0, Index2}, {2, 0, Index1}, {3, 0, Index0}}},
      {"pixel offset inside the headers", {500, 500, 24, 0, {}, {}, Rows(1500, 500), 20}, NotValid},
      {"sizes that overflow 32 bits", {0x7FFFFFFF, INT32_MIN, 32, 0, {}, {}, {}},
       "The picture is 2147483647 x 2147483648 pixels, over the 65535 a side that can be loaded"},
      {"6000 x 6000 declared, no pixels", {6000, 6000, 24, 0, {}, {}, {}}, StreamReadError},
      {"zero width", {0, 500, 24, 0, {}, {}, {}}, NotValid},
      {"16-bit 5-5-5 spans the full range", {500, 1, 16, 0, {}, {}, Bytes({0, 0x7C, 0xFF, 0x7F, 0xE0, 0x03}) + Rows(994, 1)},
       "", {}, {{0, 0, qRgb(255, 0, 0)}, {1, 0, qRgb(255, 255, 255)}, {2, 0, qRgb(0, 255, 0)}, {3, 0, qRgb(0, 0, 0)}}},
      {"16-bit 5-6-5 bit fields", {500, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, Bytes({0xFF, 0xFF, 0xE0, 0x07}) + Rows(996, 1)},
       "", {}, {{0, 0, qRgb(255, 255, 255)}, {1, 0, qRgb(0, 255, 0)}}},
      // Values between: each channel scaled by 255 / its largest value, rounded (not shifted).
      {"16-bit 5-6-5 between zero and full scale",
       {500, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, Bytes({0x01, 0x84, 0x3E, 0x08}) + Rows(996, 1)}, "", {},
       {{0, 0, qRgb(132, 130, 8)}, {1, 0, qRgb(8, 4, 247)}}},
      {"bit fields that are not contiguous", {500, 1, 32, 3, {}, {0xFF00FF, 0xFF00, 0}, Rows(2000, 1)}, NotValid},
      {"bit fields at 24 bits", {500, 1, 24, 3, {}, {0xFF0000, 0xFF00, 0xFF}, Rows(1500, 1)}, NotValid},
      {"index past the palette is black", {500, 1, 8, 0, Palette, {}, Rows(500, 1, char(200))}, "", qRgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bitmap for each case keeps pixels of an earlier picture from satisfying a later
    // check.
    LoadedBitmap bitmap;
    std::string error;
    try {
      bitmap.LoadFromBytes(Build(c.bmp));
    } catch (const BitmapError& e) {
      error = e.what();
    }
    // The text stays empty when nothing is thrown, so this one comparison covers wrong messages,
    // missing failures and unexpected ones. A mismatch ends the whole test, not just this case.
    ASSERT_EQ(error, c.error);
    if (!error.empty()) continue;
    if (c.everyPixel) {
      // The cap keeps the check to the top left 500 x 500 corner for pictures declared larger,
      // while the two-row picture stops at its own height.
      for (int row = 0; row < std::min(bitmap.Height(), 500); ++row)
        for (int column = 0; column < std::min(bitmap.Width(), 500); ++column)
          ASSERT_EQ(PixelOf(bitmap, column, row), *c.everyPixel) << column << "," << row;
    }
    for (const PixelCheck& p : c.pixels) EXPECT_EQ(PixelOf(bitmap, p.column, p.row), p.colour) << p.column << "," << p.row;
  }
}

TEST(CraftedBitmap, ALargeRealPictureLoadsAndEndlessInputIsRefusedAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("large.bmp");
  {
    // The inner scope closes the file, so all of its bytes are written before the load below opens
    // it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 6000 x 6000 at 8 bits: rows of index 2, except the top row of index 1.
    QByteArray pixels = Rows(6000, 6000, 2);
    // Rows are stored bottom-up, so the last 6000 bytes are the top row. Getting index 1 back at
    // row 0 proves that the right end of a large file was read.
    pixels.replace(6000 * 5999, 6000, QByteArray(6000, 1));
    file.write(Build({6000, 6000, 8, 0, Palette, {}, pixels}));
  }
  LoadedBitmap bitmap;
  LoadFile(bitmap, path);
  EXPECT_EQ(bitmap.Width(), 6000);
  EXPECT_EQ(bitmap.Height(), 6000);
  EXPECT_EQ(PixelOf(bitmap, 499, 0), Index1);
  EXPECT_EQ(PixelOf(bitmap, 499, 499), Index2);

  // This device delivers zero bytes without ever reaching an end, so a loader that first read
  // everything would not return. Its first bytes are not BM either.
  EXPECT_THROW(bitmap.LoadFromNativePath("/dev/zero"), BitmapError);
  EXPECT_EQ(bitmap.Width(), 6000);  // the previous picture stays
}

}  // namespace
}  // namespace vellorin
