// SPDX-License-Identifier: Apache-2.0
// Writes the fuzzer's starting corpus: valid pictures of several layouts, and broken ones
// of every kind the loader must refuse or define: malformed headers, run-length streams
// that skip, stop or overrun, and sizes the bytes cannot hold.
#include <QDir>
#include <QFile>
#include <cstdio>

#include "tests/bitmap/bmp_writer.h"
#include "tests/bitmap/crafted_bmp.h"

using namespace vellorin::testing_bmp;

// Builds the seeds in memory, then writes them one by one into the directory given as the only
// argument. Ordinary pictures come from WriteBmp, some seeds are patched or cut copies of small24,
// and Build takes explicit sizes, palette and raw pixel bytes, so that a stream can disagree with
// its header. The exit status is 2 for a wrong argument count, 1 at the first file that cannot be
// written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // The result is not looked at: if the directory cannot be made, opening the first file fails and
  // ends the run with 1.
  dir.mkpath(".");
  auto colour = [](int c, int r) { return qRgb((c * 7) % 256, (r * 3) % 256, (c + r) % 256); };
  const QByteArray small24 = WriteBmp({8, 6, 24, false}, colour);
  QByteArray badPlanes = small24;
  // In a file with a 14-byte file header and the 40-byte info header, the plane count is at 26 and
  // the width at 18.
  Put16(badPlanes, 26, 3);
  QByteArray hugeWidth = small24;
  Put32(hugeWidth, 18, 0x7FFFFFFF);
  // Written by hand for the 12-byte header: 14 + 12 bytes of headers and two 3-byte palette
  // entries put the pixels at 32, and the row 0, 1 is padded to four bytes.
  QByteArray coreHeader = Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26 + 6, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0});
  coreHeader += Bytes({0, 0, 255, 255, 0, 0}) + Bytes({0, 1, 0, 0, 1, 0, 0, 0});
  const QList<QRgb> palette = {qRgb(1, 2, 3), qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250)};
  // In rle8-runs, 4 1 paints four pixels of entry 1, 0 3 copies 2 3 2 and a pad byte, and 0 2 3 1
  // moves from column 7 to column 10, one row on.
  const std::pair<const char*, QByteArray> seeds[] = {
      {"small24.bmp", small24},
      {"topdown24.bmp", WriteBmp({9, 5, 24, true}, colour)},
      {"palette8.bmp", WriteBmp({12, 4, 8, false}, [](int c, int) { return qRgb(c * 20, 0, 255 - c * 20); })},
      {"alpha32.bmp", WriteBmp({5, 7, 32, false}, colour)},
      {"wide500.bmp", WriteBmp({500, 3, 24, false}, colour)},
      {"truncated.bmp", small24.left(small24.size() - 5)},
      {"bad-planes.bmp", badPlanes},
      {"huge-width.bmp", hugeWidth},
      {"header-only.bmp", small24.left(20)},
      {"core-header.bmp", coreHeader},
      {"rle8-end-only.bmp", Build({16, 8, 8, 1, palette, {}, Bytes({0, 1})})},
      {"rle8-runs.bmp", Build({16, 4, 8, 1, palette, {}, Bytes({4, 1, 0, 3, 2, 3, 2, 0, 0, 2, 3, 1, 2, 0, 0, 0, 0, 1})})},
      {"rle8-early-end.bmp", Build({16, 8, 8, 1, palette, {}, Bytes({6, 2, 0, 0, 3})})},
      {"rle8-overrun.bmp", Build({16, 8, 8, 1, palette, {}, Bytes({40, 1, 0, 1})})},
      {"rle4-runs.bmp", Build({16, 4, 4, 2, palette, {}, Bytes({5, 0x12, 0, 4, 0x31, 0x23, 0, 2, 1, 1, 0, 1})})},
      {"rle4-huge.bmp", Build({5792, 5792, 4, 2, palette, {}, Bytes({0, 1})})},
      {"offset-in-header.bmp", Build({4, 2, 24, 0, {}, {}, Rows(12, 2, 9), 20})},
      {"overflowing-sizes.bmp", Build({0x7FFFFFFF, INT32_MIN, 32, 0, {}, {}, Rows(16, 1)})},
      {"bitfields565.bmp", Build({4, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, Rows(8, 2, char(0xA5))})},
      {"bitfields32.bmp", Build({3, 2, 32, 3, {}, {0xFF000000, 0xFF0000, 0xFF00}, Rows(12, 2, char(0x5A))})},
      {"rgb555.bmp", Build({4, 2, 16, 0, {}, {}, Rows(8, 2, char(0x7F))})},
      {"mono.bmp", Build({20, 3, 1, 0, palette.mid(0, 2), {}, Rows(4, 3, char(0x96))})},
  };
  for (const auto& [name, bytes] : seeds) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  }
  return 0;
}
