// Experiment folders as an unlucky user and a hostile neighbour would treat them: run
// files that are not their run, records edited by hand, grids racing for one folder,
// links planted inside, odd file names. Results are never mixed, misreported or lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_writer.h"

namespace vellorin::batch {
namespace {

namespace fs = std::filesystem;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

void CopyFolder(const QString& from, const QString& to) {
  fs::copy(from.toStdString(), to.toStdString(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

QStringList Grid(const QString& out, const QString& thresholds = "2,6") {
  return {"--seeds", "1-3", "--thresholds", thresholds, "--frames", "3", "--jobs", "2", "--out", out};
}

// A finished grid of 6 runs, made once for the tests that damage copies of it.
class FolderIntegrity : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new QTemporaryDir;
    ASSERT_EQ(RunBatch(Grid(Reference())).exitCode, 0);
  }
  static void TearDownTestSuite() { delete scratch_; }
  static QString Reference() { return scratch_->filePath("reference"); }
  static QString Scratch(const QString& name) { return scratch_->filePath(name); }
  static QTemporaryDir* scratch_;
};
QTemporaryDir* FolderIntegrity::scratch_ = nullptr;

TEST_F(FolderIntegrity, ARunFileCountsOnlyWhenItHoldsTheWholeOfItsOwnRun) {
  const QByteArray run2 = Read(Reference() + "/runs/run-000002.csv");
  const QList<QByteArray> lines = run2.split('\n');  // header, 3 rows, ""
  ASSERT_EQ(lines.size(), 5);
  QTemporaryDir otherGrid;
  ASSERT_EQ(RunBatch(Grid(otherGrid.path(), "4,5")).exitCode, 0);
  const QString outside = Scratch("precious.txt");

  struct Case {
    const char* name;
    std::function<void(const QString& runFile)> damage;
  };
  const Case cases[] = {
      {"one row short, cut at a line end", [&](const QString& f) { Write(f, run2.left(run2.lastIndexOf('\n', -2) + 1)); }},
      {"one row extra", [&](const QString& f) { Write(f, run2 + lines[3] + '\n'); }},
      {"the frames in another order", [&](const QString& f) { Write(f, lines[0] + '\n' + lines[2] + '\n' + lines[1] + '\n' + lines[3] + '\n'); }},
      {"a wrong header", [&](const QString& f) { Write(f, QByteArray(run2).replace("like_share", "like_shares")); }},
      // The frame is the field after the stop rule's; each must be written as the tables write it.
      {"a frame with a leading zero", [&](const QString& f) { Write(f, QByteArray(run2).replace(",never,1,", ",never,01,")); }},
      {"a frame 2^32 past its number", [&](const QString& f) { Write(f, QByteArray(run2).replace(",never,1,", ",never,4294967297,")); }},
      {"another run's rows", [&](const QString& f) { Write(f, Read(Reference() + "/runs/run-000001.csv")); }},
      {"another grid's run", [&](const QString& f) { Write(f, Read(otherGrid.filePath("runs/run-000002.csv"))); }},
      {"a link to a file elsewhere", [&](const QString& f) {
         Write(outside, run2);
         QFile::remove(f);
         ASSERT_TRUE(QFile::link(outside, f));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = Scratch(QString("damaged-%1").arg(&c - cases));
    CopyFolder(Reference(), folder);
    c.damage(folder + "/runs/run-000002.csv");
    for (const char* table : {"/summary.csv", "/frames.csv"}) QFile::remove(folder + table);

    // Merge names the file and what is wrong with it, and writes nothing.
    const Outcome merge = RunBatch({"merge", folder});
    EXPECT_EQ(merge.exitCode, 2);
    EXPECT_TRUE(merge.err.contains("1 of 6 runs are missing or incomplete: 2 (" + folder + "/runs/run-000002.csv: "))
        << merge.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/summary.csv"));

    // Resume redoes that run alone, and the results are the reference's.
    const Outcome resume = RunBatch(Grid(folder));
    ASSERT_EQ(resume.exitCode, 0) << resume.err.toStdString();
    EXPECT_TRUE(resume.err.contains("5 of 6 runs already complete")) << resume.err.toStdString();
    for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000002.csv"})
      EXPECT_EQ(Read(folder + table), Read(Reference() + table)) << table;
  }
  EXPECT_EQ(Read(outside), run2);  // the link was replaced, never written through
}

TEST_F(FolderIntegrity, MergeRefusesARunFileCopiedUnderAnotherRunsName) {
  QStringList shards;
  for (int shard = 1; shard <= 2; ++shard) {
    shards << Scratch(QString("copied-shard%1").arg(shard));
    ASSERT_EQ(RunBatch(Grid(shards.last()) + QStringList{"--shard", QString("%1/2").arg(shard)}).exitCode, 0);
  }
  Write(shards[1] + "/runs/run-000002.csv", Read(shards[0] + "/runs/run-000001.csv"));
  const QString merged = Scratch("copied-merged");
  const Outcome merge = RunBatch(QStringList{"merge"} + shards + QStringList{"--out", merged});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(merge.err.contains("runs are missing or incomplete: 2 (")) << merge.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(merged));
}

TEST_F(FolderIntegrity, RecordsThatDoNotCheckOutAreRefusedByNameAndNothingIsReplaced) {
  const QString folder = Scratch("records");
  CopyFolder(Reference(), folder);
  const QByteArray summary = Read(folder + "/summary.csv");
  struct Case {
    const char* file;
    const char* key;
    QJsonValue value;
  };
  const Case cases[] = {
      {"grid.json", "run_count", 0},           {"grid.json", "run_count", -1},
      {"grid.json", "run_count", -2},          {"grid.json", "run_count", "abc"},
      {"grid.json", "run_count", 1e300},       {"grid.json", "run_count", 7},
      {"grid.json", "frames", 0},              {"grid.json", "frames", 2.5},
      {"grid.json", "seeds", "3-1"},           {"grid.json", "seeds", QJsonArray{1, 2, 3}},
      {"grid.json", "thresholds", QJsonArray{2, 9}}, {"grid.json", "block_side", 7},
      {"shards/", "frames", 4},                {"shards/", "run_count", 6.5},
  };
  // The one process's record, whatever its name.
  const QString record = "shards/" + QDir(folder + "/shards").entryList({"*.json"}, QDir::Files).value(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.key);
    const QString path = folder + "/" + (QString(c.file) == "shards/" ? record : QString(c.file));
    const QByteArray original = Read(path);
    QJsonObject record = QJsonDocument::fromJson(original).object();
    QJsonObject grid = record["grid"].toObject();
    grid[c.key] = c.value;
    record["grid"] = grid;
    Write(path, QJsonDocument(record).toJson());

    const Outcome merge = RunBatch({"merge", folder});
    EXPECT_EQ(merge.exitCode, 2);
    EXPECT_TRUE(merge.err.contains(path)) << merge.err.toStdString();
    EXPECT_EQ(merge.err.count('\n'), 1) << merge.err.toStdString();
    EXPECT_EQ(Read(folder + "/summary.csv"), summary);
    Write(path, original);
  }
  ASSERT_NE(record, "shards/");
  Write(folder + "/" + record, "[1, 2]");
  const Outcome notARecord = RunBatch({"merge", folder});
  EXPECT_EQ(notARecord.exitCode, 2);
  EXPECT_TRUE(notARecord.err.contains(record + " is not a process record")) << notARecord.err.toStdString();
}

TEST_F(FolderIntegrity, OneFolderHoldsOneGridEvenWhenTwoStartAtOnce) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const QString folder = Scratch(QString("race-%1").arg(attempt));
    QProcess first, second;
    first.start(VELLORIN_BATCH_EXE, Grid(folder, "2"));
    second.start(VELLORIN_BATCH_EXE, Grid(folder, "3"));
    ASSERT_TRUE(first.waitForFinished(60'000) && second.waitForFinished(60'000));
    EXPECT_EQ(first.exitCode() + second.exitCode(), 2) << "exactly one of the two is refused";
    QProcess& refused = first.exitCode() == 2 ? first : second;
    const QString err = QString::fromUtf8(refused.readAllStandardError());
    const QString winnersThresholds = &refused == &first ? "3" : "2";
    EXPECT_TRUE(err.contains("holds the results of another grid of runs, started by `vellorin-batch --seeds 1-3 "
                             "--thresholds " + winnersThresholds))
        << err.toStdString();
    const QList<QByteArray> rows = Read(folder + "/summary.csv").split('\n');
    ASSERT_EQ(rows.size(), 5);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(rows[row].split(',')[3], winnersThresholds.toUtf8());
  }

  // The same grid twice at once shares the folder, as shards do.
  const QString shared = Scratch("race-same");
  QProcess first, second;
  first.start(VELLORIN_BATCH_EXE, Grid(shared) + QStringList{"--shard", "1/2"});
  second.start(VELLORIN_BATCH_EXE, Grid(shared) + QStringList{"--shard", "2/2"});
  ASSERT_TRUE(first.waitForFinished(60'000) && second.waitForFinished(60'000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(RunBatch({"merge", shared}).exitCode, 0);
  EXPECT_EQ(Read(shared + "/summary.csv"), Read(Reference() + "/summary.csv"));
}

TEST_F(FolderIntegrity, MergeNeverWritesOverAnotherGridsFolder) {
  const QString other = Scratch("other-grid");
  ASSERT_EQ(RunBatch({"--seeds", "1-2", "--frames", "2", "--out", other}).exitCode, 0);
  const QByteArray summary = Read(other + "/summary.csv");
  const Outcome merge = RunBatch({"merge", Reference(), "--out", other});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(merge.err.contains(other + " holds the results of another grid of runs, started by `vellorin-batch "
                                         "--seeds 1-2 --frames 2 --out " + other + "`"))
      << merge.err.toStdString();
  EXPECT_EQ(Read(other + "/summary.csv"), summary);
}

TEST_F(FolderIntegrity, LinksPlantedInsideAreNeverFollowedAndTheFolderItselfMayBeALink) {
  const QString outside = Scratch("precious-tables.txt");
  Write(outside, "precious\n");
  const QString real = Scratch("linked-real"), link = Scratch("linked");
  ASSERT_TRUE(QDir().mkpath(real));
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_EQ(RunBatch(Grid(link) + QStringList{"--shard", "2/2"}).exitCode, 0);  // runs 2, 4 and 6
  for (const char* planted : {"/runs/run-000001.csv", "/summary.csv", "/frames.csv"})
    ASSERT_TRUE(QFile::link(outside, real + planted));
  const Outcome run = RunBatch(Grid(link));
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("3 of 6 runs already complete")) << run.err.toStdString();
  EXPECT_EQ(Read(outside), "precious\n");
  for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000001.csv"}) {
    EXPECT_FALSE(QFileInfo(real + table).isSymLink()) << table;
    EXPECT_EQ(Read(real + table), Read(Reference() + table)) << table;
  }

  // A link where the runs folder should be is refused by name.
  const QString trap = Scratch("trap");
  ASSERT_TRUE(QDir().mkpath(trap));
  ASSERT_TRUE(QFile::link(Scratch("linked-real/runs"), trap + "/runs"));
  const Outcome refused = RunBatch(Grid(trap));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.err.contains(trap + "/runs is not a folder")) << refused.err.toStdString();
}

TEST_F(FolderIntegrity, OddMapNamesAreValidUtf8AndTheSameInTablesAndMetadata) {
  QTemporaryDir dir;
  const std::string name = "red\nmap \xff\xfe, \xc3\xa9t\xc3\xa9.bmp";  // a line end, two stray bytes, a comma
  {
    std::ofstream file(dir.path().toStdString() + "/" + name, std::ios::binary);
    const QByteArray bmp = testing_bmp::WriteBmp({}, [](int column, int) { return qRgb(column % 256, 0, 0); });
    file.write(bmp.constData(), bmp.size());
  }
  // Arguments go through the shell, so that the name reaches the runner byte for byte.
  const QString out = dir.filePath("out");
  auto run = [&] {
    QProcess process;
    process.start("sh", {"-c",
                         "exec \"$0\" --seeds 1-2 --frames 2 --out \"$2\" "
                         "--map \"$1$(printf 'red\\nmap \\377\\376, \\303\\251t\\303\\251.bmp')\"",
                         VELLORIN_BATCH_EXE, dir.path() + "/", out});
    EXPECT_TRUE(process.waitForFinished(60'000));
    return Outcome{process.exitCode(), {}, QString::fromUtf8(process.readAllStandardError())};
  };
  const Outcome first = run();
  ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
  const Outcome again = run();
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains("2 of 2 runs already complete")) << again.err.toStdString();

  const QString text = QString::fromUtf8("red\nmap \\xFF\\xFE, \xc3\xa9t\xc3\xa9.bmp");
  for (const char* table : {"/summary.csv", "/frames.csv", "/runs/run-000001.csv"}) {
    const QByteArray bytes = Read(out + table);
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << table << " is not valid UTF-8";
    EXPECT_TRUE(bytes.contains("\"" + text.toUtf8() + "\"")) << table;
  }
  const QJsonObject metadata = QJsonDocument::fromJson(Read(out + "/metadata.json")).object();
  EXPECT_EQ(metadata["grid"].toObject()["maps"].toArray()[0].toObject()["file"].toString(), text);
  fs::remove_all(dir.path().toStdString());  // Qt cannot name what is not UTF-8
}

TEST_F(FolderIntegrity, WhatIsNotAFolderIsSaidSoAndKilledWritersLeftoversGo) {
  const QString file = Scratch("a-file");
  Write(file, "x");
  const Outcome out = RunBatch(Grid(file));
  EXPECT_EQ(out.exitCode, 2);
  EXPECT_TRUE(out.err.contains(file + " is not a folder")) << out.err.toStdString();
  const Outcome merge = RunBatch({"merge", Reference(), "--out", "/dev/null"});
  EXPECT_EQ(merge.exitCode, 2);
  EXPECT_TRUE(merge.err.contains("/dev/null is not a folder")) << merge.err.toStdString();

  // Temporary files of a process of this host that is gone are removed on the next run;
  // those of a live process stay.
  QProcess gone;
  gone.start("true");
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 deadPid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const QString folder = Scratch("leftovers");
  CopyFolder(Reference(), folder);
  const QString dead = QString(".frames.csv.tmp-%1-0-123@%2").arg(deadPid).arg(host);
  const QString live = QString(".frames.csv.tmp-%1-0-123@%2").arg(getpid()).arg(host);
  const QString elsewhere = QString(".frames.csv.tmp-%1-0-123@another-host").arg(deadPid);
  for (const QString& name : {dead, live, elsewhere}) Write(folder + "/" + name, "partial");
  Write(folder + "/runs/" + QString(".run-000001.csv.tmp-%1-0-9@%2").arg(deadPid).arg(host), "partial");
  ASSERT_EQ(RunBatch({"merge", folder}).exitCode, 0);
  EXPECT_FALSE(QFile::exists(folder + "/" + dead));
  EXPECT_TRUE(QFile::exists(folder + "/" + live));
  EXPECT_TRUE(QFile::exists(folder + "/" + elsewhere));
  ASSERT_EQ(RunBatch(Grid(folder)).exitCode, 0);
  EXPECT_EQ(QDir(folder + "/runs").entryList(QDir::Hidden | QDir::Files).size(), 6);
}

}  // namespace
}  // namespace vellorin::batch
