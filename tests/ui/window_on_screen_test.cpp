// SPDX-License-Identifier: Apache-2.0
// The main window on a real X server with a window manager (tests/ui/on_x_server.sh starts
// both), as a person sees it: where it opens, what stays in sight as it is resized, and how
// large the world is drawn. Run at scale 1 and at QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <cmath>
#include <memory>

#include "ui/drawing_surface.h"
#include "ui/form1.h"
#include "ui/main_window.h"

namespace vellorin::ui {
namespace {

struct ShownWindow {
  std::unique_ptr<Unit1> unit = std::make_unique<Unit1>();
  MainWindow window{*unit};

  ShownWindow() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();
  }
  // Lets the window manager and the layouts have their say.
  static void Settle() {
    for (int i = 0; i < 10; ++i) {
      QApplication::processEvents();
      QTest::qWait(30);
    }
  }
  void ResizeTo(QSize size) {
    window.showNormal();
    window.resize(size);
    Settle();
  }
  QRect Screen() const { return window.screen()->availableGeometry(); }
  // Whether the whole of a control shows inside the form's scroll area as it stands.
  bool InSight(const char* name) const {
    auto* scroll = window.findChild<QScrollArea*>("FormScroll");
    auto* control = window.findChild<QWidget*>(name);
    const QRect place(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    return scroll->viewport()->rect().contains(place) && window.rect().contains(control->mapTo(&window, QPoint(0, 0)));
  }
  QRectF WorldShown() const { return window.Form()->SurfaceWidget()->Shown(); }
};

TEST(WindowOnScreen, OpensWholeOnTheScreenWithRunAndStopInSight) {
  ShownWindow w;
  const QRect frame = w.window.frameGeometry(), screen = w.Screen();
  EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << screen.width() << "x" << screen.height();
  EXPECT_TRUE(w.InSight("ButtonRunRandomCell"));
  EXPECT_TRUE(w.InSight("ButtonStop"));
}

// At each size the controls' column stays in sight beside the world, which fills the room
// it is given: at a whole zoom of screen pixels when 500 of them fit, scaled down when not,
// centred; the panel gives way first.
TEST(WindowOnScreen, TheWorldTakesTheRoomAndRunAndStopStayInSight) {
  ShownWindow w;
  const qreal ratio = w.window.devicePixelRatioF();
  const QSize sizes[] = {{600, 400}, {800, 450}, {1100, 700}, w.Screen().size() - QSize(20, 60)};
  for (const QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    w.ResizeTo(size);
    EXPECT_TRUE(w.InSight("ButtonRunRandomCell"));
    EXPECT_TRUE(w.InSight("ButtonStop"));
    DrawingSurface* surface = w.window.Form()->SurfaceWidget();
    const QRectF shown = w.WorldShown();
    const qreal zoom = shown.width() * ratio / WorldSize;
    if (zoom >= 1) {
      EXPECT_NEAR(zoom, std::round(zoom), 1e-9);
    }
    // As large as the room allows: the next whole zoom would not fit.
    const qreal roomWidth = surface->width() * ratio, roomHeight = surface->height() * ratio;
    if (zoom >= 1) {
      EXPECT_GT(WorldSize * (zoom + 1), std::min(roomWidth, roomHeight));
    } else {
      EXPECT_NEAR(shown.width() * ratio, std::min(roomWidth, roomHeight), 1.0);
    }
    EXPECT_NEAR(shown.left() * 2 + shown.width(), surface->width(), 2.0);  // centred
    EXPECT_NEAR(shown.top() * 2 + shown.height(), surface->height(), 2.0);
  }
  // At 800 x 450 the panel has given way to its least width before the world shrank.
  w.ResizeTo({800, 450});
  auto* panel = w.window.findChild<QScrollArea*>("PanelScroll");
  EXPECT_LE(panel->width(), panel->minimumWidth() + 10);
  EXPECT_GE(w.window.Form()->width(), 800 - panel->minimumWidth() - 20);

  // Maximized, Run and Stop are in sight without scrolling, and at scale 1 everything the
  // form holds.
  w.window.showMaximized();
  ShownWindow::Settle();
  EXPECT_TRUE(w.InSight("ButtonRunRandomCell"));
  EXPECT_TRUE(w.InSight("ButtonStop"));
  if (ratio == 1) {
    EXPECT_TRUE(w.InSight("CheckBoxEnableBMP"));
  }
  EXPECT_GE(w.WorldShown().width() * ratio, WorldSize);
}

// Narrowed, the panel gives way first; widened again, it gets its width back as far as the
// form keeps its own; hidden and shown, the window grows by it where the screen has room.
TEST(WindowOnScreen, ThePanelGetsItsWidthBackAsRoomReturns) {
  ShownWindow w;
  auto* dock = w.window.findChild<QDockWidget*>("MeasuresDock");
  auto* least = w.window.findChild<QScrollArea*>("PanelScroll");
  const QSize large = QSize(1400, 800).boundedTo(w.Screen().size() - QSize(40, 80));
  int whole = 0;
  // The panel is narrower than its own only while the form is short of its width, and the
  // form short only while the panel is at its least.
  const auto balanced = [&](const char* when) {
    const int form = w.window.Form()->width();
    if (dock->width() < whole - 4) {
      EXPECT_LE(form, TForm1::ClientWidth + 4) << when;
    }
    if (form < TForm1::ClientWidth - 4) {
      EXPECT_LE(dock->width(), least->minimumWidth() + 24) << when;
    }
  };
  w.ResizeTo({1400, 1000});
  whole = std::max(dock->width(), 1);
  w.ResizeTo({600, 400});
  balanced("narrowed");
  w.ResizeTo(large);
  balanced("widened");
  if (large.width() >= TForm1::ClientWidth + whole + 40) {
    EXPECT_NEAR(dock->width(), whole, 4);  // room for both: the panel whole again
  }
  w.window.Action("ActionMeasuresPanel")->trigger();
  ShownWindow::Settle();
  w.window.Action("ActionMeasuresPanel")->trigger();
  ShownWindow::Settle();
  balanced("hidden and shown");
  EXPECT_GE(w.window.Form()->width(), std::min(TForm1::ClientWidth, large.width() - least->minimumWidth() - 60));
}

TEST(WindowOnScreen, DraggingTheDividerGivesTheWorldTheRoom) {
  ShownWindow w;
  w.ResizeTo({1200, 700});
  const int before = w.window.Form()->width();
  auto* dock = w.window.findChild<QDockWidget*>("MeasuresDock");
  w.window.resizeDocks({dock}, {dock->width() - 150}, Qt::Horizontal);
  ShownWindow::Settle();
  EXPECT_GE(w.window.Form()->width(), before + 100);
}

}  // namespace
}  // namespace vellorin::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
