// SPDX-License-Identifier: Apache-2.0
#pragma once

// The chart painted with QPainter, for the window: the layout is chart_layout's, measured
// in the window's own font.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <vector>

#include "output/chart_layout.h"

namespace vellorin::output {

// How big a chart is drawn: its size in logical pixels, the screen's pixels per logical
// pixel (2 on a high-density screen: the picture is that much larger, never blurred), and
// its text's font. The margins follow the text.
struct ChartStyle {
  int width = 960, height = 540;
  double pixelRatio = 1.0;
  QFont font = QFont("Sans Serif", 10);
};

// The font's own measures, for LayoutChart.
TextMetrics MetricsOf(const QFont& font);

// The chart laid out in the style's size and font.
ChartDrawing LayoutChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style);

// The chart as a picture.
QImage DrawChart(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style = {});

// A laid-out chart painted on any device, in `font`.
void PaintChart(QPainter& painter, const ChartDrawing& drawing, const QFont& font);

// The chart as SVG, laid out in the style's font.
std::string ChartSvg(const std::vector<ChartFrame>& frames, const QString& title, const ChartStyle& style = {});

}  // namespace vellorin::output
