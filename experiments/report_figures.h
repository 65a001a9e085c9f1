// SPDX-License-Identifier: Apache-2.0
#pragma once

// A report's figures: each final measure against the varied setting with the most levels
// (or the one named), the others as lines or as panels on one y scale, combinations with
// runs cut off at the frame cap drawn hollow; a measure's mean frame by frame over the runs
// still going; and the sensitivity indices' bars.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "experiments/report_grouping.h"
#include "experiments/sensitivity.h"
#include "output/chart_layout.h"

namespace vellorin::experiments::reporting {

inline constexpr double FigureWidth = 960, FigureHeight = 540, FontPixels = 13;
// Panels of 480 x 320, at most three rows of three to a page: a screen high.
inline constexpr std::size_t PanelsPerPage = 9, MostPages = 4;

struct Figure {
  std::string file, caption;
  output::ChartDrawing drawing;
};

// Which varied setting is the x axis, which one (of few levels) draws a line per value, and
// which make panels; two settings of many levels make a heat map instead.
struct AxisRoles {
  std::size_t x = 0;
  std::optional<std::size_t> lines;
  std::vector<std::size_t> panels;
  bool heatMap = false;
};

// The roles for these axes, x the one named (when `named` is not empty) or the numeric one
// with the most levels. Empty, or why the name is no varied setting.
std::string ChooseRoles(const std::vector<Axis>& axes, const std::string& named, AxisRoles& roles);

// What every figure of a report knows.
struct FigureContext {
  const GridAxes& grid;
  const Grouping& grouping;
  const Spreads& spreads;
  const output::TextMetrics& metrics;
  AxisRoles roles;
  std::vector<bool> capped;  // by group: some of its runs were cut off at the frame cap
  std::size_t cappedRuns = 0;
  std::string fixed;  // the settings every run shares, for captions
};

// The context's capped combinations and fixed settings, worked out from the grid.
FigureContext ContextOf(const GridAxes& grid, const Grouping& grouping, const Spreads& spreads,
                        const output::TextMetrics& metrics, const AxisRoles& roles);

std::vector<Figure> MeasureFigures(const FigureContext& context, const std::vector<std::size_t>& measures);

// A measure's mean frame by frame for each combination, from rows taken one run at a time
// (a run's rows are together in every table); each run counts up to its last frame only.
class MeasureSeries {
 public:
  MeasureSeries(const GridAxes& grid, const Grouping& grouping, std::string measure);

  void Header(const Row& header);
  void Add(const Row& row);
  void End();  // the run whose rows came last goes into its combination's spreads
  std::vector<Figure> Draw(const FigureContext& context) const;

 private:
  const Grouping& grouping_;
  std::string measure_;
  std::vector<double> at_;  // the frames drawn
  std::vector<std::vector<analysis::RunningSpread>> values_;  // [group][frame drawn]
  std::size_t runColumn_ = 0, frameColumn_ = 0, measureColumn_ = 0;
  bool measured_ = false, any_ = false;
  std::string run_;
  std::vector<std::pair<double, std::optional<double>>> rows_;  // the run's frames and values
};

// Two bars a setting, named in a key: first and total order, or mu* and sigma.
output::ChartDrawing SensitivityBars(const std::string& title, const GridAxes& grid,
                                     const std::vector<SensitivityIndex>& indices, const output::TextMetrics& metrics,
                                     const std::string& dark, const std::string& light);

}  // namespace vellorin::experiments::reporting
