// SPDX-License-Identifier: Apache-2.0
#include <QApplication>
#include <QSettings>
#include <QSlider>
#include <cstdio>
#include <cstdlib>

#include "source_commit.h"
#include "output/whole_file.h"
#include "ui/command_line.h"
#include "ui/error_box.h"
#include "ui/focus_ring_style.h"
#include "ui/main_window.h"
#include "ui/unit1.h"
#include "ui/window_memory.h"

namespace {

// Without a display Qt aborts; say so in one line instead.
bool HasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellorin::ui;
  // A file that cannot be written ends in the error box, never in a signal.
  vellorin::output::FailWritesInsteadOfSignals();
  // Options are read before the display is needed: --help works anywhere.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  WindowOptions options;
  if (const std::string why = ReadWindowOptions(arguments, 0, options); !why.empty()) {
    std::fprintf(stderr, "vellorin: %s\n", why.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(WindowUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vellorin %s (source commit %s)\n", VELLORIN_VERSION, VELLORIN_SOURCE_COMMIT);
    return 0;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "vellorin: no display to open the window on (set DISPLAY)\n");
    return 1;
  }
  static Unit1 unit;  // module-level state: lives until the process ends
  // The scale chosen in View > Scale, which Qt takes only as it starts.
  if (const QByteArray scale = ScaleFactorToStartWith(QSettings("Vellorin", "Vellorin"), qgetenv("QT_SCALE_FACTOR"));
      !scale.isEmpty())
    qputenv("QT_SCALE_FACTOR", scale);
  QApplication app(argc, argv);
  app.setStyle(new FocusRingStyle);  // the desktop's style, its focus mark made plain
  int status = 0;
  RunGuarded(nullptr, [&] {
    MainWindow window(unit);
    QSettings memory("Vellorin", "Vellorin");  // ~/.config/Vellorin/Vellorin.conf
    window.UseMemory(memory);
    if (options.settings) window.ApplySettings(*options.settings);
    window.UseRunOptions(options.fillSeed, options.runSeed, options.frames, options.changes);
    window.show();
    if (const std::string ignored = IgnoredOutputsText(options.runnerOutputs); !ignored.empty())
      window.ShowStatusText(window.StatusText() + "; " + QString::fromStdString(ignored));
    if (options.world)
      if (const std::string error = window.OpenWorldFrom(*options.world); !error.empty())
        ShowErrorBox(&window, QString::fromStdString(error));
    status = app.exec();
  });
  return status;
}
