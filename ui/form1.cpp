#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "bitmap/bitmap_operations.h"
#include "ui/app_icon.h"
#include "ui/drawing_surface.h"
#include "ui/error_box.h"
#include "bitmap/open_picture_dialog.h"

namespace vellorin::ui {

namespace {

// All 500 rows of the world show, and every control stays where it always was.
constexpr int ClientWidth = 702;
constexpr int ClientHeight = WorldSize;

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// The desktop's font may be wider than the one the layout was drawn for: a label or check
// box whose text would be cut grows, keeping the edge that faces its partner control.
enum class Keep { LeftEdge, RightEdge };
void GrowToFitText(QWidget* widget, Keep keep) {
  const QRect box = widget->geometry();
  const int needed = widget->sizeHint().width();
  if (needed <= box.width()) return;
  if (keep == Keep::LeftEdge)
    widget->setGeometry(box.left(), box.top(), needed, box.height());
  else
    widget->setGeometry(box.right() + 1 - needed, box.top(), needed, box.height());
}

// Counts the runs in progress (a run can start inside another's event pump).
class RunDepth {
 public:
  explicit RunDepth(int& depth) : depth_(depth) { ++depth_; }
  ~RunDepth() { --depth_; }

 private:
  int& depth_;
};

}  // namespace

TForm1::TForm1(Unit1& unit, QWidget* parent) : QWidget(parent), unit_(unit), sim_(unit.Sim) {
  setObjectName("Form1");
  setWindowTitle("     Vellorin");
  setWindowIcon(AppIcon());
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  setAutoFillBackground(true);
  move(235, 176);
  resize(ClientWidth, ClientHeight);
  CreateComponents();
}

void TForm1::CreateComponents() {
  drawingSurface_ = new DrawingSurface(this);
  auto button = [this](const char* name, const char* caption, int l, int t, int w, int h) {
    auto* b = Place(new QPushButton(caption, this), name, l, t, w, h);
    b->setAutoDefault(false);
    return b;
  };
  ButtonRenderWorld = button("ButtonRenderWorld", "Render World", 560, 240, 121, 24);
  ButtonFillWorld = button("ButtonFillWorld", "Fill World", 560, 216, 121, 24);
  ButtonRunRandomCell = button("ButtonRunRandomCell", "Run", 568, 24, 105, 32);
  ButtonEmptyWorld = button("ButtonEmptyWorld", "Empty World", 560, 312, 121, 24);
  TrackBarDestinationNeighbors =
      Place(new QSlider(Qt::Horizontal, this), "TrackBarDestinationNeighbors", 544, 168, 153, 25);
  TrackBarDestinationNeighbors->setRange(0, 7);
  TrackBarDestinationNeighbors->setValue(0);
  TrackBarDestinationNeighbors->setTickInterval(1);
  TrackBarDestinationNeighbors->setTickPosition(QSlider::TicksBelow);
  ButtonStop = button("ButtonStop", "Stop", 568, 56, 105, 32);
  EditFrame = Place(new QLineEdit(this), "EditFrame", 568, 104, 57, 21);
  EditDestinationNeighbors = Place(new QLineEdit(this), "EditDestinationNeighbors", 656, 144, 33, 21);
  CheckBoxRenderEachChange =
      Place(new QCheckBox("Render Each Change", this), "CheckBoxRenderEachChange", 560, 272, 121, 17);
  CheckBoxRenderEachChange->setChecked(true);
  ButtonOpenBMP = button("ButtonOpenBMP", "Open BMP", 584, 384, 75, 24);
  ButtonRenderBMP = button("ButtonRenderBMP", "Render BMP", 584, 408, 75, 24);
  ButtonBMPtoArray = button("ButtonBMPtoArray", "BMP to array", 584, 432, 75, 24);
  CheckBoxEnableBMP = Place(new QCheckBox("Enable BMP Rule", this), "CheckBoxEnableBMP", 568, 464, 113, 17);
  ButtonClear = button("ButtonClear", "Clear Screen", 560, 336, 121, 24);
  Label1 = Place(new QLabel("Frames", this), "Label1", 635, 108, 34, 13);
  Label2 = Place(new QLabel("Desired Neighbors", this), "Label2", 560, 147, 87, 13);

  GrowToFitText(Label1, Keep::LeftEdge);
  GrowToFitText(Label2, Keep::RightEdge);
  GrowToFitText(CheckBoxRenderEachChange, Keep::LeftEdge);
  GrowToFitText(CheckBoxEnableBMP, Keep::LeftEdge);

  const QList<QWidget*> tabOrder = {ButtonRenderWorld,     ButtonFillWorld,          ButtonRunRandomCell,
                                    ButtonEmptyWorld,      TrackBarDestinationNeighbors, ButtonStop,
                                    EditFrame,             EditDestinationNeighbors, CheckBoxRenderEachChange,
                                    ButtonOpenBMP,         ButtonRenderBMP,          ButtonBMPtoArray,
                                    CheckBoxEnableBMP,     ButtonClear};
  for (int i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  ButtonRenderWorld->setFocus();

  connect(ButtonRunRandomCell, &QPushButton::clicked, this, &TForm1::ButtonRunRandomCellClick);
  connect(ButtonStop, &QPushButton::clicked, this, &TForm1::ButtonStopClick);
  connect(TrackBarDestinationNeighbors, &QSlider::valueChanged, this,
          &TForm1::TrackBarDestinationNeighborsChange);
  connect(ButtonFillWorld, &QPushButton::clicked, this, &TForm1::ButtonFillWorldClick);
  connect(ButtonRenderWorld, &QPushButton::clicked, this, &TForm1::ButtonRenderWorldClick);
  connect(ButtonEmptyWorld, &QPushButton::clicked, this, &TForm1::ButtonEmptyWorldClick);
  connect(ButtonClear, &QPushButton::clicked, this, &TForm1::ButtonClearClick);
  connect(ButtonOpenBMP, &QPushButton::clicked, this, &TForm1::ButtonOpenBMPClick);
  connect(ButtonRenderBMP, &QPushButton::clicked, this, &TForm1::ButtonRenderBMPClick);
  connect(ButtonBMPtoArray, &QPushButton::clicked, this, &TForm1::ButtonBMPtoArrayClick);
}

template <typename Handler>
void TForm1::Guarded(Handler&& handler) {
  RunGuarded(this, std::forward<Handler>(handler));
}

// --- events

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {  // OnShow: once, before the first paint
    shown_ = true;
    FormShow();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run in progress ends after its current frame, as if Stop were pressed; the program
  // then ends when the run returns to the event loop.
  if (runDepth_ > 0) sim_.StopRequested = true;
  event->accept();
}

// --- handlers

void TForm1::FormShow() {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, FormShowColour());
  setPalette(colours);
  drawingSurface_->Fill(FormShowColour());  // nothing has been painted yet
}

void TForm1::ButtonRunRandomCellClick() {
  Guarded([this] {
    RunDepth depth(runDepth_);
    sim_.RunRandomCell(*this);
  });
}

void TForm1::ButtonStopClick() { sim_.StopRequested = true; }

void TForm1::TrackBarDestinationNeighborsChange() {
  EditDestinationNeighbors->setText(QString::number(TrackBarDestinationNeighbors->value()));
}

void TForm1::ButtonFillWorldClick() {
  Guarded([this] { sim_.FillWorld(); });
}

void TForm1::ButtonRenderWorldClick() {
  Guarded([this] {
    RenderWorld(sim_.World, drawingSurface_->Pixels());
    drawingSurface_->update();
  });
}

void TForm1::ButtonEmptyWorldClick() {
  Guarded([this] { sim_.EmptyWorld(); });
}

void TForm1::ButtonClearClick() {
  drawingSurface_->Fill(palette().color(QPalette::Window));
  update();
}

void TForm1::ButtonOpenBMPClick() {
  Guarded([this] { OpenBMP(this, unit_.LoadedBitmap); });
}

void TForm1::ButtonRenderBMPClick() {
  Guarded([this] { RenderBMP(unit_.LoadedBitmap, drawingSurface_->Pixels()); });
  drawingSurface_->update();  // rows painted before a failure stay painted
}

void TForm1::ButtonBMPtoArrayClick() {
  Guarded([this] { BMPtoArray(unit_.LoadedBitmap, sim_.ThresholdMap); });
}

// --- the window port

int TForm1::TrackBarPosition() { return TrackBarDestinationNeighbors->value(); }

TrialSwitches TForm1::Switches() {
  const TrialSwitches switches{CheckBoxEnableBMP->isChecked(), CheckBoxRenderEachChange->isChecked()};
  paintingThisFrame_ = switches.renderEachChange;
  return switches;
}

void TForm1::ShowFrameNumber(int frame) { EditFrame->setText(QString::number(frame)); }

void TForm1::ShowDesiredNeighbors(int desired) {
  EditDestinationNeighbors->setText(QString::number(desired));
}

PixelBuffer TForm1::Surface() { return drawingSurface_->Pixels(); }

void TForm1::PumpEvents() {
  if (paintingThisFrame_) drawingSurface_->update();  // show the frame's moves
  QCoreApplication::processEvents();
}

}  // namespace vellorin::ui
