// SPDX-License-Identifier: Apache-2.0
#include "output/chart_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellorin::output {

namespace {

// Each line at least 4.5:1 against white.
constexpr Pixel ShareColour = RgbPixel(200, 40, 40), UnhappyColour = RgbPixel(163, 72, 0),
                MovesColour = RgbPixel(40, 90, 200), Black = RgbPixel(0, 0, 0), GridGrey = RgbPixel(225, 225, 225);

// A round step for about five ticks over [0, top].
double NiceStep(double top) {
  const double raw = std::max(top, 1e-9) / 5;
  double step = 1;
  while (step * 10 <= raw) step *= 10;
  while (step > raw) step /= 10;
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (step * factor >= raw) return step * factor;
  return step * 10;
}

// Counts tick at whole numbers.
double WholeStep(double top) { return std::max(1.0, NiceStep(top)); }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

TextMetrics EstimatedMetrics(double pixels) {
  // Average advances of a common sans-serif (DejaVu Sans) in ems: digits and most letters
  // about 0.6, narrow letters less; generous rather than tight, so that nothing overlaps.
  return {1.25 * pixels, [pixels](const std::string& text) {
            double ems = 0;
            for (unsigned char c : text) {
              if ((c & 0xc0) == 0x80) continue;  // a UTF-8 continuation byte
              ems += std::string_view(" .,:;ijlt|!()[]'").find(char(c)) != std::string_view::npos ? 0.35
                     : (c >= 'A' && c <= 'Z') || c == 'm' || c == 'w'                              ? 0.75
                                                                                                    : 0.62;
            }
            return ems * pixels;
          }};
}

ChartDrawing LayoutChart(const std::vector<ChartFrame>& frames, const std::string& title, double width, double height,
                         const TextMetrics& metrics) {
  ChartDrawing d;
  d.width = width;
  d.height = height;
  d.title = title;
  const int lastFrame = frames.empty() ? 1 : std::max(1, frames.back().frame);
  std::uint64_t maxMoves = 1;
  for (const ChartFrame& r : frames) maxMoves = std::max(maxMoves, r.moves);
  const double movesStep = WholeStep(double(maxMoves));
  const double movesTop = movesStep * std::ceil(double(maxMoves) / movesStep);
  // Margins that fit the text: tick labels, axis titles and the chart's title.
  const double line = metrics.lineHeight;
  const double left = std::round(metrics.width("0.0") + 2 * line + 12);
  const double right = std::round(metrics.width(Fixed(movesTop, 0)) + 2 * line + 12);
  // Below the title, a row for the legend: above the plot, never over the curves (which
  // start at the top left, where moves are highest).
  const double top = std::round(3.6 * line + 14);
  const double bottom = std::round(height - (2.5 * line + 12));
  ChartBox& plot = d.plot;
  plot = {left, top, width - left - right, bottom - top, Black, std::nullopt};
  auto xOf = [&](double frame) { return plot.x + plot.width * frame / lastFrame; };
  auto yShare = [&](double share) { return plot.y + plot.height - plot.height * share; };
  auto yMoves = [&](double moves) { return plot.y + plot.height - plot.height * moves / movesTop; };
  auto text = [&](double x, double y, std::string words, Pixel colour, ChartText::Anchor anchor, double rotation = 0) {
    d.shapes.push_back(ChartText{{x, y}, std::move(words), colour, anchor, rotation, false});
  };
  using Anchor = ChartText::Anchor;

  // Grid, frame and ticks.
  for (int i = 1; i < 5; ++i) d.shapes.push_back(ChartLine{{{plot.x, yShare(i / 5.0)}, {plot.x + plot.width, yShare(i / 5.0)}}, GridGrey});
  d.shapes.push_back(plot);
  const double frameStep = WholeStep(lastFrame);
  for (double f = 0; f <= lastFrame + 1e-9; f += frameStep) {
    d.shapes.push_back(ChartLine{{{xOf(f), plot.y + plot.height}, {xOf(f), plot.y + plot.height + 5}}, Black});
    text(xOf(f), plot.y + plot.height + 6 + line / 2, Fixed(f, 0), Black, Anchor::Middle);
  }
  for (int i = 0; i <= 5; ++i) text(plot.x - 6, yShare(i / 5.0), Fixed(i / 5.0, 1), ShareColour, Anchor::End);
  for (double m = 0; m <= movesTop + 1e-9; m += movesStep)
    text(plot.x + plot.width + 6, yMoves(m), Fixed(m, 0), MovesColour, Anchor::Start);

  // Axis titles and the chart's title.
  const double middle = plot.y + plot.height / 2;
  text(plot.x + plot.width / 2, plot.y + plot.height + 8 + 1.5 * line, "frame", Black, Anchor::Middle);
  text(4 + line / 2, middle, "share of agents or neighbours", ShareColour, Anchor::Middle, -90);
  text(width - 4 - line / 2, middle, "moves per frame", MovesColour, Anchor::Middle, 90);
  d.shapes.push_back(ChartText{{width / 2, 4 + 0.7 * line}, title, Black, Anchor::Middle, 0, true});

  // The three series, moves first so that the shares are drawn over them.
  ChartLine share{{}, ShareColour, 2.5, true}, unhappy{{}, UnhappyColour, 2.0, true}, moves{{}, MovesColour, 1.5, true};
  for (const ChartFrame& r : frames) {
    share.points.push_back({xOf(r.frame), yShare(r.likeShare)});
    unhappy.points.push_back({xOf(r.frame), yShare(r.unhappyShare)});
    if (r.frame > 0) moves.points.push_back({xOf(r.frame), yMoves(double(r.moves))});  // the start made none
  }
  for (ChartLine* series : {&moves, &unhappy, &share})
    if (!series->points.empty()) d.shapes.push_back(std::move(*series));

  // The legend, in one row between the title and the plot, centred.
  const std::pair<Pixel, const char*> legend[] = {
      {ShareColour, "like share"}, {UnhappyColour, "unhappy share"}, {MovesColour, "moves (right axis)"}};
  const double swatch = 1.5 * line, gap = line;
  double rowWidth = 0;
  for (const auto& entry : legend) rowWidth += swatch + 6 + metrics.width(entry.second) + gap;
  rowWidth -= gap;
  double x = std::max(4.0, plot.x + (plot.width - rowWidth) / 2);
  const double y = 2.2 * line + 10 + line / 2;
  for (const auto& [colour, words] : legend) {
    d.shapes.push_back(ChartLine{{{x, y}, {x + swatch, y}}, colour, 3});
    text(x + swatch + 6, y, words, Black, Anchor::Start);
    x += swatch + 6 + metrics.width(words) + gap;
  }
  return d;
}

}  // namespace vellorin::output
