#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <vector>

#include <cstdint>

namespace vellorin::output {

// One frame of a chart.
struct ChartFrame {
  int frame = 0;
  double likeShare = 0;
  double unhappyShare = 0;
  std::uint64_t moves = 0;
};

// How big a chart is drawn: its size in logical pixels, the screen's pixels per logical
// pixel (2 on a high-density screen: the picture is that much larger, never blurred), and
// its text's font. The margins follow the text.
struct ChartStyle {
  int width = 960, height = 540;
  double pixelRatio = 1.0;
  QFont font = QFont("Sans Serif", 10);
};

// A report-ready line chart of like share and unhappy share (left axis) and moves per
// frame (right axis) against frame, with a legend in a box.
QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style = {});

// The same chart painted on any device (an SVG generator, say), style.width x style.height.
void PaintChart(QPainter& painter, const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style);

}  // namespace vellorin::output
