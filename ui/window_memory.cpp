// SPDX-License-Identifier: Apache-2.0
#include "ui/window_memory.h"

#include <QSpinBox>
#include <algorithm>
#include <iterator>

#include "bitmap/open_picture_dialog.h"
#include "ui/main_window.h"

namespace vellorin::ui {

namespace {

// Carries the window's layout, two panel values, a folder and the recent worlds through a
// QSettings store. Keep writes what Restore reads back, so both must spell the keys alike, while
// Remember and KeepScale write on their own. ScaleFactorToStartWith needs only the store, no
// window.
QSpinBox* Box(const MainWindow& window, const char* name) { return window.findChild<QSpinBox*>(name); }

}  // namespace

void WindowMemory::Restore(MainWindow& window) const {
  if (store_.contains("window/geometry")) window.restoreGeometry(store_.value("window/geometry").toByteArray());
  if (store_.contains("window/state")) window.restoreState(store_.value("window/state").toByteArray());
  // Each name is both a spin box's object name and the end of its store key. A key not yet stored
  // gives an invalid QVariant, and the box keeps its value.
  for (const char* name : {"PaceLimit", "FramesPerRun"})
    if (const QVariant value = store_.value(QString("panel/") + name); value.isValid()) Box(window, name)->setValue(value.toInt());
  if (const QString folder = store_.value("files/folder").toString(); !folder.isEmpty()) RememberFolder(folder);
}

void WindowMemory::Keep(const MainWindow& window) {
  store_.setValue("window/geometry", window.saveGeometry());
  store_.setValue("window/state", window.saveState());
  for (const char* name : {"PaceLimit", "FramesPerRun"}) store_.setValue(QString("panel/") + name, Box(window, name)->value());
  store_.setValue("files/folder", RememberedFolder());
  // Writes to disk now instead of waiting for the event loop, which may be ending.
  store_.sync();
}

void WindowMemory::Remember(const QString& world) {
  QStringList recent = Recent();
  // Removing first keeps entries unique: A, B, C with C remembered again becomes C, A, B.
  recent.removeAll(world);
  recent.prepend(world);
  while (recent.size() > RecentWorlds) recent.removeLast();
  store_.setValue("files/recentWorlds", recent);
  store_.sync();
}

QStringList WindowMemory::Recent() const { return store_.value("files/recentWorlds").toStringList(); }

double WindowMemory::Scale() const { return store_.value("window/scale", 0.0).toDouble(); }

void WindowMemory::KeepScale(double scale) {
  store_.setValue("window/scale", scale);
  store_.sync();
}

QByteArray ScaleFactorToStartWith(const QSettings& store, const QByteArray& environment) {
  if (!environment.isEmpty()) return {};
  bool number = false;
  // A missing or non-numeric value leaves number false. Zero needs its own test because Scales
  // contains it. Exact comparison works since quarter steps are exact in binary: 1.25 passes, 1.3
  // gives none.
  const double scale = store.value("window/scale").toDouble(&number);
  // Only a scale the menu offers: a store edited by hand cannot make the window unusable.
  if (!number || scale <= 0 || std::find(std::begin(WindowMemory::Scales), std::end(WindowMemory::Scales), scale) ==
                                   std::end(WindowMemory::Scales))
    return {};
  return QByteArray::number(scale);
}

}  // namespace vellorin::ui
