#pragma once

#include <QWidget>
#include <vector>

#include "core/run_loop.h"
#include "core/scaled_view.h"
#include "core/simulation.h"
#include "ui/frame_measurer.h"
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
// of the bitmap threshold map. It is also the simulation's window port, and it keeps the
// record of the current run: every frame measured (on a thread of its own), the seeds.
class TForm1 : public QWidget, private WindowPort {
  Q_OBJECT
 public:
  explicit TForm1(Unit1& unit, QWidget* parent = nullptr);

  static QColor FormShowColour() { return QColor(248, 217, 92); }
  static constexpr int ClientWidth = 702;
  static constexpr int ClientHeight = WorldSize;
  DrawingSurface* SurfaceWidget() const { return drawingSurface_; }
  Unit1& State() { return unit_; }

  // The current run's frames, measured, in order (complete once the run has returned).
  const std::vector<MeasuredFrame>& RunFrames() const { return runFrames_; }
  // The measures of the world as it stands, with the threshold the track bar or map sets.
  analysis::Measures MeasureWorld() const;
  // At most this many frames a second (0: as fast as it goes); waits on the event loop.
  void SetPaceLimit(int framesPerSecond) { paceLimit_ = framesPerSecond; }
  int PaceLimit() const { return paceLimit_; }
  // The track bar's value and Enable BMP Rule as the last run started.
  int RunThreshold() const { return runThreshold_; }
  bool RunUsedMap() const { return runUsedMap_; }
  // Replaces the world (Open World), as Fill World would, painting nothing.
  void ReplaceWorld(const WorldGrid& world, const std::string& source);
  // The same for a model off the fast path: each cell's state, [x * height + y].
  void ReplaceWorld(const std::vector<std::uint8_t>& cells, const std::string& source);

  // Puts these settings in force (they make a model). A new size or number of groups
  // empties the world; otherwise the world is kept. Says what became of the world.
  std::string ApplySettings(const ModelSettings& settings);
  // Does the track bar set the demand (one count for every group, 0..7)?
  bool TrackBarSetsDemand() const;
  // The world's cell (x, y): 0 empty, 1..groups, whichever path runs.
  int CellState(int x, int y) const;
  // Every cell's state, column by column ([x * height + y]).
  std::vector<std::uint8_t> WorldColumns() const;
  // How the world shows on the surface.
  ScaledView View();
  // Unhappy agents drawn darker, redrawn each frame while on.
  void SetMarkUnhappy(bool on);
  bool Running() const { return runDepth_ > 0; }
  // What the track bar changed while the last run went on: the threshold from a frame on.
  const std::vector<SettingChange>& RunChanges() const { return runChanges_; }

 signals:
  void worldChanged();     // Fill World, Empty World, or a world opened
  void runStarted();
  void framesMeasured();   // more of RunFrames() is there
  void runFinished();
  void seedsChanged();
  void thresholdChanged();  // the track bar, Enable BMP Rule or the map: the readout is stale
  void status(const QString& text);  // what the program is doing, for the status bar
  void frameShown(int frame);        // a frame of a run has ended (its moves painted)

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
  void ButtonRenderBMPClick();
  void ButtonBMPtoArrayClick();
  void RequestStop();  // Stop, or the window closing: the run ends after this frame
  void CheckBoxEnableBMPClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // WindowPort
  int TrackBarPosition() override;
  TrialSwitches Switches() override;
  void ShowFrameNumber(int frame) override;
  void ShowDesiredNeighbors(int desired) override;
  PixelBuffer Surface() override;
  void PumpEvents() override;

  void CreateComponents();
  void FitLabelsToTheirBoxes();
  template <typename Handler>
  void Guarded(Handler&& handler);
  // Runs `action` with the simulation's clock reading `fixed` when it is set (then clears
  // it), and records the reading used.
  template <typename Action>
  void Seeded(std::optional<std::uint32_t>& fixed, std::optional<std::uint32_t>& used, bool& usedFixed,
              Action&& action);
  void CollectMeasured();
  void WaitForPace();
  void RenderWholeWorld();
  std::vector<std::uint8_t> ThresholdMapColumns() const;
  void ShowDemandInForce();

  Unit1& unit_;
  Simulation& sim_;
  bool shown_ = false;
  int runDepth_ = 0;
  bool paintingThisFrame_ = false;

  FrameMeasurer measurer_;
  std::vector<MeasuredFrame> runFrames_;
  std::uint64_t movesBeforeFrame_ = 0;
  int frameThreshold_ = 0;
  bool frameUsesMap_ = false;
  int runThreshold_ = 0;
  bool runUsedMap_ = false;
  std::vector<SettingChange> runChanges_;
  bool emptyWorld_ = false;  // the run started on an empty world
  bool markUnhappy_ = false;
  int paceLimit_ = 0;
  qint64 lastFrameEnd_ = -1;  // milliseconds on a monotonic clock
  qint64 lastRepaint_ = -1;
  QEventLoop* paceWait_ = nullptr;
  Clock baseClock_;
  int seededDepth_ = 0;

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
};

}  // namespace vellorin::ui
