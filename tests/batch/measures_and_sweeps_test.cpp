#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/picture.h"
#include "tests/core/window_without_display.h"
#include "tests/batch/run_batch.h"
#include "analysis/measures.h"
#include "output/world_image.h"
#include "bitmap/bitmap_operations.h"
#include "tests/bitmap/bmp_writer.h"

namespace vellorin::batch {
namespace {

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rows of a CSV text without their first field (the run's number in its grid).
QStringList RowsWithoutRunNumber(const QString& text) {
  QStringList rows = text.split('\n', Qt::SkipEmptyParts);
  for (QString& row : rows) row = row.section(',', 1);
  return rows;
}

TEST(Sweep, GivesEachSeedExactlyWhatASingleRunGives) {
  QTemporaryDir dir;
  const Outcome sweep = RunBatch({"--seeds", "3-5", "--frames", "2", "--threshold", "3", "--jobs", "2", "--image",
                                  dir.filePath("w.png"), "--stats", dir.filePath("s.csv"), "--summary",
                                  dir.filePath("summary.csv")});
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err.toStdString();
  for (int seed : {3, 4, 5}) {
    const QString single = dir.filePath(QString("single%1").arg(seed));
    ASSERT_EQ(RunBatch({"--seed", QString::number(seed), "--frames", "2", "--threshold", "3", "--image",
                        single + ".png", "--stats", single + ".csv"})
                  .exitCode,
              0);
    EXPECT_EQ(PictureOf(dir.filePath(QString("w-seed%1.png").arg(seed))), PictureOf(single + ".png")) << seed;
    EXPECT_EQ(RowsWithoutRunNumber(ReadText(dir.filePath(QString("s-seed%1.csv").arg(seed)))),
              RowsWithoutRunNumber(ReadText(single + ".csv")))
        << seed;
  }
  const QStringList rows = ReadText(dir.filePath("summary.csv")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[0].startsWith("run,seed,run_seed,threshold,map,map_sha256,width,height,groups,density,group_shares,"
                                 "neighbourhood,radius,demands,move_rule,red_quadrant,free_zone,trials_per_frame,"
                                 "stop_when,frames,frames_run,final_like_share,total_moves,final_like_share_group1,"));
  EXPECT_TRUE(rows[0].contains(",final_unhappy_share,") && rows[0].contains(",final_theil_h,"));

  Simulation sim;
  RunHeadless(sim, {4, 2, 3, false});
  const analysis::Measures final = analysis::Measure(sim.World, {3});
  EXPECT_TRUE(rows[2].startsWith(QString("2,4,4,3,,,%1,2,2,%2,%3,")
                                     .arg(TodaysSettingFields("3"))
                                     .arg(final.likeShare, 0, 'f', 6)
                                     .arg(sim.MovesMade)))
      << rows[2].toStdString();
  EXPECT_TRUE(rows[2].contains(QString(",%1,").arg(final.clusters))) << rows[2].toStdString();
}

TEST(Sweep, StatsHaveOneRowPerFrameWithTheMovesOfThatFrame) {
  QTemporaryDir dir;
  const Outcome run = RunBatch({"--fill-seed", "9", "--run-seed", "10", "--frames", "3", "--threshold", "2",
                                "--stats", dir.filePath("s.csv"), "--summary", dir.filePath("summary.csv")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList rows = ReadText(dir.filePath("s.csv")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 4);
  std::uint64_t moves = 0;
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_TRUE(rows[frame].startsWith(QString("1,9,10,2,,,%1,%2,").arg(TodaysSettingFields("2")).arg(frame)))
        << rows[frame].toStdString();
    moves += CsvFields(rows[frame])[int(output::MovesColumn())].toULongLong();
  }
  const QStringList summary = ReadText(dir.filePath("summary.csv")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(summary.size(), 2);
  const QStringList header = CsvFields(summary[0]);
  EXPECT_EQ(CsvFields(summary[1])[header.indexOf("total_moves")].toULongLong(), moves);
}

TEST(MapOption, EqualsBmpToArrayThenARunWithTheRuleOn) {
  QTemporaryDir dir;
  const QString mapPath = dir.filePath("map.bmp");
  const QByteArray bytes = testing_bmp::WriteBmp({}, [](int column, int row) {
    return qRgb((column * 255 / 499 + row) % 256, 0, 0);
  });
  {
    QFile file(mapPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  const Outcome run = RunBatch({"--seed", "12", "--frames", "2", "--map", mapPath, "--image", dir.filePath("w.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  LoadedBitmap bitmap;
  bitmap.LoadFromBytes(bytes);
  Simulation sim;
  BMPtoArray(bitmap, sim.ThresholdMap);
  RunHeadless(sim, {12, 2, 0, true});
  EXPECT_EQ(PictureOf(dir.filePath("w.png")), output::WorldImage(sim.World));

  Simulation withoutMap;
  RunHeadless(withoutMap, {12, 2, 0, false});
  EXPECT_NE(withoutMap.World, sim.World);
}

TEST(MapOption, BadPicturesFailWithTheWindowsMessagesAndWriteNothing) {
  QTemporaryDir dir;
  const QString notBmp = dir.filePath("not.bmp");
  {
    QFile file(notBmp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is plain text and not a picture at all");
  }
  const QString out = dir.filePath("w.png");
  const std::pair<QString, QString> cases[] = {
      {notBmp, "Bitmap image is not valid"},
      {dir.filePath("absent.bmp"), "Cannot open file " + dir.filePath("absent.bmp")},
  };
  for (const auto& [map, message] : cases) {
    const Outcome run = RunBatch({"--seed", "1", "--frames", "1", "--map", map, "--image", out});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
}

}  // namespace
}  // namespace vellorin::batch
