// SPDX-License-Identifier: Apache-2.0
// The run's chart as laid out for every back end: the legend stands clear of the curves.
#include <gtest/gtest.h>

#include "output/chart_layout.h"

namespace vellorin::output {
namespace {

// A run whose curves begin where a legend in the plot's corner would sit: most moves and
// the highest shares in the first frames.
std::vector<ChartFrame> EarlyPeaks() {
  std::vector<ChartFrame> frames;
  for (int f = 1; f <= 60; ++f) frames.push_back({f, 1.0 - f / 200.0, 0.9 - f / 80.0, std::uint64_t(100000 / f)});
  return frames;
}

TEST(ChartLayout, TheLegendStandsAboveThePlotWithinTheChart) {
  for (const double width : {420.0, 640.0, 900.0}) {
    SCOPED_TRACE(width);
    const ChartDrawing chart = LayoutChart(EarlyPeaks(), "A run", width, 320, EstimatedMetrics(12));
    int legendEntries = 0;
    for (const ChartShape& shape : chart.shapes) {
      if (const auto* words = std::get_if<ChartText>(&shape)) {
        if (words->text != "like share" && words->text != "unhappy share" && words->text != "moves (right axis)") continue;
        ++legendEntries;
        EXPECT_LT(words->at.y, chart.plot.y) << words->text;
        EXPECT_GT(words->at.y, 12 * 1.25) << words->text;  // below the title's line
        EXPECT_LE(words->at.x + EstimatedMetrics(12).width(words->text), width) << words->text;
      }
      if (const auto* line = std::get_if<ChartLine>(&shape); line && !line->clipped && line->width == 3) {
        for (const ChartPoint& point : line->points) EXPECT_LT(point.y, chart.plot.y);
      }
    }
    EXPECT_EQ(legendEntries, 3);
  }
}

}  // namespace
}  // namespace vellorin::output
