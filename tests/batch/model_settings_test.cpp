// The runner with model settings: the same world as the core, grids over any setting,
// every setting in every row, pictures of any world, and each bad setting refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "analysis/model_measures.h"
#include "core/model.h"
#include "core/settings_table.h"
#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_writer.h"

namespace vellorin::batch {
namespace {

QStringList ReadRows(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

const QStringList SixGroups = {"--width", "37", "--height", "23", "--groups", "6", "--group-shares", "1,2,3,1,2,3",
                               "--density", "0.8", "--radius", "2", "--threshold", "40%", "--move-rule", "unhappy"};

TEST(ModelSettingsRunner, GivesTheCoresWorldAndMeasuresForAnySettings) {
  QTemporaryDir dir;
  const Outcome run = RunBatch(SixGroups + QStringList{"--seed", "5", "--frames", "3", "--image", dir.filePath("w.png"),
                                                      "--stats", dir.filePath("s.csv")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  ModelSettings settings;
  ASSERT_EQ(ReadSettings({{"width", "37"}, {"height", "23"}, {"groups", "6"}, {"group-shares", "1,2,3,1,2,3"},
                          {"density", "0.8"}, {"radius", "2"}, {"threshold", "40%"}, {"move-rule", "unhappy"}},
                         settings),
            "");
  Model model(settings);
  model.Fill(5);
  model.Seed(5);
  for (int frame = 0; frame < 3; ++frame) model.RunFrame();
  const QImage image(dir.filePath("w.png"));
  ASSERT_EQ(image.size(), QSize(37, 23));
  for (int x = 0; x < 37; ++x)
    for (int y = 0; y < 23; ++y) ASSERT_EQ(image.pixel(x, y), GroupColours[std::size_t(model.Cell(x, y))]) << x << "," << y;

  const QStringList rows = ReadRows(dir.filePath("s.csv"));
  ASSERT_EQ(rows.size(), 4);
  const QStringList header = CsvFields(rows[0]), last = CsvFields(rows[3]);
  const analysis::Measures expected = analysis::MeasureModel(model);
  EXPECT_EQ(last[header.indexOf("agents_group6")].toLongLong(), expected.cells[6]);
  EXPECT_EQ(last[header.indexOf("demands")], "40%,40%,40%,40%,40%,40%");
  EXPECT_EQ(last[header.indexOf("group_shares")], "1,2,3,1,2,3");
  EXPECT_EQ(last[header.indexOf("move_rule")], "unhappy");
  EXPECT_EQ(last[header.indexOf("trials_per_frame")], "851");
  EXPECT_EQ(last[header.indexOf("like_share")], QString::number(expected.likeShare, 'f', 6));

  // The picture starts the same model again.
  const Outcome again = RunBatch(SixGroups + QStringList{"--world", dir.filePath("w.png"), "--seed", "9", "--frames", "1",
                                                        "--image", dir.filePath("w2.png")});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  Model from(settings);
  for (int x = 0; x < 37; ++x)
    for (int y = 0; y < 23; ++y) from.SetCell(x, y, model.Cell(x, y));
  from.Seed(9);
  from.RunFrame();
  const QImage next(dir.filePath("w2.png"));
  for (int x = 0; x < 37; ++x)
    for (int y = 0; y < 23; ++y) ASSERT_EQ(next.pixel(x, y), GroupColours[std::size_t(from.Cell(x, y))]) << x << "," << y;
}

TEST(ModelSettingsRunner, VariedSettingsAreOutermostAndEveryRowSaysItsSettings) {
  QTemporaryDir dir;
  const QString out = dir.filePath("grid");
  const Outcome run = RunBatch({"--seeds", "1-2", "--width", "30", "--height", "20", "--vary", "density=0.5,0.9",
                                "--vary", "move-rule=destination,unhappy-any", "--thresholds", "1,30%", "--frames",
                                "2", "--out", out});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList rows = ReadRows(out + "/summary.csv");
  ASSERT_EQ(rows.size(), 1 + 16);
  const QStringList header = CsvFields(rows[0]);
  for (int run = 1; run <= 16; ++run) {
    const QStringList fields = CsvFields(rows[run]);
    const int position = run - 1;
    EXPECT_EQ(fields[header.indexOf("seed")], QString::number(1 + position % 2));
    EXPECT_EQ(fields[header.indexOf("threshold")], (position / 2) % 2 ? "30%" : "1");
    EXPECT_EQ(fields[header.indexOf("move_rule")], (position / 4) % 2 ? "unhappy-any" : "destination");
    EXPECT_EQ(fields[header.indexOf("density")], position / 8 ? "0.9" : "0.5");
    EXPECT_EQ(fields[header.indexOf("width")], "30");
    EXPECT_EQ(fields[header.indexOf("frames_run")], "2");
  }
  // The same options in another order are the same grid.
  const Outcome resumed = RunBatch({"--frames", "2", "--height", "20", "--width", "30", "--seeds", "1-2", "--vary",
                                    "density=0.5,0.9", "--vary", "move-rule=destination,unhappy-any", "--thresholds",
                                    "1,30%", "--out", out});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  EXPECT_TRUE(resumed.err.contains("16 of 16 runs already complete")) << resumed.err.toStdString();
}

TEST(ModelSettingsRunner, AStopRuleEndsARunEarlyAndTheSummarySaysWhen) {
  QTemporaryDir dir;
  const QString out = dir.filePath("stop");
  const QStringList grid = {"--seeds", "1-3", "--width", "20", "--height", "20", "--groups", "2", "--density", "0.6",
                            "--threshold", "25%", "--move-rule", "unhappy-any", "--stop-when", "content",
                            "--frames", "200", "--out", out};
  const Outcome run = RunBatch(grid);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList rows = ReadRows(out + "/summary.csv");
  const QStringList header = CsvFields(rows[0]);
  for (int r = 1; r <= 3; ++r) {
    const QStringList fields = CsvFields(rows[r]);
    const int framesRun = fields[header.indexOf("frames_run")].toInt();
    EXPECT_GT(framesRun, 0);
    EXPECT_LT(framesRun, 200);
    EXPECT_EQ(fields[header.indexOf("final_unhappy_share")], "0.000000");
    EXPECT_EQ(ReadRows(out + QString("/runs/run-%1.csv").arg(r, 6, 10, QChar('0'))).size(), 1 + framesRun);
  }
  const Outcome again = RunBatch(grid);
  EXPECT_TRUE(again.err.contains("3 of 3 runs already complete")) << again.err.toStdString();
}

TEST(ModelSettingsRunner, EachBadSettingIsRefusedWithOneLine) {
  QTemporaryDir dir;
  const QString narrow = dir.filePath("narrow.bmp"), wide = dir.filePath("wide.bmp");
  for (const auto& [path, size] : {std::pair{narrow, QSize(40, 60)}, std::pair{wide, QSize(80, 30)}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing_bmp::WriteBmp({size.width(), size.height()}, [](int, int) { return qRgb(70, 0, 0); }));
  }
  const QString image = dir.filePath("w.png");
  const std::pair<QStringList, QString> cases[] = {
      {{"--width", "4"}, "the width must be 5..10000, not 4"},
      {{"--groups", "0"}, "groups must be 1..6, not 0"},
      {{"--density", "1.2"}, "the density must be a number from 0 to 1"},
      {{"--threshold", "101%"}, "a share must be 0% to 100%"},
      {{"--group-shares", "0,0,0"}, "the group shares add up to 0"},
      {{"--width", "8", "--radius", "4"}, "at least 2 x radius + 1 = 9"},
      {{"--group-thresholds", "1,2"}, "group-thresholds gives 2 values for 3 groups"},
      {{"--width", "50", "--width", "60"}, "width is given more than once"},
      {{"--vary", "radius=1,9"}, "the radius must be 1..5, not 9 (with radius=9)"},
      {{"--vary", "colour=red,blue"}, "--vary takes SETTING=V1,V2,... with a model setting"},
      {{"--width", "50", "--height", "50", "--map", narrow}, "The picture is 40 pixels wide, but at least 50 are needed"},
      {{"--width", "50", "--height", "50", "--map", wide}, "Scan line index out of range"},
      {{"--neighbourhood", "hexagonal"}, "the neighbourhood must be one of moore, von-neumann"},
  };
  for (const auto& [options, reason] : cases) {
    const Outcome outcome = RunBatch(QStringList{"--seed", "1", "--frames", "1", "--image", image} + options);
    EXPECT_EQ(outcome.exitCode, 2) << options.join(' ').toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(reason)) << outcome.err.toStdString() << " / " << reason.toStdString();
  }
  EXPECT_FALSE(QFile::exists(image));
}

}  // namespace
}  // namespace vellorin::batch
