// SPDX-License-Identifier: Apache-2.0
// Loading a threshold map: a 3.2 MB run-length encoded bitmap (2,000 x 1,600 pixels in
// runs of two) from a file, as Open BMP and --map read it.
//   build/bin/bitmap_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "bitmap/loaded_bitmap.h"
#include "tests/bitmap/crafted_bmp.h"

namespace {

void LoadRunLengthMap(benchmark::State& state) {
  using namespace vellorin::testing_bmp;
  CraftedBmp bmp;
  bmp.width = 2000;
  bmp.height = 1600;
  bmp.compression = 1;  // RLE8
  for (int i = 0; i < 256; ++i) bmp.palette.append(qRgb(i, 0, 0));
  for (int row = 0; row < bmp.height; ++row) {
    for (int x = 0; x < bmp.width; x += 2) bmp.pixels += Bytes({2, (x + row) % 256});
    bmp.pixels += Bytes({0, 0});
  }
  bmp.pixels += Bytes({0, 1});
  QTemporaryDir dir;
  const std::string path = dir.filePath("map.bmp").toStdString();
  {
    const QByteArray bytes = Build(bmp);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
    std::fclose(file);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
  }
  for (auto _ : state) {
    vellorin::LoadedBitmap bitmap;
    bitmap.LoadFromNativePath(path);
    benchmark::DoNotOptimize(&bitmap);
  }
}
BENCHMARK(LoadRunLengthMap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
