// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>


#include "ui/app_icon.h"
#include "ui/drawing_surface.h"
#include "ui/focus_ring_style.h"

#include <QLabel>

#include "tests/ui/form_harness.h"
#include "ui/error_box.h"

namespace vellorin::ui {
namespace {

// Works the main window by its controls' names and compares what its boxes say, what Sim holds and
// which pixels show. A click on Run returns only when the run is over, so whatever has to happen
// during a run is queued on a zero timer or tied to a signal before that click. An error box
// blocks its click in the same way and is answered the same way. Further tests check the error
// box's wording, the drawing surface at several sizes and the focus ring. Yellow is the form's
// background, expected wherever nothing has been painted.
const QRgb Yellow = qRgb(248, 217, 92);

// What one control has to look like. The geometry is exact for buttons, edit boxes and the track
// bar, and a least size for labels and check boxes, whose text may need more room.
struct ComponentSpec {
  const char* name;
  const char* className;
  QRect geometry;
  const char* text;
};

TEST(Form, HasEveryComponentWithItsNameTextAndPlace) {
  FormHarness h;
  const ComponentSpec components[] = {
      {"ButtonRenderWorld", "QPushButton", {560, 240, 121, 24}, "Render World"},
      {"ButtonFillWorld", "QPushButton", {560, 216, 121, 24}, "Fill World"},
      {"ButtonRunRandomCell", "QPushButton", {568, 24, 105, 32}, "Run"},
      {"ButtonEmptyWorld", "QPushButton", {560, 312, 121, 24}, "Empty World"},
      {"TrackBarDestinationNeighbors", "QSlider", {544, 168, 153, 25}, ""},
      {"ButtonStop", "QPushButton", {568, 56, 105, 32}, "Stop"},
      {"EditFrame", "QLineEdit", {568, 104, 57, 21}, ""},
      {"EditDestinationNeighbors", "QLineEdit", {656, 144, 33, 21}, "0"},
      {"CheckBoxRenderEachChange", "QCheckBox", {560, 272, 121, 17}, "Render Each Change"},
      {"ButtonOpenBMP", "QPushButton", {584, 384, 75, 24}, "Open BMP"},
      {"ButtonRenderBMP", "QPushButton", {584, 408, 75, 24}, "Render BMP"},
      {"ButtonBMPtoArray", "QPushButton", {584, 432, 75, 24}, "BMP to array"},
      {"CheckBoxEnableBMP", "QCheckBox", {568, 464, 113, 17}, "Enable BMP Rule"},
      {"ButtonClear", "QPushButton", {560, 336, 121, 24}, "Clear Screen"},
      {"Label1", "QLabel", {635, 108, 34, 13}, "Frames"},
      {"Label2", "QLabel", {560, 147, 87, 13}, "Desired Neighbors"},
  };
  for (const ComponentSpec& c : components) {
    SCOPED_TRACE(c.name);
    QWidget* widget = h.Find(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), c.className);
    const QRect box = widget->geometry();
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget)) {
      // May grow to fit its text, never moving the edge next to its partner control.
      EXPECT_EQ(box.top(), c.geometry.top());
      EXPECT_EQ(box.height(), c.geometry.height());
      EXPECT_GE(box.width(), c.geometry.width());
      // One side edge has to stay. Label2 spans columns 560 to 646, just before its edit box at
      // 656, so it can keep its right edge and grow leftwards; Label1 starts at 635, after the
      // frame box that ends at 624, so it can keep its left.
      EXPECT_TRUE(box.left() == c.geometry.left() || box.right() == c.geometry.right());
      EXPECT_GE(box.width(), widget->sizeHint().width());
    } else {
      EXPECT_EQ(box, c.geometry);
    }
    // 544 is the left edge of the track bar, the leftmost control listed; a label that grows
    // leftwards may not pass it towards the world's 500 columns.
    EXPECT_GE(box.left(), 544);
    // The caption as drawn: a mnemonic's & marks a letter, it is not shown.
    const QVariant text = widget->property("text");
    // A slider has no text property, so its empty text in the table is not compared.
    if (text.isValid()) {
      EXPECT_EQ(text.toString().remove('&'), c.text);
    }
  }
  EXPECT_EQ(h.form.windowTitle(), "     Vellorin");
  EXPECT_GE(h.form.height(), 500);  // all 500 rows of the world show
  EXPECT_FALSE(h.form.windowIcon().isNull());
  // Sizes for dense screens and task switchers, each the picture's pixels in whole blocks.
  const QList<QSize> sizes = h.form.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(256, 256)) && sizes.contains(QSize(32, 32))) << sizes.size();
  const QImage large = h.form.windowIcon().pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_RGB32);
  // At 256 pixels a picture pixel is a block of 8 by 8, so the point (43, 62) lies inside the
  // block of pixel (5, 7).
  EXPECT_EQ(large.pixel(8 * 5 + 3, 8 * 7 + 6), AppIconImage().convertToFormat(QImage::Format_RGB32).pixel(5, 7));
  auto* bar = h.Find<QSlider>("TrackBarDestinationNeighbors");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 7);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->tickInterval(), 1);
  EXPECT_EQ(bar->tickPosition(), QSlider::TicksBelow);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  EXPECT_TRUE(h.Find<QCheckBox>("CheckBoxRenderEachChange")->isChecked());
  EXPECT_FALSE(h.Find<QCheckBox>("CheckBoxEnableBMP")->isChecked());
  EXPECT_EQ(h.Text("EditFrame"), "");
  EXPECT_EQ(h.Text("EditDestinationNeighbors"), "0");  // the track bar's value from the start
  for (const char* box : {"EditFrame", "EditDestinationNeighbors"})
    EXPECT_EQ(h.Find(box)->focusPolicy(), Qt::NoFocus) << box;  // read-only: no tab stop
  EXPECT_EQ(h.form.palette().color(QPalette::Window).rgb(), Yellow);
}

TEST(Form, TabOrderGoesDownTheColumnAndFocusStartsOnRenderWorld) {
  FormHarness h;
  EXPECT_EQ(h.form.focusWidget(), h.Find("ButtonRenderWorld"));
  // From Render World on, top to bottom, then round to Run at the top.
  const QStringList expected = {"ButtonRenderWorld", "CheckBoxRenderEachChange", "ButtonEmptyWorld",
                                "ButtonClear",       "ButtonOpenBMP",            "ButtonRenderBMP",
                                "ButtonBMPtoArray",  "CheckBoxEnableBMP",        "ButtonRunRandomCell",
                                "ButtonStop",        "TrackBarDestinationNeighbors", "ButtonFillWorld"};
  QStringList order;
  QWidget* widget = h.Find("ButtonRenderWorld");
  // The focus chain is a ring that also holds widgets Tab does not stop at, which are passed over.
  // The limit of 30 stops ends the walk if the chain goes round without meeting Render World
  // again.
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget != h.Find("ButtonRenderWorld") && order.size() < 30);
  EXPECT_EQ(order, expected);
}

TEST(Form, RenderWorldAtStartPaintsAWhiteSquareOnYellow) {
  FormHarness h;
  EXPECT_EQ(h.Screen().pixel(250, 250), Yellow);
  h.Click("ButtonRenderWorld");
  const QImage screen = h.Screen();
  for (QPoint p : {QPoint(0, 0), QPoint(499, 0), QPoint(0, 499), QPoint(499, 499), QPoint(250, 250)})
    EXPECT_EQ(screen.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
  // The world ends at column 499, so columns 510 and 520 are bare form.
  EXPECT_EQ(screen.pixel(520, 10), Yellow);
  EXPECT_EQ(screen.pixel(510, 499), Yellow);
}

TEST(Form, FillShowsNothingUntilRenderWorldAndClearThenRenderBringsItBack) {
  FormHarness h;
  const QImage before = h.SurfaceImage();
  h.Click("ButtonFillWorld");
  EXPECT_EQ(h.SurfaceImage(), before);

  h.Click("ButtonRenderWorld");
  // The expected picture comes from RenderWorld itself, so this checks what the window does with
  // the world, not the choice of colours. The row stride is given in pixels, hence bytesPerLine()
  // / 4 for 32-bit pixels.
  QImage expected(WorldSize, WorldSize, QImage::Format_RGB32);
  RenderWorld(h.unit->Sim.World, {reinterpret_cast<Pixel*>(expected.bits()), expected.bytesPerLine() / 4,
                                  WorldSize, WorldSize});
  EXPECT_EQ(h.SurfaceImage(), expected);
  EXPECT_EQ(h.Screen().copy(0, 0, WorldSize, WorldSize), expected);  // and it survives a repaint

  h.Click("ButtonClear");
  EXPECT_EQ(h.Screen().pixel(100, 100), Yellow);
  // Clear wipes the picture and leaves the world as it was, so rendering again gives the same
  // image.
  h.Click("ButtonRenderWorld");
  EXPECT_EQ(h.SurfaceImage(), expected);

  h.Click("ButtonEmptyWorld");
  EXPECT_EQ(h.SurfaceImage(), expected);  // emptying paints nothing either
  EXPECT_EQ(h.unit->Sim.World, Simulation().World);
}

TEST(Form, TrackBarWhileIdleChangesOnlyItsEditBox) {
  FormHarness h;
  const QImage before = h.SurfaceImage();
  h.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(4);
  EXPECT_EQ(h.Text("EditDestinationNeighbors"), "4");
  EXPECT_EQ(h.Text("EditFrame"), "");
  // With no run going on, the slider's value does not reach the simulation.
  EXPECT_EQ(h.unit->Sim.DesiredNeighbors, 0);
  EXPECT_EQ(h.SurfaceImage(), before);
}

TEST(Form, RunOnAnEmptyWorldEndsWithTheFrameBoxAt999) {
  FormHarness h;
  h.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(2);
  h.Click("ButtonRunRandomCell");
  EXPECT_EQ(h.Text("EditFrame"), "999");
  EXPECT_EQ(h.Text("EditDestinationNeighbors"), "2");
  // The counter ends one past the last number the box showed.
  EXPECT_EQ(h.unit->Sim.FrameNumber, 1000);
}

TEST(Form, StopDuringTheFirstFrameEndsWithTheFrameBoxAt2) {
  FormHarness h;
  h.Click("ButtonFillWorld");
  QTimer::singleShot(0, [&] { h.Click("ButtonStop"); });  // handled by the first frame's pump
  h.Click("ButtonRunRandomCell");
  // Stop does not cut a frame short: the first one is finished and the box moves on to 2 before
  // the run ends.
  EXPECT_EQ(h.Text("EditFrame"), "2");
}

TEST(Form, StopBeforeRunHasNoEffect) {
  FormHarness h;
  // Were this early press remembered, the run would end before the box reached 4.
  h.Click("ButtonStop");
  // Runs inside the change of the box's text, so Stop is pressed at the moment 4 appears and the
  // box may not move on from there.
  QObject::connect(h.Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [&](const QString& text) {
    if (text == "4") h.Click("ButtonStop");
  });
  h.Click("ButtonRunRandomCell");
  EXPECT_EQ(h.Text("EditFrame"), "4");
}

TEST(Form, MovesArePaintedOnlyWithRenderEachChange) {
  for (bool render : {true, false}) {
    SCOPED_TRACE(render);
    FormHarness h;
    h.Click("ButtonFillWorld");
    h.Click("ButtonRenderWorld");
    h.Find<QCheckBox>("CheckBoxRenderEachChange")->setChecked(render);
    // A copy, to show that the one frame did move something; otherwise an unchanged surface would
    // prove nothing.
    const WorldGrid worldBefore = h.unit->Sim.World;
    const QImage surfaceBefore = h.SurfaceImage();
    QTimer::singleShot(0, [&] { h.Click("ButtonStop"); });
    h.Click("ButtonRunRandomCell");
    EXPECT_NE(h.unit->Sim.World, worldBefore);
    // The surface has to differ with the box checked and be identical with it unchecked.
    EXPECT_EQ(h.SurfaceImage() == surfaceBefore, !render);
    if (render) {
      // The changes painted one by one have to add up to the same picture as rendering the final
      // world afresh.
      QImage expected(WorldSize, WorldSize, QImage::Format_RGB32);
      RenderWorld(h.unit->Sim.World, {reinterpret_cast<Pixel*>(expected.bits()), expected.bytesPerLine() / 4,
                                      WorldSize, WorldSize});
      EXPECT_EQ(h.Screen().copy(0, 0, WorldSize, WorldSize), expected);
    }
  }
}

TEST(Form, ClosingDuringARunEndsTheRunAfterTheCurrentFrame) {
  FormHarness h;
  h.Click("ButtonFillWorld");
  QTimer::singleShot(0, [&] { h.form.close(); });
  h.Click("ButtonRunRandomCell");
  // The form is a member of the harness and closing only hides it, so its boxes can still be read.
  EXPECT_EQ(h.Text("EditFrame"), "2");
  EXPECT_FALSE(h.form.isVisible());
}

TEST(Form, AFailingHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
  FormHarness h;
  // Queued before the click, because the box opens inside the button's handler and holds it until
  // dismissed.
  auto seen = AnswerNextErrorBox();
  h.Click("ButtonRenderBMP");  // no picture loaded yet
  EXPECT_TRUE(seen->seen);
  EXPECT_EQ(seen->text, "Scan line index out of range.");
  EXPECT_EQ(seen->title, ErrorBoxCaption(QCoreApplication::applicationFilePath()));
  h.Click("ButtonRenderWorld");
  EXPECT_EQ(h.SurfaceImage().pixel(10, 10), qRgb(255, 255, 255));
}

// By character code '!' (33) and ')' (41) come before '.' (46), so they get no full stop, while
// '?' (63), digits and letters come after it and do: "Why?" becomes "Why?.". An empty message
// stays empty, and a first character that is no letter, such as '/', is kept.
TEST(ErrorBox, StartsWithACapitalAndAddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  const std::pair<QString, QString> cases[] = {
      {"Stream read error", "Stream read error."}, {"Done.", "Done."},     {"Stop!", "Stop!"},
      {"(see above)", "(see above)"},              {"code 42", "Code 42."}, {"Why?", "Why?."},
      {"", ""}, {"cannot write /proc/world.png: denied", "Cannot write /proc/world.png: denied."},
      {"/tmp/x.png: not a picture", "/tmp/x.png: not a picture."},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message.toStdString();
}

// The folder goes first, then everything from the first dot on, so "my.prog.v2" gives "my". The
// first letter keeps its case and the rest become small: "VELLORIN" gives "Vellorin", but
// "vellorin" stays as it is.
TEST(ErrorBox, CaptionIsTheExecutableNameUpToItsFirstDot) {
  const std::pair<QString, QString> cases[] = {
      {"/usr/bin/vellorin", "vellorin"},
      {"/opt/VELLORIN.EXE", "Vellorin"},
      {"/tmp/my.prog.v2", "my"},
      {"relative/Ab-CD", "Ab-cd"},
  };
  for (const auto& [path, caption] : cases) EXPECT_EQ(ErrorBoxCaption(path), caption) << path.toStdString();
}

}  // namespace
}  // namespace vellorin::ui

namespace vellorin::ui {
namespace {

// The picture on the screen, in screen pixels (run at scale 1 and 2): given room for a whole
// zoom, each of its pixels a block of screen pixels, exactly, centred; given less room than
// the picture, each screen pixel the mean of what it covers: every one-pixel line of the
// picture still shows, and the whole is as bright as the picture.
TEST(DrawingSurface, ShowsThePictureInWholeBlocksOrShrunkByMeans) {
  QWidget parent;
  QPalette yellow = parent.palette();
  yellow.setColor(QPalette::Window, TForm1::FormShowColour());
  parent.setPalette(yellow);
  auto* surface = new DrawingSurface(&parent);
  const qreal ratio = surface->devicePixelRatioF();
  // Taken once and written through again for each room, so the surface's buffer has to stay in
  // place when the widget is resized.
  const PixelBuffer pixels = surface->Pixels();
  // The colours repeat only after 256 pixels across or down, so a picture shifted by a pixel or
  // zoomed unevenly does not match.
  const auto pattern = [](int x, int y) { return Pixel(0xFF000000u | (x % 256) << 16 | (y % 256) << 8 | ((x * 7 + y * 13) % 256)); };
  // One white row in four, at 1, 5, 9 and so on, which makes the mean grey 255 / 4 = 63.75.
  const auto lines = [](int, int y) { return y % 4 == 1 ? Pixel(0xFFFFFFFFu) : Pixel(0xFF000000u); };
  // In screen pixels: 1000 x 1000 is zoom 2 with no margin, 500 x 500 zoom 1, and 1100 x 1040 zoom
  // 2 with margins of 50 and 20. The last two are smaller than the world on at least one side and
  // shrink it.
  for (const QSize room : {QSize(1000, 1000), QSize(500, 500), QSize(1100, 1040), QSize(480, 480), QSize(700, 330)}) {
    SCOPED_TRACE(std::to_string(room.width()) + "x" + std::to_string(room.height()));
    const bool shrunk = room.width() < WorldSize || room.height() < WorldSize;
    for (int y = 0; y < WorldSize; ++y)
      for (int x = 0; x < WorldSize; ++x) pixels.At(x, y) = shrunk ? lines(x, y) : pattern(x, y);
    // Widget sizes are in logical pixels, so the room is divided by the screen's ratio; the
    // grabbed image then has the room's own size.
    surface->resize(room / ratio);
    const QImage shot = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), room);
    const QRect shown = surface->ShownOnScreen();
    // Twice the left margin plus the width equals the room when centred; a difference of 1 allows
    // for an odd pixel left over.
    EXPECT_LE(std::abs(shown.left() * 2 + shown.width() - room.width()), 1);  // centred
    EXPECT_LE(std::abs(shown.top() * 2 + shown.height() - room.height()), 1);
    int wrong = 0, outsideWrong = 0;
    // This is 0 when the picture is shrunk, so it may be a divisor only where the picture is shown
    // whole.
    const int zoom = shown.width() / WorldSize;
    // The brightest grey met in each screen row, used below to look for the white lines.
    std::vector<int> rowGrey(std::size_t(shot.height()), 0);
    double grey = 0;
    for (int y = 0; y < room.height(); ++y)
      for (int x = 0; x < room.width(); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        if (!shown.contains(x, y)) {
          outsideWrong += QColor(pixel) != TForm1::FormShowColour();
        } else if (!shrunk) {
          // Takes the screen pixel back to the picture pixel whose block it lies in: with a left
          // edge of 50 and zoom 2, columns 50 and 51 both give 0. The mask leaves out the alpha
          // byte.
          wrong += (pixel & 0xFFFFFFu) != (pattern((x - shown.left()) / zoom, (y - shown.top()) / zoom) & 0xFFFFFFu);
        } else {
          rowGrey[std::size_t(y)] = std::max(rowGrey[std::size_t(y)], qGray(pixel));
          grey += qGray(pixel);
        }
      }
    EXPECT_EQ(outsideWrong, 0);
    if (!shrunk) {
      EXPECT_EQ(shown.width() % WorldSize, 0);
      EXPECT_EQ(shown.width(), shown.height());
      EXPECT_EQ(wrong, 0);
      continue;
    }
    // The shrunk picture fills the shorter side of the room: 700 x 330 shows it 330 pixels wide
    // and high.
    EXPECT_EQ(std::max(shown.width(), shown.height()), std::min(room.width(), room.height()));
    EXPECT_NEAR(grey / (shown.width() * shown.height()), 255.0 / 4, 3.0);
    const double factor = double(shown.height()) / WorldSize;
    int unseen = 0;
    for (int line = 1; line < WorldSize; line += 4) {
      const int first = shown.top() + int(line * factor), last = shown.top() + int((line + 1) * factor - 1e-9);
      int brightest = 0;
      for (int y = first; y <= last; ++y) brightest = std::max(brightest, rowGrey[std::size_t(y)]);
      // At 330 rows a line is 0.66 of a screen row high. Even split evenly over two rows it gives
      // each 0.33 of white, a grey of about 84, still above the limit of 63.
      unseen += brightest < 255 / 4;
    }
    EXPECT_EQ(unseen, 0);
  }
}

// The focus ring: a focused button, and a focused check box, outlined in the ring's colour,
// which nothing unfocused shows.
TEST(Form, AFocusedControlShowsAPlainRing) {
  FormHarness h;
  FocusRingStyle style;
  // Counts pixels of exactly the ring's colour, so blended edge pixels do not count.
  const auto ringPixels = [](QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ring = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ring += QColor(image.pixel(x, y)) == FocusRingStyle::RingColour();
    return ring;
  };
  for (const char* name : {"ButtonFillWorld", "CheckBoxEnableBMP"}) {
    SCOPED_TRACE(name);
    QWidget* control = h.Find(name);
    control->setStyle(&style);
    // Focus is moved elsewhere first, so the count of 0 shows that the ring's colour comes from
    // focus and not from the control's own drawing.
    h.Find("ButtonStop")->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(ringPixels(control), 0);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Asks for about half the control's outline, width plus height: for the button of 121 x 24, at
    // least 145 pixels. That leaves room for rounded corners or an inset ring.
    EXPECT_GE(ringPixels(control), 2 * (control->width() + control->height()) / 2) << ringPixels(control);
    // setStyle does not take ownership, and style is destroyed before the form in h, so the
    // control has to let go of it here.
    control->setStyle(nullptr);
  }
}

}  // namespace
}  // namespace vellorin::ui
