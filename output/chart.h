#pragma once

#include <QImage>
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

// A report-ready line chart of like share and unhappy share (left axis) and moves per
// frame (right axis) against frame.
// 960 x 540 pixels at scale 1.
QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, double scale = 1.0);

}  // namespace vellorin::output
