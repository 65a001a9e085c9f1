// SPDX-License-Identifier: Apache-2.0
#include "ui/form1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "ui/drawing_surface.h"
#include "ui/error_box.h"

// The form's runs: Run, Stop, Pause, Step, Go On and Start Over, and the port the run loop
// reads the controls through and pumps the events with.
namespace vellorin::ui {

namespace {

// Counts the runs in progress (a run can start inside another's event pump).
class RunDepth {
 public:
  explicit RunDepth(int& depth) : depth_(depth) { ++depth_; }
  ~RunDepth() { --depth_; }

 private:
  int& depth_;
};

qint64 MonotonicMilliseconds() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

}  // namespace

void TForm1::ButtonRunRandomCellClick() { StartRun(false); }

void TForm1::StartRun(bool pausedAfterFirstFrame) {
  pauseWanted_ = pausedAfterFirstFrame;  // Run runs; Step runs one frame, then waits
  RunGuarded(this, [this] {
    RunDepth depth(runDepth_);
    lastFrameEnd_ = -1;
    const RunControls controls{CheckBoxEnableBMP->isChecked(), TrackBarSetsDemand()};
    struct Finished {  // also when the run fails: what it measured stays
      TForm1& form;
      ~Finished() {
        form.drawingSurface_->update();  // the last frames' moves
        form.lastRepaint_ = -1;
        emit form.framesMeasured();
        emit form.status(QString::fromStdString(form.unit_.RunEndText()));
        emit form.runFinished();
      }
    };
    SetNextStep(FirstStep::Done);  // the path is walked: the run shows the rest
    emit runStarted();
    Finished finished{*this};
    unit_.Run(*this, controls);
  });
  if (runDepth_ == 0) {
    pauseWanted_ = false;
    if (std::exchange(startOverWanted_, false)) StartOverNow();
  }
}

void TForm1::Pause() {
  if (runDepth_ > 0) pauseWanted_ = true;
}

void TForm1::GoOn() {
  pauseWanted_ = false;
  if (pauseWait_) pauseWait_->quit();
}

void TForm1::Step() {
  if (pauseWait_) return pauseWait_->quit();  // one frame, then it waits again
  if (runDepth_ == 0) StartRun(true);
}

std::string TForm1::StartOver() {
  if (std::string why = unit_.StartOverProblem(); !why.empty()) return why;
  if (runDepth_ == 0) {
    StartOverNow();
    return {};
  }
  startOverWanted_ = true;  // when the run has returned
  RequestStop();
  return {};
}

void TForm1::StartOverNow() {
  RunGuarded(this, [this] {
    if (std::string why = unit_.StartOver(); !why.empty()) throw std::runtime_error(why);
    ShowDemandInForce();
    emit worldChanged();
    emit status(QString("Started over: the world as filled with seed %1; Run repeats the last run")
                    .arg(unit_.Seeds.lastFill.value_or(0)));
  });
}

void TForm1::WaitWhilePaused() {
  if (!pauseWanted_ || sim_.StopRequested) return;
  emit status(QString("Paused after frame %1: Run > Step runs one more frame, Run > Go On the rest")
                  .arg(sim_.FrameNumber));
  QEventLoop loop;
  pauseWait_ = &loop;
  emit paused(sim_.FrameNumber);
  loop.exec();
  pauseWait_ = nullptr;
  lastFrameEnd_ = -1;  // the pace counts from the frame after the pause
}

void TForm1::ButtonStopClick() { RequestStop(); }

void TForm1::RequestStop() {
  sim_.StopRequested = true;
  if (paceWait_) paceWait_->quit();  // a paced run stops waiting at once
  if (pauseWait_) pauseWait_->quit();  // and so does a paused one
}

// --- the window port

int TForm1::TrackBarPosition() {
  frameThreshold_ = TrackBarDestinationNeighbors->value();
  return frameThreshold_;
}

int TForm1::TrackBarMaximum() { return TrackBarDestinationNeighbors->maximum(); }

// A planned demand in force: the track bar shows it, and so sets it, as if moved there.
void TForm1::MoveTrackBar(int position) { TrackBarDestinationNeighbors->setValue(position); }

TrialSwitches TForm1::Switches() {
  const TrialSwitches switches{CheckBoxEnableBMP->isChecked(), CheckBoxRenderEachChange->isChecked()};
  paintingThisFrame_ = switches.renderEachChange;
  frameUsesMap_ = switches.enableBmpRule;
  return switches;
}

void TForm1::ShowFrameNumber(int frame) { EditFrame->setText(QString::number(frame)); }

void TForm1::ShowDesiredNeighbors(int desired) {
  EditDestinationNeighbors->setText(QString::number(desired));
}

PixelBuffer TForm1::Surface() { return drawingSurface_->Pixels(); }

void TForm1::PumpEvents() {
  // Show the frame's moves; a repaint costs most of a millisecond, so at most ~60 a second
  // (and once more when the run ends): more than a screen shows would only slow the run.
  if (paintingThisFrame_ && (lastRepaint_ < 0 || MonotonicMilliseconds() - lastRepaint_ >= 16)) {
    drawingSurface_->update();
    lastRepaint_ = MonotonicMilliseconds();
  }
  unit_.FrameEnded(frameUsesMap_ ? std::nullopt : std::optional<int>(frameThreshold_));
  if (markUnhappy_) RenderWholeWorld();
  emit frameShown(sim_.FrameNumber);
  emit status(unit_.LastRun.startedEmpty ? QString("Running frame %1: the world is empty, so nothing moves (Fill World first)")
                                .arg(sim_.FrameNumber)
                          : QString("Running frame %1").arg(sim_.FrameNumber));
  CollectMeasured();
  WaitForPace();
  WaitWhilePaused();
  QCoreApplication::processEvents();
}

void TForm1::CollectMeasured() {
  if (unit_.CollectMeasured()) emit framesMeasured();
}

// With a pace limit, the time left of the frame's share is spent in the event loop: the
// window repaints and Stop, closing and the other buttons answer at once.
void TForm1::WaitForPace() {
  const qint64 now = MonotonicMilliseconds();
  if (paceLimit_ > 0 && lastFrameEnd_ >= 0 && !sim_.StopRequested) {
    const qint64 wait = 1000 / paceLimit_ - (now - lastFrameEnd_);
    if (wait > 0) {
      QEventLoop loop;
      paceWait_ = &loop;
      QTimer::singleShot(int(wait), &loop, &QEventLoop::quit);
      loop.exec();
      paceWait_ = nullptr;
    }
  }
  lastFrameEnd_ = MonotonicMilliseconds();
}

}  // namespace vellorin::ui
