// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <vector>

#include "analysis/measures.h"
#include "ui/frame_measurer.h"
#include "ui/unit1.h"

class QFormLayout;
class QLabel;
class QSpinBox;

namespace vellorin::ui {

// Beside the form: a chart of the current run's like share, unhappy share and moves over
// the frames (drawn by the same code as the runner's --plot), the latest values, the
// seeds behind the world and the run, and the pace limit.
class MeasuresPanel : public QWidget {
  Q_OBJECT
 public:
  explicit MeasuresPanel(QWidget* parent = nullptr);

  // The run so far: redrawn at most ~30 times a second, unless `now`.
  void ShowRun(const std::vector<MeasuredFrame>& frames, bool now);
  // A world's measures (after Fill World, Empty World or Open World), no frame.
  void ShowWorld(const analysis::Measures& measures);
  void ShowSeeds(const SeedRecord& seeds);
  void ShowFramesPerRun(int frames);
  // Frames a second at most (0: as fast as it goes): 20 at first, a pace to watch.
  int Pace() const;
  static constexpr int DefaultPace = 20;
  // The world was replaced: the chart of the run before it goes.
  void ClearChart();
  // The model in force, in the runner's words; the readout's rows for its groups.
  void ShowSettings(const QString& text, int groups);

  int ChartedFrames() const { return chartedFrames_; }
  // The value shown for a measure column (like_share, theil_h, ...) or "frame".
  QString Readout(const char* name) const;

 signals:
  void paceChanged(int framesPerSecond);  // 0: unlimited
  void framesPerRunChanged(int frames);

 private:
  void DrawNow();
  // The cluster rows keep their last values when the frame's clusters were not measured.
  void ShowValues(const analysis::Measures& measures, const QString& frame, const QString& moves, bool clusters);

  QLabel* chart_;
  QLabel* settings_;
  QFormLayout* readoutForm_;
  QLabel* fillSeed_;
  QLabel* runSeed_;
  QSpinBox* pace_;
  QSpinBox* framesPerRun_;
  std::map<std::string, QLabel*> values_;
  const std::vector<MeasuredFrame>* pending_ = nullptr;
  int chartedFrames_ = 0;
  QElapsedTimer sinceDraw_;
  QTimer drawLater_;
};

}  // namespace vellorin::ui
