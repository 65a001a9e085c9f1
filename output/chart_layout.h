// SPDX-License-Identifier: Apache-2.0
#pragma once

// A chart of a run, laid out once as plain shapes and text, for any back end to draw: the
// window paints it with QPainter, and the runner writes it as SVG, with no toolkit at all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cell_state.h"

namespace vellorin::output {

// One frame of a chart.
struct ChartFrame {
  int frame = 0;
  double likeShare = 0;
  double unhappyShare = 0;
  std::uint64_t moves = 0;
};

// How the back end's text measures: the height of a line and the width of a text, in the
// chart's units, for the body font (the title is 1.3 times larger, and bold).
struct TextMetrics {
  double lineHeight = 16;
  std::function<double(const std::string& text)> width;
};

// Metrics for a sans-serif font of `pixels` size, estimated from the characters (the SVG is
// drawn by whoever opens it, in a font only they know).
TextMetrics EstimatedMetrics(double pixels);

struct ChartPoint {
  double x = 0, y = 0;
};

struct ChartLine {
  std::vector<ChartPoint> points;  // a polyline
  Pixel colour = 0;
  double width = 1;
  bool clipped = false;  // kept inside the plot area
};

struct ChartBox {
  double x = 0, y = 0, width = 0, height = 0;
  Pixel stroke = 0;
  std::optional<Pixel> fill;  // with its alpha in the top byte
};

struct ChartText {
  enum class Anchor { Start, Middle, End };
  ChartPoint at;  // the text is centred vertically on it
  std::string text;
  Pixel colour = 0;
  Anchor anchor = Anchor::Middle;
  double rotation = 0;  // degrees, clockwise, about `at`
  bool title = false;   // the title's font: 1.3 times larger, bold
};

// A filled polygon, such as a confidence band.
struct ChartArea {
  std::vector<ChartPoint> points;
  Pixel fill = 0;  // with its alpha in the top byte
};

using ChartShape = std::variant<ChartBox, ChartLine, ChartText, ChartArea>;

struct ChartDrawing {
  double width = 0, height = 0;
  ChartBox plot;                  // the clip of the clipped lines
  std::vector<ChartShape> shapes;  // in drawing order, on white
  std::string title;
};

// A report-ready line chart of like share and unhappy share (left axis) and moves per
// frame (right axis) against frame, with a legend in a box; the margins follow the text.
ChartDrawing LayoutChart(const std::vector<ChartFrame>& frames, const std::string& title, double width, double height,
                         const TextMetrics& metrics);

// The drawing as a standalone SVG document.
std::string ChartSvg(const ChartDrawing& drawing, double fontPixels);

}  // namespace vellorin::output
