// Watching a run again: snapshots, an animated GIF and thinned measures from vellorin-batch.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <numeric>
#include <signal.h>

#include "core/cell_state.h"
#include "output/gif_animation.h"
#include "tests/batch/run_batch.h"

namespace vellorin::batch {
namespace {

// A world picture's states, row by row, read back through the groups' colours.
std::vector<std::uint8_t> StatesOfPicture(const QString& path) {
  const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint8_t> states;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const auto state = std::find(GroupColours.begin(), GroupColours.end(), Pixel(image.pixel(x, y)));
      states.push_back(std::uint8_t(state - GroupColours.begin()));
    }
  return states;
}

// One column of a CSV table, as numbers, row by row.
std::vector<long long> ColumnOfTable(const QString& path, const QString& name) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) return {};
  const int column = int(CsvFields(lines[0]).indexOf(name));
  EXPECT_GE(column, 0) << name.toStdString();
  std::vector<long long> values;
  for (int i = 1; i < lines.size(); ++i) values.push_back(CsvFields(lines[i])[column].toLongLong());
  return values;
}

// The frame numbers of the rows of a --stats table.
std::vector<int> FramesOfTable(const QString& path) {
  std::vector<int> frames;
  for (long long frame : ColumnOfTable(path, "frame")) frames.push_back(int(frame));
  return frames;
}

TEST(Recording, SnapshotsAndTheAnimationEndOnTheFinalWorld) {
  QTemporaryDir dir;
  const Outcome outcome = RunBatch({"--fill-seed", "3", "--run-seed", "4", "--frames", "22", "--threshold", "3",
                                    "--width", "60", "--height", "40", "--groups", "4", "--image", dir.filePath("world.png"),
                                    "--animation", dir.filePath("run.gif"), "--snapshot-every", "7", "--stats",
                                    dir.filePath("frames.csv"), "--measure-every", "5"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
  const std::vector<std::uint8_t> final = StatesOfPicture(dir.filePath("world.png"));

  // Every 7th frame and the last.
  const QDir snapshots(dir.filePath("snapshots/run-000001"));
  EXPECT_EQ(snapshots.entryList(QDir::Files, QDir::Name),
            (QStringList{"frame-000007.png", "frame-000014.png", "frame-000021.png", "frame-000022.png"}));
  EXPECT_EQ(StatesOfPicture(snapshots.filePath("frame-000022.png")), final);
  EXPECT_NE(StatesOfPicture(snapshots.filePath("frame-000007.png")), final);

  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  ASSERT_EQ(output::ReadGifFrames(dir.filePath("run.gif").toStdString(), width, height, frames), "");
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 40);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames.back(), final);
  EXPECT_EQ(frames[0], StatesOfPicture(snapshots.filePath("frame-000007.png")));

  EXPECT_EQ(FramesOfTable(dir.filePath("frames.csv")), (std::vector<int>{5, 10, 15, 20, 22}));
}

TEST(Recording, ARunTheStopRuleEndsKeepsItsLastFrame) {
  QTemporaryDir dir;
  // Only moves into the free zone satisfy a demand of all 8 neighbours: soon nobody moves.
  const Outcome outcome = RunBatch({"--seed", "1", "--frames", "50", "--threshold", "8", "--stop-when", "still",
                                    "--stats", dir.filePath("frames.csv"), "--measure-every", "10", "--animation",
                                    dir.filePath("run.gif"), "--snapshot-every", "10"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
  const std::vector<int> rows = FramesOfTable(dir.filePath("frames.csv"));
  ASSERT_FALSE(rows.empty());
  const int last = rows.back();
  EXPECT_LT(last, 50);
  EXPECT_NE(last % 10, 0);  // the stop rule's frame, kept though not a 10th
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i], 10 * int(i + 1));
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  ASSERT_EQ(output::ReadGifFrames(dir.filePath("run.gif").toStdString(), width, height, frames), "");
  EXPECT_EQ(frames.size(), std::size_t(last / 10 + 1));
}

TEST(Recording, BadValuesAreRefusedInOneLineAndNothingIsWritten) {
  QTemporaryDir dir;
  const QString image = dir.filePath("world.png");
  const struct {
    QStringList arguments;
    const char* reason;
  } cases[] = {
      {{"--snapshot-every", "0", "--image", image}, "--snapshot-every must be a whole number"},
      {{"--measure-every", "often", "--stats", dir.filePath("s.csv")}, "--measure-every must be a whole number"},
      {{"--animation", dir.filePath("run.png")}, "give a name ending in .gif"},
      {{"--animation", dir.filePath("no/such/folder/run.gif")}, "cannot write"},
      {{"--snapshot-every", "5", "--stats", dir.filePath("s.csv")}, "beside --image or --animation, or into --out"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunBatch(QStringList{"--frames", "3", "--seed", "5"} + c.arguments);
    EXPECT_EQ(outcome.exitCode, 2) << c.reason;
    EXPECT_TRUE(outcome.err.contains(c.reason)) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << c.reason;
  }
}

TEST(Recording, InAnExperimentFolderThePicturesGoByRunNumber) {
  QTemporaryDir dir;
  const QString out = dir.filePath("sweep");
  const QStringList arguments = {"--seeds", "1-2", "--frames", "10", "--threshold", "3", "--out", out, "--image", "w.png",
                                 "--snapshot-every", "4", "--animation", "a.gif"};
  const Outcome outcome = RunBatch(arguments);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
  for (const char* run : {"run-000001", "run-000002"}) {
    EXPECT_EQ(QDir(out + "/snapshots/" + run).entryList(QDir::Files, QDir::Name),
              (QStringList{"frame-000004.png", "frame-000008.png", "frame-000010.png"}));
    const std::vector<std::uint8_t> final = StatesOfPicture(out + "/worlds/" + run + ".png");
    EXPECT_EQ(StatesOfPicture(out + "/snapshots/" + run + "/frame-000010.png"), final);
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_EQ(output::ReadGifFrames((out + "/animations/" + run + ".gif").toStdString(), width, height, frames), "");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back(), final);
  }
  EXPECT_TRUE(QFile::exists(out + "/summary.csv"));

  // Run 2's world is the world of the same run on its own.
  const Outcome alone = RunBatch({"--seed", "2", "--frames", "10", "--threshold", "3", "--image", dir.filePath("two.png")});
  ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
  EXPECT_EQ(StatesOfPicture(dir.filePath("two.png")), StatesOfPicture(out + "/worlds/run-000002.png"));

  // The same command again finds every run complete and writes nothing new.
  const QDateTime before = QFileInfo(out + "/worlds/run-000001.png").lastModified();
  const Outcome again = RunBatch(arguments);
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains("2 of 2 runs already complete")) << again.err.toStdString();
  EXPECT_EQ(QFileInfo(out + "/worlds/run-000001.png").lastModified(), before);
}

// Ctrl-C (SIGINT) or a scheduler's SIGTERM during a grid: the complete runs are kept and
// counted, nothing is left half-written, and the same command resumes.
TEST(Interrupts, EndAGridCleanlyAndTheSameCommandResumes) {
  for (const int signal : {SIGINT, SIGTERM}) {
    QTemporaryDir dir;
    const QString out = dir.filePath("sweep");
    const QStringList arguments = {"--seeds", "1-4", "--frames", "400", "--threshold", "3", "--jobs", "1", "--out", out};
    QProcess batch;
    batch.start(VELLORIN_BATCH_EXE, arguments);
    ASSERT_TRUE(batch.waitForStarted());
    // Once the first run is in, interrupt the second.
    while (!QFile::exists(out + "/runs/run-000001.csv") && batch.state() == QProcess::Running) QThread::msleep(20);
    ::kill(pid_t(batch.processId()), signal);
    ASSERT_TRUE(batch.waitForFinished(60'000));
    EXPECT_EQ(batch.exitCode(), 128 + signal);
    const QString said = QString::fromUtf8(batch.readAllStandardError());
    const qsizetype kept = QDir(out + "/runs").entryList(QDir::Files).size();
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, 4);
    EXPECT_TRUE(said.contains(QString("Interrupted: %1 of 4 runs complete in %2; run the same command to resume").arg(kept).arg(out)))
        << said.toStdString();
    EXPECT_FALSE(QFile::exists(out + "/summary.csv"));

    const Outcome again = RunBatch(arguments);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains(QString("%1 of 4 runs already complete").arg(kept))) << again.err.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/summary.csv"));
    // Both processes are on record: the interrupted one with its runs, the one that finished.
    QFile metadata(out + "/metadata.json");
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const QJsonArray processes = QJsonDocument::fromJson(metadata.readAll()).object()["processes"].toArray();
    ASSERT_EQ(processes.size(), 2);
    qint64 done = 0;
    for (const QJsonValue& process : processes) done += process.toObject()["runs_done"].toInteger();
    EXPECT_EQ(done, 4);
  }
}

// An experiment folder's tables thinned to every Nth frame: the rows of every run, moves
// that still add up to the run's, the same summary as a folder that keeps every frame,
// a resume that finds the runs complete, and a resume at another cadence refused.
TEST(Recording, ThinnedTablesInAnExperimentFolderAddUpAndDoNotMix) {
  QTemporaryDir dir;
  const QStringList grid = {"--seeds", "1-2", "--frames", "22", "--threshold", "3", "--width", "60", "--height", "40"};
  const QString thinned = dir.filePath("thinned"), whole = dir.filePath("whole");
  const Outcome outcome = RunBatch(grid + QStringList{"--out", thinned, "--measure-every", "5"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
  ASSERT_EQ(RunBatch(grid + QStringList{"--out", whole}).exitCode, 0);

  EXPECT_EQ(FramesOfTable(thinned + "/frames.csv"), (std::vector<int>{5, 10, 15, 20, 22, 5, 10, 15, 20, 22}));
  const std::vector<long long> moves = ColumnOfTable(thinned + "/frames.csv", "moves");
  const std::vector<long long> totals = ColumnOfTable(whole + "/summary.csv", "total_moves");
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(std::accumulate(moves.begin(), moves.begin() + 5, 0LL), totals[0]);
  EXPECT_EQ(std::accumulate(moves.begin() + 5, moves.end(), 0LL), totals[1]);
  // Frame 20's row holds frames 16 to 20 of the folder that keeps them all.
  const std::vector<long long> everyMove = ColumnOfTable(whole + "/frames.csv", "moves");
  EXPECT_EQ(moves[3], std::accumulate(everyMove.begin() + 15, everyMove.begin() + 20, 0LL));
  auto text = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  EXPECT_EQ(text(thinned + "/summary.csv"), text(whole + "/summary.csv"));
  EXPECT_TRUE(QString::fromUtf8(text(thinned + "/grid.json")).contains("\"measure_every\": 5"));

  const Outcome again = RunBatch(grid + QStringList{"--out", thinned, "--measure-every", "5"});
  EXPECT_TRUE(again.err.contains("2 of 2 runs already complete")) << again.err.toStdString();
  const Outcome other = RunBatch(grid + QStringList{"--out", thinned, "--measure-every", "3"});
  EXPECT_EQ(other.exitCode, 2) << other.err.toStdString();
  EXPECT_TRUE(other.err.contains("another grid")) << other.err.toStdString();
  EXPECT_EQ(text(thinned + "/summary.csv"), text(whole + "/summary.csv"));

  // A thinned run file that lacks a kept row does not count.
  QFile runFile(thinned + "/runs/run-000001.csv");
  ASSERT_TRUE(runFile.open(QIODevice::ReadWrite));
  QList<QByteArray> lines = runFile.readAll().split('\n');  // header, 5 rows, ""
  lines.removeAt(2);
  runFile.resize(0);
  runFile.write(lines.join('\n'));
  runFile.close();
  QFile::remove(thinned + "/summary.csv");
  const Outcome merge = RunBatch({"merge", thinned});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(merge.err.contains("row 2 is not frame 10")) << merge.err.toStdString();

  // A run the stop rule ended between kept frames is complete too.
  const QStringList still = {"--seed", "1", "--frames", "50", "--threshold", "8", "--stop-when", "still",
                             "--measure-every", "10", "--out", dir.filePath("still")};
  ASSERT_EQ(RunBatch(still).exitCode, 0);
  const std::vector<int> rows = FramesOfTable(dir.filePath("still/frames.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.back(), 50);
  EXPECT_TRUE(RunBatch(still).err.contains("1 of 1 runs already complete"));
}

TEST(Recording, VersionNamesTheSourceCommit) {
  const Outcome outcome = RunBatch({"--version"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.out.startsWith("vellorin-batch ")) << outcome.out.toStdString();
  EXPECT_TRUE(outcome.out.contains("source commit ")) << outcome.out.toStdString();
}

}  // namespace
}  // namespace vellorin::batch
