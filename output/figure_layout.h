// SPDX-License-Identifier: Apache-2.0
#pragma once

// The figures of a study, laid out as plain shapes for the same back ends as a run's chart:
// a measure against the settings varied (a curve per series, each with its 95% band), a
// heat map of a measure over two varied settings, and panels of either side by side.
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "output/chart_layout.h"

namespace vellorin::output {

// A mean with its 95% band, at one position of the x axis; none where no run is.
struct BandPoint {
  double mean = 0, low = 0, high = 0;
  bool hollow = false;  // drawn apart: some of its runs were cut off (at the frame cap)
};

struct Curve {
  std::string name;  // for the legend; empty for a figure of one curve
  std::vector<std::optional<BandPoint>> points;  // one per x position
};

struct CurveFigure {
  std::string title, xLabel, yLabel;
  std::vector<std::string> xValues;  // the positions, evenly spaced and named (settings' values)...
  std::vector<double> xNumbers;      // ...or, when given, placed by number (frames)
  std::vector<Curve> curves;
  std::optional<std::pair<double, double>> yRange;  // a scale shared with other panels
  std::string note;  // under the legend, beside a hollow mark: what hollow points are
};

ChartDrawing LayoutCurves(const CurveFigure& figure, double width, double height, const TextMetrics& metrics);

struct HeatFigure {
  std::string title, xLabel, yLabel, valueLabel;
  std::vector<std::string> xValues, yValues;
  std::vector<std::optional<double>> cells;  // [y * xValues.size() + x]: the mean, none where no run is
  std::vector<bool> hollow;  // the same cells: marked apart (some runs cut off at the frame cap)
};

// Cells coloured on a scale from its lowest to its highest value, with the scale's legend
// beside the plot; the values written in the cells when they fit.
ChartDrawing LayoutHeatMap(const HeatFigure& figure, double width, double height, const TextMetrics& metrics);

// Drawings side by side, `columns` to a row, under one title.
ChartDrawing Panels(const std::vector<ChartDrawing>& panels, int columns, const std::string& title,
                    const TextMetrics& metrics);

}  // namespace vellorin::output
