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

#include "tests/picture.h"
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

// Runs a copied vellorin-batch command in a folder of its own; the world.png it writes.
inline QImage WorldTheCommandMakes(const std::string& command) {
  QTemporaryDir dir;
  QProcess batch;
  batch.setWorkingDirectory(dir.path());
  batch.start(VELLORIN_BATCH_EXE, QProcess::splitCommand(QString::fromStdString(command)).mid(1));
  EXPECT_TRUE(batch.waitForFinished(60'000));
  EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  return PictureOf(dir.filePath("world.png"));
}

}  // namespace vellorin::ui
