// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the window remembers between sessions, in a QSettings store: its geometry and the
// panel's place, the pace and frames per run, the folder dialogs open in, the worlds
// opened or saved last (File > Open Recent World), and the scale it is drawn at.
#include <QByteArray>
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

  // View > Scale: the window drawn at a scale of its own (1.5: half as large again), or at
  // the screen's (0). Qt takes a scale as the program starts: chosen, it holds from the
  // next start.
  static constexpr double Scales[] = {0, 1, 1.25, 1.5, 1.75, 2, 2.5, 3};
  double Scale() const;
  void KeepScale(double scale);

 private:
  QSettings& store_;
};

// The scale factor to start Qt with (for QT_SCALE_FACTOR), from a store's View > Scale;
// none when the scale is the screen's or the environment already names one, which wins.
QByteArray ScaleFactorToStartWith(const QSettings& store, const QByteArray& environment);

}  // namespace vellorin::ui
