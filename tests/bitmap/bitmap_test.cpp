// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bitmap/bitmap_operations.h"
#include "tests/bitmap/bmp_writer.h"

namespace vellorin {
namespace {

using testing_bmp::BmpLayout;
using testing_bmp::WriteBmp;

// Checks reading, painting and threshold conversion of bitmaps by generating pictures from a
// formula and comparing every result with that same formula. Picture bytes come from WriteBmp and
// reach LoadedBitmap either directly or through a file in a temporary folder. RenderBMP and
// BMPtoArray then copy the loaded rows into a pixel buffer or a ThresholdGrid. Failure tests
// compare the exact error text and then check that the earlier picture, map or buffer is
// unchanged. The last test feeds a converted map into a Simulation and watches the moves it
// allows.
QRgb Gradient(int column, int row) { return qRgb(row % 256, column % 256, (row + column) % 256); }

struct Fixture {
  QTemporaryDir dir;
  // The file is closed when the local QFile goes out of scope, so the bytes are on disk before a
  // caller opens the returned path. Writing the same name twice replaces the earlier content.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
};

// Catches BitmapError only, so another exception type escapes and fails the test. The "(no error)"
// text makes an action that wrongly succeeds show up as a plain message mismatch.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const BitmapError& error) {
    return error.what();
  }
  return "(no error)";
}

std::vector<Pixel> Rendered(const LoadedBitmap& bitmap) {
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  RenderBMP(bitmap, {pixels.data(), WorldSize, WorldSize, WorldSize});
  return pixels;
}

TEST(RenderBMP, PaintsUprightInTheFilesOwnColoursForEveryLayout) {
  Fixture f;
  // The third layout is larger than the painted area in both directions, so it also checks that
  // the top left corner is taken, not the bottom rows that come first in the file.
  const BmpLayout layouts[] = {{500, 500, 24, false}, {500, 500, 24, true}, {520, 510, 32, false}};
  for (const BmpLayout& layout : layouts) {
    // Packs the layout into one number for the failure trace: 240 is 24 bits bottom-up, 241 is 24
    // bits top-down and 320 is 32 bits.
    SCOPED_TRACE(layout.bitsPerPixel * 10 + layout.topDown);
    LoadedBitmap bitmap;
    testing_bmp::LoadFile(bitmap, f.Write("gradient.bmp", WriteBmp(layout, Gradient)));
    const std::vector<Pixel> pixels = Rendered(bitmap);
    for (int row = 0; row < WorldSize; ++row)
      for (int column = 0; column < WorldSize; ++column)
        ASSERT_EQ(pixels[row * WorldSize + column], Gradient(column, row) | 0xFF000000u) << column << "," << row;
  }
}

TEST(BMPtoArray, DividesTheRedChannelBy35) {
  // The values sit on both sides of the steps of a truncating division: 34 / 35 is 0 and 35 / 35
  // is 1, 244 / 35 is 6 and 245 / 35 is 7. The largest red, 255, still gives 7.
  const int reds[] = {34, 35, 69, 70, 244, 245, 255, 0};
  const int thresholds[] = {0, 1, 1, 2, 6, 7, 7, 0};
  for (int bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    LoadedBitmap bitmap;
    // Green 17 and blue 200 would give 0 and 5, so a map built from the wrong channel fails. Only
    // eight colours occur, which the palette of the 8-bit layout can hold.
    bitmap.LoadFromBytes(WriteBmp({500, 500, bits, false}, [&](int column, int row) {
      return qRgb(reds[(column + row) % 8], 17, 200);
    }));
    ThresholdGrid map;
    BMPtoArray(bitmap, map);
    // Steps of 7 keep the loop short yet still meet all eight phases of the pattern, because 7 and
    // 8 share no factor.
    for (int row = 0; row < WorldSize; row += 7)
      for (int column = 0; column < WorldSize; ++column)
        ASSERT_EQ(map.Get(column, row), thresholds[(column + row) % 8]) << column << "," << row;
  }
}

TEST(BMPtoArray, AShortPictureFailsAtTheFirstMissingRowAndChangesNothing) {
  LoadedBitmap bitmap;
  bitmap.LoadFromBytes(WriteBmp({500, 400, 24, false}, [](int, int) { return qRgb(255, 0, 0); }));
  ThresholdGrid map;
  // The red picture would give 255 / 35 = 7, so prefilling with 3 makes a single cell written
  // before the failure visible.
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) map.Set(x, y, 3);
  EXPECT_EQ(MessageOf([&] { BMPtoArray(bitmap, map); }), "Scan line index out of range");
  for (int x = 0; x < WorldSize; ++x)
    for (int y = 0; y < WorldSize; ++y) ASSERT_EQ(map.Get(x, y), 3) << x << "," << y;
}

TEST(LoadedBitmap, FailuresSayWhatWentWrongAndKeepThePreviousPicture) {
  Fixture f;
  const QByteArray good = WriteBmp({500, 500, 24, false}, Gradient);
  // QByteArray copies detach on the first write, so damaging one variant leaves the good bytes
  // intact for the others.
  QByteArray notBm = good;
  notBm[0] = 'X';
  QByteArray twoPlanes = good;
  testing_bmp::Put16(twoPlanes, 26, 2);
  QDir(f.dir.path()).mkdir("folder");
  const QString missing = f.dir.filePath("missing.bmp");

  // The files are written while this table is built. Cutting at 30 bytes ends inside the 40-byte
  // header that follows the 14-byte one, and dropping 100 bytes leaves the last stored row short.
  // The text file is shorter than both headers too, yet it must be reported as not valid, so the
  // signature has to be judged before the rest is read.
  const std::pair<QString, std::string> cases[] = {
      {missing, "Cannot open file " + QDir::toNativeSeparators(missing).toStdString()},
      {f.dir.filePath("folder"), "Cannot open file " + f.dir.filePath("folder").toStdString()},
      {f.Write("short-header.bmp", good.left(30)), "Stream read error"},
      {f.Write("short-pixels.bmp", good.left(good.size() - 100)), "Stream read error"},
      {f.Write("tiny.bmp", "BM"), "Stream read error"},
      {f.Write("not-bm.bmp", notBm), "Bitmap image is not valid"},
      {f.Write("two-planes.bmp", twoPlanes), "Bitmap image is not valid"},
      {f.Write("text.txt", "hello, this is not a picture at all"), "Bitmap image is not valid"},
  };
  // One bitmap goes through all the failures, so damage done by one case would also show in the
  // comparisons after it.
  LoadedBitmap bitmap;
  testing_bmp::LoadFile(bitmap, f.Write("good.bmp", good));
  const std::vector<Pixel> before = Rendered(bitmap);
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(MessageOf([&] { testing_bmp::LoadFile(bitmap, path); }), message) << path.toStdString();
    EXPECT_EQ(Rendered(bitmap), before);
  }
}

TEST(LoadedBitmap, AnEmptyFileEmptiesThePicture) {
  Fixture f;
  LoadedBitmap bitmap;
  bitmap.LoadFromBytes(WriteBmp({500, 500, 24, false}, Gradient));
  // Zero bytes is not a read error, unlike the two-byte file in the failure table: the load
  // succeeds and drops the earlier picture.
  testing_bmp::LoadFile(bitmap, f.Write("empty.bmp", ""));
  EXPECT_TRUE(bitmap.IsEmpty());
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  EXPECT_EQ(MessageOf([&] { RenderBMP(bitmap, {pixels.data(), WorldSize, WorldSize, WorldSize}); }),
            "Scan line index out of range");
}

TEST(LoadedBitmap, ANarrowPictureIsRefusedBeforeAnythingChanges) {
  LoadedBitmap bitmap;
  bitmap.LoadFromBytes(WriteBmp({320, 500, 24, false}, Gradient));
  // The second map is never written and serves as the expected value for the first after the
  // refusal.
  ThresholdGrid map, untouched;
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  const std::string message = "The picture is 320 pixels wide, but at least 500 are needed";
  EXPECT_EQ(MessageOf([&] { BMPtoArray(bitmap, map); }), message);
  EXPECT_EQ(MessageOf([&] { RenderBMP(bitmap, {pixels.data(), WorldSize, WorldSize, WorldSize}); }), message);
  EXPECT_EQ(map, untouched);
  // Gradient colours carry alpha 0xFF, so a painted pixel cannot be 0 and counting zeros proves
  // that nothing was drawn.
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), WorldSize * WorldSize);
}

TEST(BitmapRule, AnAllSevenMapLetsAgentsOutsideTheFreeZoneMoveOnlyAmongSevenLikeNeighbours) {
  LoadedBitmap bitmap;
  // White has red 255, which becomes threshold 7 in every cell of the map.
  bitmap.LoadFromBytes(WriteBmp({500, 500, 24, false}, [](int, int) { return qRgb(255, 255, 255); }));
  Simulation sim([] { return 11; });
  BMPtoArray(bitmap, sim.ThresholdMap);
  sim.FillWorld();
  int moves = 0, freeZoneMoves = 0;
  std::vector<Pixel> pixels(WorldSize * WorldSize, 0);
  const PixelBuffer surface{pixels.data(), WorldSize, WorldSize, WorldSize};
  for (int trial = 0; trial < TrialsPerFrame; ++trial) {
    // Trials run one at a time because the source, destination and neighbour counts read below
    // describe only the latest one.
    sim.RelocationTrial({true, true}, surface);
    Pixel& source = surface.At(sim.SourceX, sim.SourceY);
    if (source == 0) continue;  // only a move paints
    // Both painted cells go back to 0, otherwise a later trial that moves nobody could pick one of
    // them as its source and be counted as a move.
    source = 0;
    surface.At(sim.DestX, sim.DestY) = 0;
    ++moves;
    // Free zone destinations are exempt from the rule. Elsewhere the agent now standing at the
    // destination names the group whose count must be at least 7.
    if (InFreeZone(sim.DestX, sim.DestY))
      ++freeZoneMoves;
    else
      ASSERT_GE(sim.NeighborCounts[sim.World.Get(sim.DestX, sim.DestY)], 7);
    ASSERT_EQ(sim.DesiredNeighbors, 7);
  }
  // These two checks keep the loop from passing without testing anything: moves of both kinds must
  // have happened.
  EXPECT_GT(freeZoneMoves, 0);
  EXPECT_GT(moves, freeZoneMoves);
}

}  // namespace
}  // namespace vellorin
