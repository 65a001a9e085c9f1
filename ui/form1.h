// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "core/scaled_view.h"
#include "ui/column_squeeze.h"
#include "ui/unit1.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vellorin::ui {

class DrawingSurface;

// The main window's form: a column of controls on the right, the drawing surface on the
// left. Each handler does one thing, mostly by calling one operation of the simulation or
// of the bitmap threshold map, or of the window's state. It is also the simulation's window
// port.
class TForm1 : public QWidget, private WindowPort {
  Q_OBJECT
 public:
  explicit TForm1(Unit1& unit, QWidget* parent = nullptr);
  ~TForm1() override { unit_.SeedsChanged = nullptr; }

  static QColor FormShowColour() { return QColor(248, 217, 92); }
  static constexpr int ClientWidth = 702;
  static constexpr int ClientHeight = WorldSize;
  // The least room for the column of controls whole beside a world of some size.
  static constexpr int MinimumWidth = ClientWidth - WorldSize + 160;
  // The column's height as drawn; given less, the gaps between its controls shrink, down
  // to the least height it is whole in.
  static constexpr int DrawnHeight = 490;
  int LeastHeight() const { return squeeze_.LeastHeight(); }
  // The width the form asks for: the column, and beside it the world's picture at one
  // screen pixel a cell (on a screen of twice the density, half as many of the window's).
  int WantedWidth() const;
  DrawingSurface* SurfaceWidget() const { return drawingSurface_; }
  Unit1& State() { return unit_; }

  // The last run's frames, measured, in order (complete once the run has returned).
  const std::vector<MeasuredFrame>& RunFrames() const { return unit_.LastRun.frames; }
  // The measures of the world as it stands, with the threshold the track bar or map sets.
  analysis::Measures MeasureWorld() const;
  // At most this many frames a second (0: as fast as it goes); waits on the event loop.
  void SetPaceLimit(int framesPerSecond) { paceLimit_ = framesPerSecond; }
  int PaceLimit() const { return paceLimit_; }
  // The state's world or settings were replaced (Open World): shown as after Fill World,
  // painting nothing.
  void WorldReplaced();

  // Puts these settings in force (they make a model). A new size or number of groups
  // empties the world; otherwise the world is kept. Says what became of the world.
  std::string ApplySettings(const ModelSettings& settings);
  // The same during a run: what may change goes into the run's plan from the next frame.
  // Empty, or the reason (nothing changed then).
  std::string ChangeDuringRun(const ModelSettings& settings);
  // Does the track bar set the demand (one count for every group, 0..7)?
  bool TrackBarSetsDemand() const;
  // How the world shows on the surface.
  ScaledView View();
  // Unhappy agents drawn darker, redrawn each frame while on.
  void SetMarkUnhappy(bool on);
  bool Running() const { return runDepth_ > 0; }

  // A newcomer's path through the buttons: what to press next, on the world and in the
  // status, until the first Run (Open World leaves Run to press).
  enum class FirstStep { FillWorld, RenderWorld, Run, Done };
  FirstStep NextStep() const { return nextStep_; }
  QString HintText() const;
  void SkipFirstSteps() { SetNextStep(FirstStep::Done); }  // no hint over the world
  // Asked before Fill World or Empty World replaces the world ("Fill World"): false keeps it.
  void SetDiscardCheck(std::function<bool(const QString& action)> check) { mayDiscard_ = std::move(check); }

  // Pause, Step, Go On and Start Over (the Run menu's): a paused run waits between frames
  // in the event loop, as a paced one does, so every control answers meanwhile.
  void Pause();                 // the run going on waits after the frame in progress
  void GoOn();                  // a paused run goes on
  void Step();                  // one frame: of the paused run, or the first of a new one, then paused
  bool Paused() const { return pauseWait_ != nullptr; }
  // Back to the world as Fill World made it (a run going on ends first). Empty, or the reason.
  std::string StartOver();

 signals:
  void worldChanged();     // Fill World, Empty World, or a world opened
  void runStarted();
  void framesMeasured();   // more of RunFrames() is there
  void runFinished();
  void seedsChanged();
  void thresholdChanged();  // the track bar, Enable BMP Rule or the map: the readout is stale
  void status(const QString& text);  // what the program is doing, for the status bar
  void frameShown(int frame);        // a frame of a run has ended (its moves painted)
  void paused(int frame);            // the run waits after this frame

 public slots:
  void FormShow();
  void ButtonRunRandomCellClick();
  void ButtonStopClick();
  void TrackBarDestinationNeighborsChange();
  void ButtonFillWorldClick();
  void ButtonRenderWorldClick();
  void ButtonEmptyWorldClick();
  void ButtonClearClick();
  void ButtonOpenBMPClick();
  void OpenBMPFrom(const QString& path);  // Open BMP's load, of a file given (dropped on the window)
  void ButtonRenderBMPClick();
  void ButtonBMPtoArrayClick();
  void RequestStop();  // Stop, or the window closing: the run ends after this frame
  void CheckBoxEnableBMPClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // WindowPort
  int TrackBarPosition() override;
  int TrackBarMaximum() override;
  void MoveTrackBar(int position) override;
  TrialSwitches Switches() override;
  void ShowFrameNumber(int frame) override;
  void ShowDesiredNeighbors(int desired) override;
  PixelBuffer Surface() override;
  void PumpEvents() override;

  void CreateComponents();
  void FitLabelsToTheirBoxes();
  template <typename Handler>
  void Guarded(Handler&& handler);
  void CollectMeasured();
  void WaitForPace();
  void WaitWhilePaused();
  void StartRun(bool pausedAfterFirstFrame);
  void StartOverNow();
  void RenderWholeWorld();
  void ShowDemandInForce();
  void SetNextStep(FirstStep step);
  QString StepWords() const;  // what the status adds while the path lasts

  Unit1& unit_;
  Simulation& sim_;
  bool shown_ = false;
  int runDepth_ = 0;
  bool paintingThisFrame_ = false;
  int frameThreshold_ = 0;
  bool frameUsesMap_ = false;
  bool markUnhappy_ = false;
  int paceLimit_ = 0;
  // The column's controls and where each was drawn; they keep to the right edge, and move
  // up as the squeeze asks when the form is shorter than drawn.
  std::vector<std::pair<QWidget*, QRect>> drawnColumn_;
  ColumnSqueeze squeeze_;
  qint64 lastFrameEnd_ = -1;  // milliseconds on a monotonic clock
  qint64 lastRepaint_ = -1;
  QEventLoop* paceWait_ = nullptr;
  bool pauseWanted_ = false;       // the run waits after its next frame
  QEventLoop* pauseWait_ = nullptr;  // where a paused run waits
  bool startOverWanted_ = false;   // once the run going on has ended

  DrawingSurface* drawingSurface_ = nullptr;
  QPushButton* ButtonRenderWorld = nullptr;
  QPushButton* ButtonFillWorld = nullptr;
  QPushButton* ButtonRunRandomCell = nullptr;
  QPushButton* ButtonEmptyWorld = nullptr;
  QSlider* TrackBarDestinationNeighbors = nullptr;
  QPushButton* ButtonStop = nullptr;
  QLineEdit* EditFrame = nullptr;
  QLineEdit* EditDestinationNeighbors = nullptr;
  QCheckBox* CheckBoxRenderEachChange = nullptr;
  QPushButton* ButtonOpenBMP = nullptr;
  QPushButton* ButtonRenderBMP = nullptr;
  QPushButton* ButtonBMPtoArray = nullptr;
  QCheckBox* CheckBoxEnableBMP = nullptr;
  QPushButton* ButtonClear = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* hint_ = nullptr;  // on the world: what to press next
  FirstStep nextStep_ = FirstStep::FillWorld;
  std::function<bool(const QString&)> mayDiscard_;
};

}  // namespace vellorin::ui
