// SPDX-License-Identifier: Apache-2.0
// The main window on a real X server with a window manager (tests/ui/on_x_server.sh starts
// both), as a person sees it: where it opens, what stays in sight as it is resized, and how
// large the world is drawn. Run at scale 1 and at QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>
#include <memory>

#include "tests/ui/window_harness.h"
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
  // The form's width with the world at one screen pixel a cell beside the column.
  int FormWanted() const {
    return TForm1::ClientWidth - WorldSize + int(std::ceil(WorldSize / window.devicePixelRatioF()));
  }
};

// Every control of the form's column in sight, and its text whole in it.
void ExpectTheColumnWhole(const ShownWindow& w) {
  int controls = 0;
  for (QWidget* control : w.window.Form()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control == w.window.Form()->SurfaceWidget()) continue;
    ++controls;
    const std::string name = control->objectName().toStdString();
    EXPECT_TRUE(w.InSight(control->objectName().toLatin1().constData())) << name;
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      // A button's own hint adds room around its text; what counts is that the text fits.
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect inside = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text().remove('&')), inside.width()) << name;
    } else if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)) {
      EXPECT_LE(control->sizeHint().width(), control->width()) << name;
    }
  }
  EXPECT_EQ(controls, 16);
}

// As it opens, at every scale: on the screen whole, the column whole beside the world, and
// the world at one screen pixel a cell or more (the panel has given way first).
TEST(WindowOnScreen, OpensWholeOnTheScreenTheColumnWholeAndTheWorldAtAWholeZoom) {
  ShownWindow w;
  const QRect frame = w.window.frameGeometry(), screen = w.Screen();
  EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << screen.width() << "x" << screen.height();
  ExpectTheColumnWhole(w);
  const QRect shown = w.window.Form()->SurfaceWidget()->ShownOnScreen();
  EXPECT_GE(shown.width(), WorldSize);
  EXPECT_EQ(shown.width() % WorldSize, 0);
  // The hint on the world shows its words whole.
  auto* hint = w.window.Form()->SurfaceWidget()->findChild<QLabel*>("FirstRunHint");
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
}

// At each size the controls' column stays in sight beside the world, which fills the room
// it is given: at a whole zoom of screen pixels when 500 of them fit, scaled down when not,
// centred; the panel gives way first.
TEST(WindowOnScreen, TheWorldTakesTheRoomAndRunAndStopStayInSight) {
  ShownWindow w;
  const qreal ratio = w.window.devicePixelRatioF();
  const QSize sizes[] = {{600, 400}, {800, 450}, {900, 600}, {1100, 700}, w.Screen().size() - QSize(20, 60)};
  const int panelLeast = w.window.findChild<QScrollArea*>("PanelScroll")->minimumWidth();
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
    // Where the window has room for the world at one screen pixel a cell, the column and the
    // panel at its least, the world has it (900 x 600 at scale 1 among them).
    if (size.width() >= w.FormWanted() + panelLeast + 24 && surface->height() * ratio >= WorldSize) {
      EXPECT_GE(zoom, 1);
    }
    if (size == QSize(900, 600)) {
      EXPECT_GE(zoom, 1);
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
  // At 800 x 450 the panel has given way, to its least width if need be, before the world
  // shrank below one screen pixel a cell.
  w.ResizeTo({800, 450});
  auto* panel = w.window.findChild<QScrollArea*>("PanelScroll");
  const int wanted = w.FormWanted();
  EXPECT_GE(w.window.Form()->width(), std::min(wanted, 800 - panel->minimumWidth() - 20));
  if (w.window.Form()->width() < wanted) {
    EXPECT_LE(panel->width(), panel->minimumWidth() + 10);
  }

  // Maximized, every control is in sight without scrolling, whole.
  w.window.showMaximized();
  ShownWindow::Settle();
  ExpectTheColumnWhole(w);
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
    const int form = w.window.Form()->width(), wanted = w.FormWanted();
    if (dock->width() < whole - 4) {
      EXPECT_LE(form, wanted + 4) << when;
    }
    if (form < wanted - 4) {
      EXPECT_LE(dock->width(), least->minimumWidth() + 24) << when;
    }
  };
  w.ResizeTo({1400, 1000});
  whole = std::max(dock->width(), 1);
  w.ResizeTo({600, 400});
  balanced("narrowed");
  w.ResizeTo(large);
  balanced("widened");
  if (large.width() >= w.FormWanted() + whole + 40) {
    EXPECT_NEAR(dock->width(), whole, 4);  // room for both: the panel whole again
  }
  w.window.Action("ActionMeasuresPanel")->trigger();
  ShownWindow::Settle();
  w.window.Action("ActionMeasuresPanel")->trigger();
  ShownWindow::Settle();
  balanced("hidden and shown");
  EXPECT_GE(w.window.Form()->width(), std::min(w.FormWanted(), large.width() - least->minimumWidth() - 60));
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

// What the screen shows of a world of `width` x `height` cells: the surface grabbed in screen
// pixels, each cell's block read whole. Empty when some block is not one colour or the
// blocks are not equal squares.
QImage WorldOnScreen(const ShownWindow& w, int width, int height) {
  DrawingSurface* surface = w.window.Form()->SurfaceWidget();
  // The surface alone: the first steps' hint, a child of it, would cover some cells.
  const qreal ratio = surface->devicePixelRatioF();
  QImage shot(QSize(int(std::lround(surface->width() * ratio)), int(std::lround(surface->height() * ratio))), QImage::Format_RGB32);
  shot.setDevicePixelRatio(ratio);
  surface->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const QRect shown = surface->ShownOnScreen();
  const int zoom = shown.width() / WorldSize;
  const ScaledView view = w.window.Form()->View();
  const int block = view.ShownWidth() / width;
  EXPECT_GE(zoom, 1);
  EXPECT_EQ(view.ShownWidth(), block * width);
  EXPECT_EQ(view.ShownHeight(), block * height);
  QImage cells(width, height, QImage::Format_RGB32);
  const int side = block * zoom;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QPoint corner = shown.topLeft() + QPoint(view.Left() + x * block, view.Top() + y * block) * zoom;
      const QRgb colour = shot.pixel(corner);
      for (int dy = 0; dy < side; ++dy)
        for (int dx = 0; dx < side; ++dx)
          if (shot.pixel(corner + QPoint(dx, dy)) != colour) return {};
      cells.setPixel(x, y, colour);
    }
  return cells;
}

// On the screen at each scale: a world of another size saved by the runner opens with its
// settings and shows cell for cell, each an equal block; a copied command reopened runs to
// the runner's world, on the screen too.
TEST(WindowOnScreen, AWorldOfAnotherSizeAndACopiedCommandShowAsTheRunnerMadeThem) {
  ShownWindow w;
  w.window.findChild<QSpinBox*>("PaceLimit")->setValue(0);
  w.window.AskBeforeDiscarding(false);
  QTemporaryDir dir;
  ASSERT_TRUE(RunnerSavesSixGroups(dir.filePath("six.png")));
  ASSERT_EQ(w.window.OpenWorldFrom(dir.filePath("six.png").toStdString()), "");
  ShownWindow::Settle();
  EXPECT_EQ(w.window.SettingsText(), "--width 120 --height 80 --groups 6 --threshold 40%");
  EXPECT_EQ(WorldOnScreen(w, 120, 80), PictureOf(dir.filePath("six.png")));

  const std::string command =
      "vellorin-batch --fill-seed 11 --run-seed 12 --frames 8 --threshold 2 --at 3:threshold=4 --at 5:move-rule=unhappy "
      "--image world.png --stats measures.csv";
  const WindowOptions options = OptionsOfCommand(command);
  ASSERT_TRUE(options.settings);
  w.window.ApplySettings(*options.settings);
  w.window.UseRunOptions(options.fillSeed, options.runSeed, options.frames, options.changes);
  w.window.findChild<QPushButton*>("ButtonRunRandomCell")->click();
  w.window.findChild<QPushButton*>("ButtonRenderWorld")->click();  // a run paints its moves; this, the whole
  ShownWindow::Settle();
  EXPECT_EQ(WorldOnScreen(w, WorldSize, WorldSize), WorldTheCommandMakes(command));
}

}  // namespace
}  // namespace vellorin::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
