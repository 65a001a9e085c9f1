#pragma once

#include <QWidget>

#include "core/simulation.h"
#include "ui/unit1.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vellorin::ui {

class DrawingSurface;

// The main window: a column of controls on the right, the drawing surface on the left.
// Each handler does one thing, mostly by calling one operation of the simulation or of
// the bitmap threshold map. It is also the simulation's window port.
class TForm1 : public QWidget, private WindowPort {
  Q_OBJECT
 public:
  explicit TForm1(Unit1& unit, QWidget* parent = nullptr);

  static QColor FormShowColour() { return QColor(248, 217, 92); }
  DrawingSurface* Surface() const { return drawingSurface_; }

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

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // WindowPort
  int TrackBarPosition() override;
  TrialSwitches Switches() override;
  void ShowFrameNumber(int frame) override;
  void ShowDesiredNeighbors(int desired) override;
  PixelBuffer Surface() override;
  void PumpEvents() override;

  void CreateComponents();
  template <typename Handler>
  void Guarded(Handler&& handler);

  Unit1& unit_;
  Simulation& sim_;
  bool shown_ = false;
  int runDepth_ = 0;
  bool paintingThisFrame_ = false;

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
