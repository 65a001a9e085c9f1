// SPDX-License-Identifier: Apache-2.0
#include "ui/form1.h"

#include <stdexcept>
#include <utility>

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>

#include "analysis/model_measures.h"
#include "bitmap/bitmap_operations.h"
#include "core/window_run.h"
#include "core/settings_table.h"
#include "bitmap/open_picture_dialog.h"
#include "output/file_digest.h"
#include "ui/app_icon.h"
#include "ui/drawing_surface.h"
#include "ui/error_box.h"

namespace vellorin::ui {

namespace {

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// The desktop's font may be wider than the one the layout was drawn for: a label or check
// box whose text would be cut grows, keeping the edge that faces its partner control.
void GrowRightToFitText(QWidget* widget) {
  const QRect box = widget->geometry();
  const int needed = widget->sizeHint().width();
  if (needed > box.width()) widget->setGeometry(box.left(), box.top(), needed, box.height());
}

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
  unit_.SeedsChanged = [this] { emit seedsChanged(); };
  unit_.Settings.DemandForAll(Demand::Count(TrackBarDestinationNeighbors->value()));
  unit_.ModelInForce.ChangeSettings(unit_.Settings);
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
  // A click on the groove moves one step, as does one notch of the wheel (filtered below).
  TrackBarDestinationNeighbors->setPageStep(1);
  TrackBarDestinationNeighbors->installEventFilter(this);
  ButtonStop = button("ButtonStop", "Stop", 568, 56, 105, 32);
  EditFrame = Place(new QLineEdit(this), "EditFrame", 568, 104, 57, 21);
  EditDestinationNeighbors = Place(new QLineEdit(this), "EditDestinationNeighbors", 656, 144, 33, 21);
  // Nothing reads the boxes back: typing into them would only mislead. They take no focus
  // and look like what they are.
  for (QLineEdit* box : {EditFrame, EditDestinationNeighbors}) {
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    QPalette shaded = box->palette();
    shaded.setColor(QPalette::Base, shaded.color(QPalette::Button));
    box->setPalette(shaded);
  }
  EditDestinationNeighbors->setText(QString::number(TrackBarDestinationNeighbors->value()));
  CheckBoxRenderEachChange =
      Place(new QCheckBox("Render Each Change", this), "CheckBoxRenderEachChange", 560, 272, 121, 17);
  CheckBoxRenderEachChange->setChecked(true);
  ButtonOpenBMP = button("ButtonOpenBMP", "Open BMP", 584, 384, 75, 24);
  ButtonRenderBMP = button("ButtonRenderBMP", "Render BMP", 584, 408, 75, 24);
  ButtonBMPtoArray = button("ButtonBMPtoArray", "BMP to array", 584, 432, 75, 24);
  CheckBoxEnableBMP = Place(new QCheckBox("Enable BMP Rule", this), "CheckBoxEnableBMP", 568, 464, 113, 17);
  ButtonClear = button("ButtonClear", "Clear Screen", 560, 336, 121, 24);
  Label1 = Place(new QLabel("Frames", this), "Label1", 635, 108, 34, 13);
  Label2 = Place(new QLabel("&Desired Neighbors", this), "Label2", 560, 147, 87, 13);
  Label2->setBuddy(TrackBarDestinationNeighbors);
  FitLabelsToTheirBoxes();

  // Alt and a letter presses each (the menus keep F, M, R, V and H); each says what it does.
  const std::pair<QAbstractButton*, const char*> mnemonics[] = {
      {ButtonRunRandomCell, "R&un"},          {ButtonStop, "&Stop"},
      {ButtonFillWorld, "Fill &World"},       {ButtonRenderWorld, "Re&nder World"},
      {ButtonEmptyWorld, "&Empty World"},     {ButtonClear, "&Clear Screen"},
      {ButtonOpenBMP, "&Open BMP"},           {ButtonRenderBMP, "Render &BMP"},
      {ButtonBMPtoArray, "BMP &to array"},    {CheckBoxEnableBMP, "Enable BMP Ru&le"},
      {CheckBoxRenderEachChange, "Render Each Chan&ge"}};
  for (const auto& [control, text] : mnemonics) control->setText(text);
  ButtonRunRandomCell->setToolTip("Run frames of random relocation trials on the world, until Stop or the frames are done");
  ButtonStop->setToolTip("End the run after the frame in progress");
  ButtonFillWorld->setToolTip("Fill the world at random: each cell empty or an agent of a group");
  ButtonRenderWorld->setToolTip("Paint the whole world onto the picture");
  ButtonEmptyWorld->setToolTip("Empty every cell of the world");
  ButtonClear->setToolTip("Clear the picture; the world is kept (Render World shows it again)");
  ButtonOpenBMP->setToolTip("Load a bitmap whose red channel can become a threshold for each cell");
  ButtonRenderBMP->setToolTip("Paint the loaded bitmap onto the picture");
  ButtonBMPtoArray->setToolTip("Make the loaded bitmap's red channel the threshold map");
  CheckBoxEnableBMP->setToolTip("Judge each cell by the threshold map instead of the track bar");
  CheckBoxRenderEachChange->setToolTip("Paint each move as it happens; off, a run paints nothing until Render World");

  // The first steps, on the world itself.
  hint_ = new QLabel(drawingSurface_);
  hint_->setObjectName("FirstRunHint");
  hint_->setWordWrap(true);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_->setStyleSheet("QLabel { background: rgba(255, 255, 255, 220); color: #222; border: 1px solid #888;"
                       " border-radius: 6px; padding: 10px; font-size: 11pt; }");
  SetNextStep(FirstStep::FillWorld);

  // Top to bottom, as the controls stand.
  const QList<QWidget*> tabOrder = {ButtonRunRandomCell, ButtonStop,       TrackBarDestinationNeighbors,
                                    ButtonFillWorld,     ButtonRenderWorld, CheckBoxRenderEachChange,
                                    ButtonEmptyWorld,    ButtonClear,       ButtonOpenBMP,
                                    ButtonRenderBMP,     ButtonBMPtoArray,  CheckBoxEnableBMP};
  for (int i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  std::vector<ColumnSqueeze::Span> spans;
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child == drawingSurface_) continue;
    drawnColumn_.emplace_back(child, child->geometry());
    spans.push_back({child->y(), child->y() + child->height()});
  }
  squeeze_ = ColumnSqueeze(spans, DrawnHeight);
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
  connect(CheckBoxEnableBMP, &QCheckBox::toggled, this, &TForm1::CheckBoxEnableBMPClick);
}

// The desktop's font is wider than the one the form was drawn for. "Frames" and the check
// boxes grow to the right, into free space. "Desired Neighbors" must keep its left edge on
// the button column and end before its edit box, so its font shrinks until it fits.
void TForm1::FitLabelsToTheirBoxes() {
  GrowRightToFitText(Label1);
  GrowRightToFitText(CheckBoxRenderEachChange);
  GrowRightToFitText(CheckBoxEnableBMP);
  QFont font = Label2->font();
  for (qreal size = font.pointSizeF(); Label2->sizeHint().width() > Label2->width() && size > 6; size -= 0.25) {
    font.setPointSizeF(size - 0.25);
    Label2->setFont(font);
  }
}

template <typename Handler>
void TForm1::Guarded(Handler&& handler) {
  RunGuarded(this, std::forward<Handler>(handler));
}

analysis::Measures TForm1::MeasureWorld() const {
  // Measured as the next frame would run: with the map when the bitmap rule is on.
  Model measured = unit_.ModelInForce;
  measured.UseThresholdMap(CheckBoxEnableBMP->isChecked());
  return analysis::MeasureModel(measured);
}

void TForm1::WorldReplaced() {
  ShowDemandInForce();
  RenderWholeWorld();  // the world opened is the one shown: no old picture is left on screen
  if (nextStep_ != FirstStep::Done) SetNextStep(FirstStep::Run);
  emit worldChanged();
}

bool TForm1::TrackBarSetsDemand() const { return unit_.DemandFitsTrackBar(TrackBarDestinationNeighbors->maximum()); }

ScaledView TForm1::View() {
  return ScaledView::WholeBlocks(unit_.Settings.width, unit_.Settings.height, drawingSurface_->Pixels());
}

std::string TForm1::ApplySettings(const ModelSettings& settings) {
  const std::string said = unit_.ApplySettings(settings);
  ShowDemandInForce();
  RenderWholeWorld();  // a new size or number of groups leaves no old picture behind
  emit worldChanged();
  return said;
}

std::string TForm1::ChangeDuringRun(const ModelSettings& settings) {
  const std::string why = unit_.ChangeDuringRun(settings, TrackBarDestinationNeighbors->maximum());
  if (why.empty()) ShowDemandInForce();
  return why;
}

QString TForm1::HintText() const { return nextStep_ == FirstStep::Done ? QString() : hint_->text(); }

// What the status adds to its word while the first steps last: the next button to press.
QString TForm1::StepWords() const {
  switch (nextStep_) {
    case FirstStep::FillWorld:
      return ": press Fill World to put agents in it";
    case FirstStep::RenderWorld:
      return ": press Render World to show it, then Run";
    case FirstStep::Run:
      return ": press Run to watch the agents move";
    case FirstStep::Done:
      break;
  }
  return {};
}

void TForm1::SetNextStep(FirstStep step) {
  nextStep_ = step;
  const bool anyCellWillDo = TrackBarSetsDemand() && TrackBarDestinationNeighbors->value() == 0;
  switch (step) {
    case FirstStep::FillWorld:
      hint_->setText("The world is empty.\nPress Fill World to put agents in it.");
      break;
    case FirstStep::RenderWorld:
      hint_->setText("The world is filled.\nPress Render World to show it, then Run.");
      break;
    case FirstStep::Run:
      hint_->setText(anyCellWillDo ? "Press Run to watch the agents move.\nDesired Neighbors is 0: any cell will do, so "
                                     "nothing clusters. Raise the track bar to 3 or more first."
                                   : "Press Run to watch the agents move.");
      break;
    case FirstStep::Done:
      hint_->hide();
      return;
  }
  const QSize room = drawingSurface_->size().isEmpty() ? QSize(WorldSize, WorldSize) : drawingSurface_->size();
  const int width = std::min(360, std::max(160, room.width() - 40));
  hint_->setFixedSize(width, hint_->heightForWidth(width));  // tall enough for its lines as wrapped
  hint_->move((room.width() - hint_->width()) / 2, (room.height() - hint_->height()) / 2);
  hint_->show();
  hint_->raise();
}

// The track bar shows one count demand for every group; any other demand is shown in the
// Desired Neighbors box, and the track bar rests.
void TForm1::ShowDemandInForce() {
  const ModelSettings& s = unit_.Settings;
  const bool byTrackBar = TrackBarSetsDemand();
  TrackBarDestinationNeighbors->setEnabled(byTrackBar);
  TrackBarDestinationNeighbors->setToolTip(
      byTrackBar ? "Desired Neighbors: how many of an agent's 8 neighbours must be of its own group where it moves "
                   "(0: any cell will do)"
                 : "The demand in force is not one count for every group: change it in Model > Settings");
  if (byTrackBar) {
    const QSignalBlocker quiet(TrackBarDestinationNeighbors);
    TrackBarDestinationNeighbors->setValue(int(s.demands[0].value));
    EditDestinationNeighbors->setText(QString::number(s.demands[0].value));
    return;
  }
  bool same = true;
  for (int g = 1; g < s.groups; ++g) same = same && s.demands[std::size_t(g)] == s.demands[0];
  EditDestinationNeighbors->setText(same ? QString::fromStdString(WriteDemand(s.demands[0])) : "mixed");
  EditDestinationNeighbors->setToolTip(same ? QString() : "Each group's demand is set in Model > Settings");
}

void TForm1::SetMarkUnhappy(bool on) {
  markUnhappy_ = on;
  RenderWholeWorld();
}

// Render World: every cell, scaled to the surface, unhappy agents darker when marked.
void TForm1::RenderWholeWorld() {
  const ScaledView view = View();
  if (view.ShownWidth() < WorldSize || view.ShownHeight() < WorldSize)
    drawingSurface_->Fill(palette().color(QPalette::Window));  // the margins beside a world of another shape
  if (!markUnhappy_) {
    unit_.ModelInForce.PaintWorld(view);
  } else {
    // Judged as the next frame would run: the demand the track bar sets, the map when
    // Enable BMP Rule is checked.
    Model judged = unit_.ModelInForce;
    judged.ChangeSettings(unit_.Settings);
    judged.UseThresholdMap(CheckBoxEnableBMP->isChecked());
    judged.PaintWorld(view, true);
  }
  drawingSurface_->update();
}

// --- events

int TForm1::WantedWidth() const {
  return ClientWidth - WorldSize + int(std::ceil(WorldSize / devicePixelRatioF()));
}

// At its own size the form is as drawn. Given another, the world takes the room to the left
// of the column of controls, which keeps to the right edge, as drawn; shorter than drawn,
// the column's gaps shrink.
void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!drawingSurface_) return;
  const int shift = width() - ClientWidth;
  for (const auto& [control, drawn] : drawnColumn_)
    control->move(drawn.x() + shift, drawn.y() - squeeze_.Lift(drawn.y(), height()));
  drawingSurface_->setGeometry(0, 0, std::max(1, width() - (ClientWidth - WorldSize)), height());
  if (nextStep_ != FirstStep::Done) SetNextStep(nextStep_);  // the hint stays in the middle
}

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
  if (runDepth_ > 0) RequestStop();
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // One notch of the wheel is one step of the track bar (Qt's default is three).
  if (watched == TrackBarDestinationNeighbors && event->type() == QEvent::Wheel) {
    const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (notches != 0) TrackBarDestinationNeighbors->setValue(TrackBarDestinationNeighbors->value() + notches);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- handlers

void TForm1::FormShow() {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, FormShowColour());
  setPalette(colours);
  drawingSurface_->Fill(FormShowColour());  // nothing has been painted yet
}

void TForm1::TrackBarDestinationNeighborsChange() {
  const int value = TrackBarDestinationNeighbors->value();
  EditDestinationNeighbors->setText(QString::number(value));
  if (nextStep_ == FirstStep::Run) SetNextStep(FirstStep::Run);  // the hint's word on a 0
  if (TrackBarSetsDemand()) unit_.Settings.DemandForAll(Demand::Count(value));
  if (runDepth_ > 0) return;  // the run reads it before its next frame
  unit_.ModelInForce.ChangeSettings(unit_.Settings);
  emit thresholdChanged();
}

void TForm1::CheckBoxEnableBMPClick() {
  if (CheckBoxEnableBMP->isChecked() && !unit_.ConvertedMap)
    emit status("Enable BMP Rule is on, but no picture has been converted: every threshold is 0");
  if (runDepth_ == 0) emit thresholdChanged();
}

void TForm1::ButtonFillWorldClick() {
  if (mayDiscard_ && !mayDiscard_("Fill World")) return;
  Guarded([this] {
    unit_.FillWorld();
    emit worldChanged();
    if (nextStep_ == FirstStep::FillWorld) SetNextStep(FirstStep::RenderWorld);
    emit status(QString("World filled with seed %1").arg(unit_.Seeds.lastFill.value_or(0)) + StepWords());
  });
}

void TForm1::ButtonRenderWorldClick() {
  Guarded([this] {
    RenderWholeWorld();
    if (nextStep_ == FirstStep::RenderWorld) SetNextStep(FirstStep::Run);
    emit status("World rendered" + StepWords());
  });
}

void TForm1::ButtonEmptyWorldClick() {
  if (mayDiscard_ && !mayDiscard_("Empty World")) return;
  Guarded([this] {
    unit_.EmptyWorld();
    if (nextStep_ != FirstStep::Done) SetNextStep(FirstStep::FillWorld);
    emit worldChanged();
    emit status("World emptied: Fill World puts agents in it");
  });
}

void TForm1::ButtonClearClick() {
  drawingSurface_->Fill(palette().color(QPalette::Window));
  update();
  emit status("Picture cleared; the world is kept: Render World shows it");
}

void TForm1::OpenBMPFrom(const QString& file) {
  Guarded([this, &file] {
    LoadForOpenBMP(unit_.LoadedBitmap, file, unit_.Settings.width);
    RememberFolderOf(file);
    const std::string path = QFile::encodeName(file).toStdString();
    unit_.OpenedPicture = MapSource{path, output::Sha256OfFile(path)};
    emit status(QString("Picture %1 loaded (%2 x %3): BMP to array makes it the threshold map")
                    .arg(file)
                    .arg(unit_.LoadedBitmap.Width())
                    .arg(unit_.LoadedBitmap.Height()));
  });
}

void TForm1::ButtonOpenBMPClick() {
  Guarded([this] {
    if (runDepth_ > 0) emit status("Paused");  // the run waits for the dialog
    const std::optional<QString> opened = OpenBMP(this, unit_.LoadedBitmap, unit_.Settings.width);
    if (!opened) return;
    const std::string path = QFile::encodeName(*opened).toStdString();
    unit_.OpenedPicture = MapSource{path, output::Sha256OfFile(path)};
    emit status(QString("Picture %1 loaded (%2 x %3): BMP to array makes it the threshold map")
                    .arg(*opened)
                    .arg(unit_.LoadedBitmap.Width())
                    .arg(unit_.LoadedBitmap.Height()));
  });
}

void TForm1::ButtonRenderBMPClick() {
  Guarded([this] { RenderBMP(unit_.LoadedBitmap, drawingSurface_->Pixels()); });
  drawingSurface_->update();  // rows painted before a failure stay painted
}

void TForm1::ButtonBMPtoArrayClick() {
  Guarded([this] {
    // All of the map or none of it: a failure leaves the map as it was.
    unit_.ModelInForce.LoadThresholdMap(
        ThresholdsFromBitmap(unit_.LoadedBitmap, unit_.Settings.width, unit_.Settings.height));
    unit_.ConvertedMap = unit_.OpenedPicture;
    emit status(unit_.ConvertedMap ? "Threshold map made from " + QFile::decodeName(unit_.ConvertedMap->path.c_str())
                                   : QString("Threshold map made"));
    if (runDepth_ == 0) emit thresholdChanged();
  });
}

}  // namespace vellorin::ui
