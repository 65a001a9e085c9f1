// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the window remembers between sessions, in a QSettings store: its geometry and the
// panel's place, the pace and frames per run, the folder dialogs open in, and the worlds
// opened or saved last (File > Open Recent World).
#include <QSettings>
#include <QStringList>

namespace vellorin::ui {

class MainWindow;

class WindowMemory {
 public:
  static constexpr int RecentWorlds = 8;
  explicit WindowMemory(QSettings& store) : store_(store) {}

  // Puts what was remembered in place: before the window shows.
  void Restore(MainWindow& window) const;
  // Keeps what the window stands at: as it closes.
  void Keep(const MainWindow& window);
  // A world opened or saved: first in the recent list (once).
  void Remember(const QString& world);
  QStringList Recent() const;

 private:
  QSettings& store_;
};

}  // namespace vellorin::ui
