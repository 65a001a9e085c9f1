#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/unit1.h"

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
  if (!HasDisplay()) {
    std::fprintf(stderr, "vellorin: no display to open the window on (set DISPLAY)\n");
    return 1;
  }
  static vellorin::ui::Unit1 unit;  // module-level state: lives until the process ends
  QApplication app(argc, argv);
  int status = 0;
  vellorin::ui::RunGuarded(nullptr, [&] {
    vellorin::ui::MainWindow window(unit);
    window.show();
    status = app.exec();
  });
  return status;
}
