// SPDX-License-Identifier: Apache-2.0
#include "output/run_chart.h"

#include "output/chart_layout.h"

namespace vellorin::output {

std::string RunChartSvg(const RunSpec& run, const std::vector<FrameRecord>& frames) {
  const std::string title = "Vellorin: seed " + std::to_string(run.seed) + ", " +
                            (run.map ? "threshold map " + std::to_string(*run.map + 1) : "threshold " + run.threshold);
  // Moves per frame: a thinned table's row holds the moves of the frames since the row before.
  std::vector<ChartFrame> chart;
  // The starting world's row (frame 0) has made no moves.
  int previous = 0;
  for (const FrameRecord& r : frames) {
    chart.push_back({r.frame, r.measures.likeShare, r.measures.unhappyShare,
                     r.frame > previous ? r.moves / std::uint64_t(r.frame - previous) : 0});
    previous = r.frame;
  }
  constexpr double ChartWidth = 960, ChartHeight = 540, FontPixels = 13;
  return ChartSvg(LayoutChart(chart, title, ChartWidth, ChartHeight, EstimatedMetrics(FontPixels)), FontPixels);
}

}  // namespace vellorin::output
