// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <memory>

#include "ui/drawing_surface.h"
#include "ui/form1.h"

namespace vellorin::ui {

// A shown main window over its own state, with ways to reach its controls by name.
struct FormHarness {
  std::unique_ptr<Unit1> unit = std::make_unique<Unit1>();
  TForm1 form{*unit};

  explicit FormHarness(std::int64_t clockSeconds = 1765790000) {
    unit->Sim.SetClock([clockSeconds] { return clockSeconds; });
    form.SkipFirstSteps();  // the world's pixels bare (the first steps' hint has tests of its own)
    form.show();
    QApplication::processEvents();
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    return form.findChild<T*>(name);
  }
  void Click(const char* button) const { Find<QPushButton>(button)->click(); }
  QString Text(const char* edit) const { return Find<QLineEdit>(edit)->text(); }
  QImage SurfaceImage() const { return form.SurfaceWidget()->Image().copy(); }
  QImage Screen() { return form.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

struct ErrorBoxSeen {
  QString title, text;
  bool seen = false;
};

// Dismisses the next error box with OK, recording what it said.
inline std::shared_ptr<ErrorBoxSeen> AnswerNextErrorBox() {
  auto seen = std::make_shared<ErrorBoxSeen>();
  QTimer::singleShot(0, [seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *seen = {box->windowTitle(), box->text(), box->icon() == QMessageBox::Critical};
      box->button(QMessageBox::Ok)->click();
    }
  });
  return seen;
}

}  // namespace vellorin::ui
