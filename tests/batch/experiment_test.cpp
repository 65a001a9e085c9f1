// Experiment folders through the runner itself: tidy rows, metadata, resuming, merging.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_writer.h"

namespace vellorin::batch {
namespace {

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Grid(const QString& out) {
  return {"--seeds", "1-3", "--thresholds", "2,6", "--frames", "2", "--jobs", "2", "--out", out};
}

TEST(Experiment, EveryRowCarriesItsParametersAndTheMetadataNamesEveryColumn) {
  QTemporaryDir dir;
  const QString map = dir.filePath("map, red.bmp");  // a comma, to be quoted
  {
    QFile file(map);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing_bmp::WriteBmp({}, [](int column, int) { return qRgb(column % 256, 0, 0); }));
  }
  const QString out = dir.filePath("maps");
  const Outcome run = RunBatch({"--seeds", "4-5", "--map", map, "--frames", "2", "--out", out});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  const QJsonObject metadata = QJsonDocument::fromJson(Read(out + "/metadata.json")).object();
  const QJsonObject grid = metadata["grid"].toObject();
  EXPECT_EQ(grid["run_count"].toInt(), 2);
  const QString sha = grid["maps"].toArray()[0].toObject()["sha256"].toString();
  EXPECT_EQ(sha.size(), 64);
  EXPECT_EQ(metadata["processes"].toArray()[0].toObject()["command_line"].toArray().size(), 9);

  for (const QString table : {"frames.csv", "summary.csv"}) {
    const QList<QByteArray> lines = Read(out + "/" + table).split('\n');
    QStringList names;
    for (const QJsonValue& column : metadata["files"].toObject()[table].toObject()["columns"].toArray()) {
      names << column.toObject()["name"].toString();
      EXPECT_FALSE(column.toObject()["meaning"].toString().isEmpty());
    }
    EXPECT_EQ(names.join(','), QString::fromUtf8(lines[0])) << table.toStdString();
    for (int row = 1; row < lines.size() - 1; ++row)
      EXPECT_TRUE(lines[row].startsWith(QString("%1,%2,%2,,\"map, red.bmp\",%3,")
                                            .arg(table == "summary.csv" ? row : (row + 1) / 2)
                                            .arg(row <= (table == "summary.csv" ? 1 : 2) ? 4 : 5)
                                            .arg(sha)
                                            .toUtf8()))
          << lines[row].toStdString();
  }
}

TEST(Experiment, ResumingSkipsCompleteRunsAndRedoesTheRest) {
  QTemporaryDir dir;
  const QString out = dir.filePath("grid");
  ASSERT_EQ(RunBatch(Grid(out)).exitCode, 0);
  const QByteArray frames = Read(out + "/frames.csv"), summary = Read(out + "/summary.csv");
  ASSERT_EQ(summary.count('\n'), 7);

  QFile::remove(out + "/runs/run-000002.csv");
  {
    QFile cut(out + "/runs/run-000005.csv");  // as a run killed halfway would leave it, had it been written in place
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() / 2);
  }
  QFile::remove(out + "/frames.csv");
  const Outcome again = RunBatch(Grid(out));
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains("4 of 6 runs already complete")) << again.err.toStdString();
  EXPECT_EQ(Read(out + "/frames.csv"), frames);
  EXPECT_EQ(Read(out + "/summary.csv"), summary);

  const Outcome otherGrid = RunBatch({"--seeds", "1-4", "--frames", "2", "--out", out});
  EXPECT_EQ(otherGrid.exitCode, 2);
  EXPECT_TRUE(otherGrid.err.contains("another grid")) << otherGrid.err.toStdString();
}

TEST(Experiment, ShardsMergeIntoWhatOneMachineWritesAndMergeNamesWhatIsWrong) {
  QTemporaryDir dir;
  const QString whole = dir.filePath("whole");
  ASSERT_EQ(RunBatch(Grid(whole)).exitCode, 0);
  QStringList shardFolders;
  for (int shard = 1; shard <= 4; ++shard) {
    shardFolders << dir.filePath(QString("shard%1").arg(shard));
    const Outcome part = RunBatch(Grid(shardFolders.last()) + QStringList{"--shard", QString("%1/4").arg(shard)});
    ASSERT_EQ(part.exitCode, 0) << part.err.toStdString();
    EXPECT_FALSE(QFile::exists(shardFolders.last() + "/summary.csv"));  // a shard waits for merge
  }
  const QString merged = dir.filePath("merged");
  const Outcome merge = RunBatch(QStringList{"merge"} + shardFolders + QStringList{"--out", merged});
  ASSERT_EQ(merge.exitCode, 0) << merge.err.toStdString();
  for (const char* table : {"/frames.csv", "/summary.csv"}) EXPECT_EQ(Read(merged + table), Read(whole + table));
  const QJsonObject a = QJsonDocument::fromJson(Read(merged + "/metadata.json")).object();
  const QJsonObject b = QJsonDocument::fromJson(Read(whole + "/metadata.json")).object();
  EXPECT_EQ(a["grid"], b["grid"]);
  EXPECT_EQ(a["processes"].toArray().size(), 4);

  const Outcome missing = RunBatch(QStringList{"merge"} + shardFolders.mid(0, 3));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.contains("1 of 6 runs are missing or incomplete: 4")) << missing.err.toStdString();
  const Outcome twice = RunBatch({"merge", shardFolders[0], whole});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_TRUE(twice.err.contains("run 1 is in both")) << twice.err.toStdString();
  const Outcome sameFolderTwice = RunBatch({"merge", whole, whole + "/."});
  EXPECT_EQ(sameFolderTwice.exitCode, 0) << sameFolderTwice.err.toStdString();
}

}  // namespace
}  // namespace vellorin::batch
