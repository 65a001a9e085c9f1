// SPDX-License-Identifier: Apache-2.0
#include "ui/measures_panel.h"

#include <algorithm>
#include <iterator>

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analysis/measure_columns.h"
#include "output/chart.h"

namespace vellorin::ui {

namespace {

// Shows a run's chart, its latest measures, its seeds and the pace controls. The constructor makes
// a label for each readout row and files it in values_ under the column's name, which is how
// ShowValues, Readout and ShowSettings find it again. ShowRun keeps only a pointer to the caller's
// frames and then draws at once or arms drawLater_, whose timeout draws what the pointer leads to
// by then. The vector must therefore stay alive while a draw may be waiting. DrawNow turns the
// frames into a picture and fills the readout from the last one.
constexpr int ChartWidth = 480, ChartHeight = 270;
constexpr int MinimumRedrawMilliseconds = 33;  // about 30 a second

// The colour each group is drawn in, for its agents' label.
const char* const GroupColourNames[] = {"", "red", "green", "blue", "amber", "violet", "teal"};

// The pace's steps, in frames a second; one step above the fastest is "unlimited" (0).
constexpr int PaceSteps[] = {1, 2, 5, 10, 20, 30, 60, 0};

// A pace box that steps through PaceSteps, unlimited one step above 60 (and any number
// may still be typed).
class PaceBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // Starts from the last step not above the present value, so a typed 25 counts as 20 and one step
  // up gives 30. PaceSteps must rise up to its closing 0, because the last match wins. That 0 is
  // matched only by equality, since it stands for the fastest pace and not the slowest.
  void stepBy(int steps) override {
    const int count = int(std::size(PaceSteps));
    int at = 0;
    for (int i = 0; i < count; ++i)
      if (PaceSteps[i] == value() || (value() != 0 && PaceSteps[i] != 0 && PaceSteps[i] <= value())) at = i;
    // Clamped because a page key asks for ten steps at once: from 20 that would be index 14, and
    // the last index, 7, is taken instead.
    setValue(PaceSteps[std::clamp(at + steps, 0, count - 1)]);
  }

 protected:
  // The base class would treat 0 as the bottom of the range and block stepping down from it. Here
  // 0 lies above 60, so it allows only down, and 1 allows only up.
  StepEnabled stepEnabled() const override {
    return value() == 0 ? StepDownEnabled : value() <= 1 ? StepUpEnabled : StepUpEnabled | StepDownEnabled;
  }
};

// Gives "7 (fixed), next: 9", or "none yet, next: 9" before the first use. The optional itself is
// tested and not its number, so a seed of 0 is shown like any other.
QString SeedText(const std::optional<std::uint32_t>& used, bool fixed, const std::optional<std::uint32_t>& next) {
  QString text = used ? QString("%1 (%2)").arg(*used).arg(fixed ? "fixed" : "the clock") : QString("none yet");
  if (next) text += QString(", next: %1").arg(*next);
  return text;
}

}  // namespace

MeasuresPanel::MeasuresPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("MeasuresPanel");
  setFixedWidth(ChartWidth + 24);  // the chart and the layout's margins
  auto* layout = new QVBoxLayout(this);
  chart_ = new QLabel(this);
  chart_->setObjectName("MeasuresChart");
  chart_->setFixedSize(ChartWidth, ChartHeight);
  layout->addWidget(chart_);

  auto* model = new QGroupBox("Model", this);
  auto* modelLayout = new QVBoxLayout(model);
  settings_ = new QLabel("today's model", model);
  settings_->setObjectName("ModelSettingsText");
  settings_->setWordWrap(true);
  settings_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  modelLayout->addWidget(settings_);
  layout->addWidget(model);

  auto* readout = new QGroupBox("Latest", this);
  auto* form = new QFormLayout(readout);
  readoutForm_ = form;
  // The frame and its moves, then the measures every front end's readout shows.
  std::vector<analysis::ReadoutRow> rows = {{"frame", "Frame", 0, "frames run so far"},
                                            {"moves", "Moves in the frame", 0, "agents that moved in the last frame"}};
  // A row with group 0 belongs to no group and is taken as it is. Another's group indexes
  // GroupColourNames, so group 2 gets " (green)" after its label, and the number may not exceed 6.
  for (const analysis::ReadoutRow& row : analysis::ReadoutRows())
    rows.push_back(row.group ? analysis::ReadoutRow{row.column, row.label + " (" + GroupColourNames[row.group] + ")",
                                                    row.group, row.meaning}
                             : row);
  for (const analysis::ReadoutRow& row : rows) {
    auto* value = new QLabel("-", readout);
    value->setObjectName(QString::fromStdString("Readout_" + row.column));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* label = new QLabel(QString::fromStdString(row.label), readout);
    // Each measure says what it is when pointed at.
    const QString meaning = QString::fromStdString(row.meaning);
    label->setToolTip(meaning);
    value->setToolTip(meaning);
    form->addRow(label, value);
    // The key has to be the column's exact name, as ShowValues looks it up with the names from
    // MeasureColumns.
    values_[row.column] = value;
  }
  layout->addWidget(readout);

  auto* run = new QGroupBox("Seeds and pace", this);
  auto* runForm = new QFormLayout(run);
  fillSeed_ = new QLabel("none yet", run);
  fillSeed_->setObjectName("FillSeed");
  runSeed_ = new QLabel("none yet", run);
  runSeed_->setObjectName("RunSeed");
  pace_ = new PaceBox(run);
  pace_->setObjectName("PaceLimit");
  // The special text appears only at the box's minimum, so the range has to begin at 0 for
  // "unlimited" to stand for 0.
  pace_->setRange(0, 240);
  pace_->setSpecialValueText("unlimited");
  pace_->setSuffix(" frames a second");
  pace_->setValue(DefaultPace);
  pace_->setToolTip("Frames a second at most: a pace to watch; one step above 60 is unlimited, as fast as it goes");
  framesPerRun_ = new QSpinBox(run);
  framesPerRun_->setObjectName("FramesPerRun");
  framesPerRun_->setRange(1, MaxFrames);
  framesPerRun_->setValue(MaxFrames);
  framesPerRun_->setToolTip("A Run ends after this many frames, or earlier by Stop or the stop rule");
  runForm->addRow("Pace", pace_);
  runForm->addRow("Frames per run", framesPerRun_);
  runForm->addRow("Fill World's seed", fillSeed_);
  runForm->addRow("Run's seed", runSeed_);
  // The pace stays in sight at the top, above the chart.
  layout->insertWidget(0, run);
  layout->addStretch();
  // Connected after the starting values are set, so building the panel sends out neither signal.
  connect(pace_, &QSpinBox::valueChanged, this, &MeasuresPanel::paceChanged);
  connect(framesPerRun_, &QSpinBox::valueChanged, this, &MeasuresPanel::framesPerRunChanged);

  drawLater_.setSingleShot(true);
  connect(&drawLater_, &QTimer::timeout, this, &MeasuresPanel::DrawNow);
  ShowRun({}, true);
}

// An unknown name gives an empty string, while a row without a value yet gives "-".
QString MeasuresPanel::Readout(const char* name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? QString() : it->second->text();
}

// Columns without a row are passed over. They are looked up with find because operator[] would add
// a null label for them.
void MeasuresPanel::ShowValues(const analysis::Measures& measures, const QString& frame, const QString& moves,
                               bool clusters) {
  values_["frame"]->setText(frame);
  values_["moves"]->setText(moves);
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns())
    if (const auto it = values_.find(column.name); it != values_.end() && (clusters || !column.fromClusters))
      it->second->setText(QString::fromStdString(analysis::FormatValue(column, measures)));
}

void MeasuresPanel::ShowWorld(const analysis::Measures& measures) { ShowValues(measures, "-", "-", true); }

// The empty list is static because ShowRun keeps its address. Drawing at once also cancels a
// waiting redraw of the old run, and the readout keeps its values since there is no last frame.
void MeasuresPanel::ClearChart() {
  static const std::vector<MeasuredFrame> none;
  ShowRun(none, true);
}

// With 5 groups, rows 4 and 5 show and row 6 is hidden; the first three are not touched. The
// constructor must have made all three rows, as operator[] would hand on a null label for a
// missing one.
void MeasuresPanel::ShowSettings(const QString& text, int groups) {
  settings_->setText(text);
  for (int group = 4; group <= 6; ++group)
    readoutForm_->setRowVisible(values_[QString("agents_group%1").arg(group).toStdString()], group <= groups);
}

int MeasuresPanel::Pace() const { return pace_->value(); }

void MeasuresPanel::ShowFramesPerRun(int frames) {
  // Without this, a number set by the program would go out as framesPerRunChanged, as if the user
  // had entered it.
  const QSignalBlocker quiet(framesPerRun_);
  framesPerRun_->setValue(frames);
}

void MeasuresPanel::ShowSeeds(const SeedRecord& seeds) {
  fillSeed_->setText(SeedText(seeds.lastFill, seeds.lastFillFixed, seeds.nextFill));
  runSeed_->setText(SeedText(seeds.lastRun, seeds.lastRunFixed, seeds.nextRun));
}

void MeasuresPanel::ShowRun(const std::vector<MeasuredFrame>& frames, bool now) {
  pending_ = &frames;
  // Before the first draw sinceDraw_ is not valid, so that draw never waits.
  if (now || !sinceDraw_.isValid() || sinceDraw_.elapsed() >= MinimumRedrawMilliseconds) {
    drawLater_.stop();
    DrawNow();
  } else if (!drawLater_.isActive()) {
    // If the last draw was 10 ms ago, the timer waits 23 ms. A timer already running is not
    // started again, since frequent calls would keep putting the draw off; they only move pending_
    // on.
    drawLater_.start(int(MinimumRedrawMilliseconds - sinceDraw_.elapsed()));
  }
}

void MeasuresPanel::DrawNow() {
  if (!pending_) return;
  const std::vector<MeasuredFrame>& frames = *pending_;
  std::vector<output::ChartFrame> chart;
  chart.reserve(frames.size());
  for (const MeasuredFrame& f : frames)
    chart.push_back({f.frame, f.measures.likeShare, f.measures.unhappyShare, f.moves});
  // Drawn at the screen's own density, in the window's font: crisp, and as legible as the rest.
  output::ChartStyle style;
  style.width = ChartWidth;
  style.height = ChartHeight;
  style.pixelRatio = devicePixelRatioF();
  style.font = font();
  chart_->setPixmap(QPixmap::fromImage(output::DrawChart(chart, "The current run", style)));
  chartedFrames_ = int(frames.size());
  // No frames means no last one to read, so values put there by ShowWorld stay.
  if (!frames.empty())
    ShowValues(frames.back().measures, QString::number(frames.back().frame), QString::number(frames.back().moves),
               frames.back().clustersMeasured);
  // Started after the drawing, so the pause is counted from its end and a slow chart still leaves
  // time between draws.
  sinceDraw_.start();
}

}  // namespace vellorin::ui
