// SPDX-License-Identifier: Apache-2.0
#pragma once

// The main window on a fixed clock, driven as a user would, and the runner to repeat what
// it did.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/picture.h"
#include "ui/command_line.h"
#include "ui/main_window.h"

namespace vellorin::ui {

struct WindowHarness {
  std::unique_ptr<Unit1> unit = std::make_unique<Unit1>();
  MainWindow window{*unit};

  explicit WindowHarness(std::int64_t clockSeconds = 1765790000) {
    unit->Sim.SetClock([clockSeconds] { return clockSeconds; });
    // As fast as it goes: the tests wait on what the window says, not on its pace.
    window.findChild<QSpinBox*>("PaceLimit")->setValue(0);
    // Worlds are replaced freely: the question before discarding one has tests of its own.
    window.AskBeforeDiscarding(false);
    window.show();
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* Find(const char* name) const {
    return window.findChild<T*>(name);
  }
  void Click(const char* button) const { Find<QPushButton>(button)->click(); }
  // Run, with Stop pressed as the frame box shows `stopAt`: frames 1..stopAt-1 run.
  void RunUntilFrame(int stopAt) {
    const QMetaObject::Connection stop =
        QObject::connect(Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [this, stopAt](const QString& text) {
          if (text == QString::number(stopAt)) Click("ButtonStop");
        });
    Click("ButtonRunRandomCell");
    QObject::disconnect(stop);
  }
  std::string Path(const QTemporaryDir& dir, const char* name) const { return dir.filePath(name).toStdString(); }
};

// Whether the model in force runs on the fast engine, its world in the window's own grid.
inline bool OnTheFastEngine(const Unit1& unit) {
  return unit.ModelInForce.View().defaultGrid.has_value();
}

// The world in the window's state as a picture, a pixel a cell in the groups' colours.
inline QImage PictureOfWorld(const Unit1& unit) {
  const std::vector<std::uint8_t> columns = unit.WorldColumns();
  const int height = unit.Settings.height;
  QImage image(unit.Settings.width, height, QImage::Format_RGB32);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < height; ++y) image.setPixel(x, y, GroupColours[columns[std::size_t(x) * std::size_t(height) + std::size_t(y)]]);
  return image;
}

// Runs the runner with these options in `folder`; whether it ended well (said if not).
inline bool RunTheRunner(const QStringList& options, const QString& folder = QString()) {
  QProcess batch;
  if (!folder.isEmpty()) batch.setWorkingDirectory(folder);
  batch.start(VELLORIN_BATCH_EXE, options);
  EXPECT_TRUE(batch.waitForFinished(60'000));
  EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  return batch.exitStatus() == QProcess::NormalExit && batch.exitCode() == 0;
}

// Runs a copied vellorin-batch command in a folder of its own; the world.png it writes.
inline QImage WorldTheCommandMakes(const std::string& command) {
  QTemporaryDir dir;
  RunTheRunner(QProcess::splitCommand(QString::fromStdString(command)).mid(1), dir.path());
  return PictureOf(dir.filePath("world.png"));
}

// A world of another size and model saved by the runner: 120 x 80, six groups, 40% wanted,
// fill seed 5, run seed 6, three frames, as `path`.
inline bool RunnerSavesSixGroups(const QString& path) {
  return RunTheRunner({"--groups", "6", "--width", "120", "--height", "80", "--threshold", "40%", "--fill-seed", "5",
                       "--run-seed", "6", "--frames", "3", "--image", path});
}

// A copied vellorin-batch command read as the window reads its own command line.
inline WindowOptions OptionsOfCommand(const std::string& command) {
  std::vector<std::string> words;
  for (const QString& word : QProcess::splitCommand(QString::fromStdString(command)).mid(1)) words.push_back(word.toStdString());
  WindowOptions options;
  EXPECT_EQ(ReadWindowOptions(words, 0, options), "");
  return options;
}

}  // namespace vellorin::ui
