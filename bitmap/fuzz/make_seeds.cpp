// Writes the fuzzer's starting corpus: valid pictures of several layouts and broken ones.
#include <QDir>
#include <QFile>
#include <cstdio>

#include "tests/bitmap/bmp_writer.h"

using namespace vellorin::testing_bmp;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(".");
  auto colour = [](int c, int r) { return qRgb((c * 7) % 256, (r * 3) % 256, (c + r) % 256); };
  const QByteArray small24 = WriteBmp({8, 6, 24, false}, colour);
  QByteArray badPlanes = small24;
  Put16(badPlanes, 26, 3);
  QByteArray hugeWidth = small24;
  Put32(hugeWidth, 18, 0x7FFFFFFF);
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
  };
  for (const auto& [name, bytes] : seeds) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  }
  return 0;
}
