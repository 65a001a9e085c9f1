#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/picture.h"
#include "tests/core/window_without_display.h"
#include "tests/batch/run_batch.h"
#include "output/world_image.h"

namespace vellorin::batch {
namespace {

TEST(CommandLine, WritesTheSameImageForTheSameSeed) {
  QTemporaryDir dir;
  const QString first = dir.filePath("a.png"), second = dir.filePath("b.png");
  const QStringList common = {"--seed", "7", "--frames", "2", "--threshold", "2"};
  ASSERT_EQ(RunBatch(common + QStringList{"--image", first}).exitCode, 0);
  ASSERT_EQ(RunBatch(common + QStringList{"--image", second}).exitCode, 0);

  Simulation sim;
  RunHeadless(sim, {7, 2, 2, false});
  const QImage expected = output::WorldImage(sim.World);
  EXPECT_EQ(PictureOf(first), expected);
  EXPECT_EQ(PictureOf(second), expected);
}

TEST(CommandLine, ASavedWorldCutShortOrDamagedIsRefusedInOneLine) {
  QTemporaryDir dir;
  const QString saved = dir.filePath("world.png"), damaged = dir.filePath("damaged.png");
  ASSERT_EQ(RunBatch({"--seed", "3", "--frames", "1", "--image", saved}).exitCode, 0);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  QByteArray flipped = whole;
  flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x10);
  for (const QByteArray& bytes : {whole.left(100), whole.left(whole.size() / 2), whole.left(whole.size() - 4), flipped}) {
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    const Outcome outcome = RunBatch({"--world", damaged, "--seed", "1", "--frames", "1", "--image", dir.filePath("o.png")});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "vellorin-batch: " + damaged + " is not a whole picture: " +
                               (bytes == flipped ? "chunk IDAT is damaged" : "it is cut short") + "\n");
  }
  EXPECT_EQ(RunBatch({"--world", saved, "--seed", "1", "--frames", "1", "--image", dir.filePath("o.png")}).exitCode, 0);
}

TEST(CommandLine, HelpListsTheOptions) {
  const Outcome outcome = RunBatch({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  for (const char* option : {"--seed", "--seeds", "--frames", "--threshold", "--map", "--image", "--stats",
                             "--plot", "--summary", "--jobs", "Examples"})
    EXPECT_TRUE(outcome.out.contains(option)) << option;
}

TEST(CommandLine, BadArgumentsFailWithOneLineAndNoOutput) {
  QTemporaryDir dir;
  const QString image = dir.filePath("w.png"), chart = dir.filePath("c.svg");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.svg"));
  const QStringList cases[] = {
      {"--image", image},
      {"--seed", "-1", "--image", image},
      {"--seed", "4294967296", "--image", image},
      {"--seed", "12x", "--image", image},
      {"--seed", "1", "--frames", "0", "--image", image},
      {"--seed", "1", "--frames", "1000001", "--image", image},
      {"--seed", "1", "--threshold", "9", "--image", image},
      {"--seed", "1"},
      {"--seed", "1", "--image", image, "--colour", "red"},
      {"--seed", "1", "--image", image, "extra"},
      {"--seed", "1", "--frames", "1", "--image", dir.filePath("missing/folder/w.png")},
      {"--seed", "1", "--frames", "1", "--image", image, "--stats", dir.filePath("missing/s.csv")},
      {"--seed", "1", "--frames", "1", "--plot", dir.filePath("folder.svg")},
      {"--seed", "1", "--frames", "1", "--plot", dir.filePath("chart.png")},
      {"--seed", "1", "--seeds", "2-3", "--image", image},
      {"--seeds", "5-2", "--image", image},
      {"--seeds", "1,,2", "--image", image},
      {"--seeds", "0-4294967295", "--image", image},
      {"--seeds", "1-2", "--jobs", "0"},
      {"--seed", "1", "--map", "", "--image", image},
      {"--seed", "1", "--image", ""},
      {"--seeds", "1-5,3-8", "--summary", dir.filePath("s.csv")},
      {"--seed", "1", "--image", chart, "--plot", chart},
      {"--seed", "1", "--image", chart, "--plot", dir.path() + "/./c.svg"},
      {"--seed", "1", "--stats", "-", "--summary", "-"},
      {"--seeds", "1-2", "--stats", "-"},
      {"--seed", "1", "--image", "-"},
      {"--seed", "1", "--frames"},
      {"--seed", "1", "--fill-seed", "2", "--run-seed", "3", "--image", image},
      {"--fill-seed", "2", "--image", image},
      {"--fill-seed", "2", "--run-seed", "x", "--image", image},
      {"--seeds", "1-2", "--run-seed", "3"},
      {"--seeds", "1-2", "--maps", "a.bmp,b.bmp,a.bmp", "--out", dir.filePath("maps")},
  };
  for (const QStringList& arguments : cases) {
    const Outcome outcome = RunBatch(arguments);
    EXPECT_EQ(outcome.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.startsWith("vellorin-batch: ")) << outcome.err.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"folder.svg"});
}

}  // namespace
}  // namespace vellorin::batch
