// SPDX-License-Identifier: Apache-2.0
#include "output/figure_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vellorin::output {

namespace {

// Turns figure data into lists of shapes in drawing coordinates, with y growing downwards.
// LayoutCurves and LayoutHeatMap first find the range of the values, then measure text to set the
// margins, store the remaining rectangle in d.plot and place the shapes relative to it. Shapes
// pushed later lie over earlier ones, so the order of the pushes is part of the layout. Panels
// takes finished drawings and shifts copies of their shapes into a grid.
constexpr Pixel Black = RgbPixel(0, 0, 0), GridGrey = RgbPixel(225, 225, 225), LegendGrey = RgbPixel(160, 160, 160);
// Distinct on white and for the common kinds of colour blindness (Okabe and Ito).
constexpr Pixel SeriesColours[] = {RgbPixel(0, 114, 178),  RgbPixel(213, 94, 0),  RgbPixel(0, 158, 115),
                                   RgbPixel(204, 121, 167), RgbPixel(230, 159, 0), RgbPixel(86, 180, 233),
                                   RgbPixel(0, 0, 0),       RgbPixel(240, 228, 66)};

Pixel WithAlpha(Pixel colour, unsigned alpha) { return (colour & 0xffffffu) | (Pixel(alpha) << 24); }

// Round ticks over [low, high], about five, widening the range to whole steps.
struct Ticks {
  double first = 0, step = 1, last = 1;
  int decimals = 0;
};
// Aims at five steps and rounds the step up to 1, 2, 5 or 10 times a power of ten. Over [0, 7] the
// raw step is 1.4, which becomes 2, and the ticks run 0, 2, 4, 6, 8.
Ticks TicksOver(double low, double high) {
  // A range without extent would make the raw step 0 and its logarithm infinite. A lone 50 becomes
  // 45 to 55, and a lone 0 becomes -1 to 1.
  if (!(high > low)) {
    const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / 5;
  double step = std::pow(10.0, std::floor(std::log10(raw)));
  // The step starts as the power of ten at or below `raw`, so the factor 10 catches ratios above
  // 5.
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (step * factor >= raw) {
      step *= factor;
      break;
    }
  Ticks t;
  t.step = step;
  // The 1e-9 absorbs rounding: a bound that divides to 2.9999999999 or 3.0000000001 steps counts
  // as 3 and does not gain an extra step.
  t.first = std::floor(low / step + 1e-9) * step;
  t.last = std::ceil(high / step - 1e-9) * step;
  // Enough decimals to show one step: 0.05 has a logarithm of about -1.3, whose floor of -2 gives
  // two decimals, while 20 gives none.
  t.decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
  return t;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // With no decimals, -0.3 prints as "-0"; the sign is dropped there.
  return std::string(text) == "-0" ? "0" : text;
}

// Text shorter than `room` wide, cut with an ellipsis when it is not.
std::string Fitted(const std::string& text, double room, const TextMetrics& metrics) {
  if (metrics.width(text) <= room) return text;
  std::string cut = text;
  while (!cut.empty() && metrics.width(cut + "...") > room) cut.pop_back();
  // When even the dots are wider than `room`, the loop ends with an empty cut and the dots are
  // returned all the same.
  return cut + "...";
}

// A colour on the scale from dark blue (0) through teal and green to yellow (1).
Pixel ScaleColour(double t) {
  constexpr double Stops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  // Five stops make four segments. For t = 0.6 the scaled value is 2.4, so the colour lies 0.4 of
  // the way from stop 2 to stop 3. The min below keeps t = 1 in the last segment with f = 1,
  // rather than reading past the last stop.
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, int(t));
  const double f = t - i;
  auto mix = [&](int c) { return int(std::lround(Stops[i][c] + (Stops[i + 1][c] - Stops[i][c]) * f)); };
  return RgbPixel(mix(0), mix(1), mix(2));
}

// Appends text to a drawing held by reference, so both the drawing and the metrics must outlive
// it. Title centres on d.width, which has to be set beforehand, as Blank does.
struct Frame {
  ChartDrawing& d;
  const TextMetrics& metrics;
  void Text(double x, double y, std::string words, ChartText::Anchor anchor, double rotation = 0, Pixel colour = Black) {
    d.shapes.push_back(ChartText{{x, y}, std::move(words), colour, anchor, rotation, false});
  }
  void Title(const std::string& title) {
    d.shapes.push_back(ChartText{{d.width / 2, 4 + 0.7 * metrics.lineHeight}, title, Black, ChartText::Anchor::Middle, 0, true});
  }
};

// A point's mark: a square, or a ring of one around white (hollow) that reads as apart even small.
void Mark(ChartDrawing& d, double x, double y, Pixel colour, bool hollow) {
  // The square is centred on the point; the white one pushed after it leaves a ring 2 wide.
  d.shapes.push_back(ChartBox{x - 4, y - 4, 8, 8, colour, colour});
  if (hollow) d.shapes.push_back(ChartBox{x - 2, y - 2, 4, 4, RgbPixel(255, 255, 255), RgbPixel(255, 255, 255)});
}

// A drawing of this size and title, with nothing on it yet.
ChartDrawing Blank(double width, double height, const std::string& title) {
  ChartDrawing d;
  d.width = width;
  d.height = height;
  d.title = title;
  return d;
}

}  // namespace

// A non-empty xNumbers selects the numeric axis and takes precedence over xValues. Point i of each
// curve belongs to position i, so on a numeric axis a curve must not have more points than
// xNumbers. The numbers must ascend, since the first and last are taken as the ends of the axis.
ChartDrawing LayoutCurves(const CurveFigure& figure, double width, double height, const TextMetrics& metrics) {
  ChartDrawing d = Blank(width, height, figure.title);
  Frame f{d, metrics};
  using Anchor = ChartText::Anchor;
  const std::size_t positions = figure.xNumbers.empty() ? figure.xValues.size() : figure.xNumbers.size();
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const Curve& curve : figure.curves)
    for (const auto& point : curve.points)
      if (point) {
        // The mean is included as well, so that it stays on the scale even if it lies outside its
        // own band.
        low = std::min({low, point->low, point->mean});
        high = std::max({high, point->high, point->mean});
      }
  // With no point present, `low` is still infinite and the axis falls back to 0 to 1.
  if (!std::isfinite(low)) low = 0, high = 1;
  // A shared range can widen the scale but not narrow it: data from 2 to 12 with a range of 0 to
  // 10 gives 0 to 12.
  if (figure.yRange) low = std::min(low, figure.yRange->first), high = std::max(high, figure.yRange->second);
  const Ticks y = TicksOver(low, high);
  const double line = metrics.lineHeight;
  double labelWidth = 0;
  // Adding the step repeatedly gathers rounding error; half a step of slack keeps the last tick
  // from being missed. The drawing loops below use the same bound, so the labels measured here are
  // the ones drawn.
  for (double v = y.first; v <= y.last + y.step / 2; v += y.step) labelWidth = std::max(labelWidth, metrics.width(Fixed(v, y.decimals)));
  const bool legend = figure.curves.size() > 1 || !figure.note.empty();
  double legendWidth = metrics.width(figure.note);
  for (const Curve& curve : figure.curves) legendWidth = std::max(legendWidth, metrics.width(curve.name));
  // Less the gap, swatch and padding used below, the text is left its widest label plus half a
  // line minus 2. The cap of a third of the width keeps long names from squeezing out the plot;
  // Fitted then shortens them.
  legendWidth = legend ? std::min(legendWidth + 2 * line + 24, width / 3) : 0;
  // The left margin holds the tick labels and the upright axis name. With a line height of 10 and
  // labels 20 wide it is 52, and the bottom margin of 37 holds tick labels and the x name.
  const double left = std::round(labelWidth + 2 * line + 12), right = std::round(16 + legendWidth);
  const double top = std::round(2.2 * line + 10), bottom = std::round(height - (2.5 * line + 12));
  ChartBox& plot = d.plot;
  plot = {left, top, width - left - right, bottom - top, Black, std::nullopt};

  // x: named positions evenly spaced with half a step of margin, or numbers on a scale.
  Ticks x;
  // The axis starts at zero unless the numbers go below it: 10 to 100 is drawn from 0 to 100 in
  // steps of 20.
  if (!figure.xNumbers.empty()) x = TicksOver(std::min(0.0, figure.xNumbers.front()), figure.xNumbers.back());
  auto xAt = [&](std::size_t i) {
    // Four names over a width of 400 are centred at 50, 150, 250 and 350. The max avoids dividing
    // by zero when there are no positions.
    if (figure.xNumbers.empty()) return plot.x + plot.width * (double(i) + 0.5) / double(std::max<std::size_t>(1, positions));
    return plot.x + plot.width * (figure.xNumbers[i] - x.first) / (x.last - x.first);
  };
  // Inverted because y grows downwards: y.first falls on the bottom edge and y.last on the top.
  auto yAt = [&](double v) { return plot.y + plot.height - plot.height * (v - y.first) / (y.last - y.first); };

  for (double v = y.first; v <= y.last + y.step / 2; v += y.step) {
    d.shapes.push_back(ChartLine{{{plot.x, yAt(v)}, {plot.x + plot.width, yAt(v)}}, GridGrey});
    f.Text(plot.x - 6, yAt(v), Fixed(v, y.decimals), Anchor::End);
  }
  // The frame goes in after the grid, so grid lines do not run over its edges.
  d.shapes.push_back(plot);
  if (figure.xNumbers.empty()) {
    const double room = plot.width / double(std::max<std::size_t>(1, positions)) - 4;
    for (std::size_t i = 0; i < positions; ++i) {
      d.shapes.push_back(ChartLine{{{xAt(i), plot.y + plot.height}, {xAt(i), plot.y + plot.height + 5}}, Black});
      f.Text(xAt(i), plot.y + plot.height + 6 + line / 2, Fitted(figure.xValues[i], room, metrics), Anchor::Middle);
    }
  } else {
    for (double v = x.first; v <= x.last + x.step / 2; v += x.step) {
      // Ticks fall on round values rather than on data positions, so xAt, which takes an index,
      // cannot place them.
      const double at = plot.x + plot.width * (v - x.first) / (x.last - x.first);
      d.shapes.push_back(ChartLine{{{at, plot.y + plot.height}, {at, plot.y + plot.height + 5}}, Black});
      f.Text(at, plot.y + plot.height + 6 + line / 2, Fixed(v, x.decimals), Anchor::Middle);
    }
  }
  f.Text(plot.x + plot.width / 2, plot.y + plot.height + 8 + 1.5 * line, figure.xLabel, Anchor::Middle);
  f.Text(4 + line / 2, plot.y + plot.height / 2, figure.yLabel, Anchor::Middle, -90);
  f.Title(figure.title);

  // Bands first, then the means over them; a point alone gets a mark of its own.
  for (std::size_t c = 0; c < figure.curves.size(); ++c) {
    // Colours repeat after eight curves; the legend takes the same remainder, so each swatch
    // matches its curve.
    const Pixel colour = SeriesColours[c % std::size(SeriesColours)];
    const Curve& curve = figure.curves[c];
    // Each run of present points makes one band and one line.
    for (std::size_t i = 0; i < curve.points.size();) {
      // A missing point ends a run and is not bridged: present, present, missing, present gives
      // one band over positions 0 and 1, and a lone point at 3.
      if (!curve.points[i]) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < curve.points.size() && curve.points[end]) ++end;
      ChartArea band{{}, WithAlpha(colour, 0x40)};
      ChartLine mean{{}, colour, 2};
      for (std::size_t k = i; k < end; ++k) {
        band.points.push_back({xAt(k), yAt(curve.points[k]->high)});
        mean.points.push_back({xAt(k), yAt(curve.points[k]->mean)});
      }
      // The upper edge was added left to right; the lower edge is added right to left, so the
      // outline does not cross itself. The test comes before the decrement, which lets the
      // unsigned index reach 0 safely when i is 0.
      for (std::size_t k = end; k-- > i;) band.points.push_back({xAt(k), yAt(curve.points[k]->low)});
      // A band or line through one point has no width and would not show.
      if (end - i == 1) {  // an interval bar and a dot
        const double at = xAt(i);
        d.shapes.push_back(ChartLine{{{at, yAt(curve.points[i]->low)}, {at, yAt(curve.points[i]->high)}}, colour, 2});
      } else {
        d.shapes.push_back(std::move(band));
        d.shapes.push_back(std::move(mean));
      }
      // Settings' values get a mark each (frames are too many): hollow ones stand apart.
      for (std::size_t k = i; k < end; ++k)
        if (figure.xNumbers.empty() || end - i == 1 || curve.points[k]->hollow)
          Mark(d, xAt(k), yAt(curve.points[k]->mean), colour, curve.points[k]->hollow);
      i = end;
    }
  }
  if (legend) {
    const bool named = figure.curves.size() > 1;
    // Three curves and a note make four rows, with the note centred 3.5 lines down. With a single
    // curve, the note is the only row.
    const double swatch = 1.5 * line, rows = double(named ? figure.curves.size() : 0) + (figure.note.empty() ? 0 : 1);
    const ChartBox box{plot.x + plot.width + 8, plot.y, legendWidth - 8, rows * line + 12, LegendGrey, std::nullopt};
    d.shapes.push_back(box);
    for (std::size_t c = 0; named && c < figure.curves.size(); ++c) {
      const double lx = box.x + 6, ly = box.y + 6 + line * (double(c) + 0.5);
      d.shapes.push_back(ChartLine{{{lx, ly}, {lx + swatch, ly}}, SeriesColours[c % std::size(SeriesColours)], 3});
      f.Text(lx + swatch + 6, ly, Fitted(figure.curves[c].name, box.width - swatch - 18, metrics), Anchor::Start);
    }
    if (!figure.note.empty()) {
      const double lx = box.x + 6, ly = box.y + 6 + line * (rows - 0.5);
      Mark(d, lx + swatch / 2, ly, Black, true);
      f.Text(lx + swatch + 6, ly, Fitted(figure.note, box.width - swatch - 18, metrics), Anchor::Start);
    }
  }
  return d;
}

// Cells are indexed row by row with xValues.size() cells in each row, so `cells` and `hollow` must
// share that order. The range found in the first pass drives the colours, the number of decimals
// and the labels of the scale.
ChartDrawing LayoutHeatMap(const HeatFigure& figure, double width, double height, const TextMetrics& metrics) {
  ChartDrawing d = Blank(width, height, figure.title);
  Frame f{d, metrics};
  using Anchor = ChartText::Anchor;
  const double line = metrics.lineHeight;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const auto& cell : figure.cells)
    if (cell) low = std::min(low, *cell), high = std::max(high, *cell);
  if (!std::isfinite(low)) low = 0, high = 1;
  double yLabelWidth = 0;
  for (const std::string& value : figure.yValues) yLabelWidth = std::max(yLabelWidth, metrics.width(value));
  // Long row names may take at most a fifth of the width; they are cut to this same width when
  // drawn.
  yLabelWidth = std::min(yLabelWidth, width / 5);
  // Precision follows the spread of the values: 250 gives no decimals, 5 gives two and 0.4 gives
  // three.
  const int decimals = high - low >= 100 ? 0 : high - low >= 1 ? 2 : 3;
  const double scaleWidth = std::max(metrics.width(Fixed(high, decimals)), metrics.width(Fixed(low, decimals))) + 3 * line;
  // The value's name stands upright beside the scale, whole.
  const double left = std::round(yLabelWidth + 2 * line + 14),
               right = std::round(scaleWidth + 16 + (figure.valueLabel.empty() ? 0 : line + 4));
  const double top = std::round(2.2 * line + 10), bottom = std::round(height - (2.5 * line + 12));
  ChartBox& plot = d.plot;
  plot = {left, top, width - left - right, bottom - top, Black, std::nullopt};
  // At least one row and column, so that the cell size below is not a division by zero.
  const std::size_t columns = std::max<std::size_t>(1, figure.xValues.size()), rows = std::max<std::size_t>(1, figure.yValues.size());
  const double cellWidth = plot.width / double(columns), cellHeight = plot.height / double(rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t at = r * columns + c;
      // A cell without a value, or beyond the end of a short `cells`, is left undrawn.
      if (at >= figure.cells.size() || !figure.cells[at]) continue;
      const double value = *figure.cells[at];
      // When all values are equal there is no span to divide by, and they take the middle colour.
      const double t = high > low ? (value - low) / (high - low) : 0.5;
      // Row 0 at the bottom, as a y axis reads.
      const double x = plot.x + cellWidth * double(c), y = plot.y + plot.height - cellHeight * double(r + 1);
      d.shapes.push_back(ChartBox{x, y, cellWidth, cellHeight, ScaleColour(t), ScaleColour(t)});
      const std::string text = Fixed(value, decimals);
      // The upper end of the scale is light, so dark ink is used there and white below.
      const Pixel ink = t > 0.6 ? Black : RgbPixel(255, 255, 255);
      if (metrics.width(text) + 4 < cellWidth && line < cellHeight)
        f.Text(x + cellWidth / 2, y + cellHeight / 2, text, Anchor::Middle, 0, ink);
      if (at < figure.hollow.size() && figure.hollow[at]) {
        // The mark shrinks with the cell: a cell of 20 by 40 gets one of 5, set 2 in from the top
        // right corner.
        const double mark = std::min({7.0, cellWidth / 4, cellHeight / 4});
        d.shapes.push_back(ChartBox{x + cellWidth - mark - 2, y + 2, mark, mark, ink, std::nullopt});
      }
    }
  d.shapes.push_back(plot);
  for (std::size_t c = 0; c < figure.xValues.size(); ++c)
    f.Text(plot.x + cellWidth * (double(c) + 0.5), plot.y + plot.height + 6 + line / 2,
           Fitted(figure.xValues[c], cellWidth - 4, metrics), Anchor::Middle);
  for (std::size_t r = 0; r < figure.yValues.size(); ++r)
    f.Text(plot.x - 6, plot.y + plot.height - cellHeight * (double(r) + 0.5), Fitted(figure.yValues[r], yLabelWidth, metrics),
           Anchor::End);
  f.Text(plot.x + plot.width / 2, plot.y + plot.height + 8 + 1.5 * line, figure.xLabel, Anchor::Middle);
  f.Text(4 + line / 2, plot.y + plot.height / 2, figure.yLabel, Anchor::Middle, -90);
  f.Title(figure.title);

  // The scale: a bar of bands from low (bottom) to high, its ends and middle labelled.
  const double barX = plot.x + plot.width + 12, barWidth = line;
  constexpr int Steps = 32;
  for (int i = 0; i < Steps; ++i) {
    // Each band takes the colour at its own middle: band 0, at the bottom, uses t = 1/64.
    const double t = (i + 0.5) / Steps;
    const double y = plot.y + plot.height * (1 - double(i + 1) / Steps);
    // The extra half unit overlaps the band below, so no seam shows between them.
    d.shapes.push_back(ChartBox{barX, y, barWidth, plot.height / Steps + 0.5, ScaleColour(t), ScaleColour(t)});
  }
  d.shapes.push_back(ChartBox{barX, plot.y, barWidth, plot.height, Black, std::nullopt});
  for (double t : {0.0, 0.5, 1.0})
    f.Text(barX + barWidth + 4, plot.y + plot.height * (1 - t), Fixed(low + (high - low) * t, decimals), Anchor::Start);
  if (!figure.valueLabel.empty())
    f.Text(width - 4 - line / 2, plot.y + plot.height / 2, Fitted(figure.valueLabel, plot.height, metrics), Anchor::Middle, 90);
  return d;
}

// The first panel's size sets the whole grid, so the panels should be of one size. `columns` must
// be positive, as it is a divisor.
ChartDrawing Panels(const std::vector<ChartDrawing>& panels, int columns, const std::string& title,
                    const TextMetrics& metrics) {
  ChartDrawing d;
  d.title = title;
  if (panels.empty()) return d;
  const double top = std::round(2.2 * metrics.lineHeight + 6);
  const double panelWidth = panels.front().width, panelHeight = panels.front().height;
  // Rounds up: five panels in two columns need three rows. The width below counts only the columns
  // in use.
  const int rows = (int(panels.size()) + columns - 1) / columns;
  d.width = panelWidth * std::min<int>(columns, int(panels.size()));
  d.height = top + panelHeight * rows;
  d.plot = {0, 0, d.width, d.height, Black, std::nullopt};
  auto moved = [](ChartPoint p, double dx, double dy) { return ChartPoint{p.x + dx, p.y + dy}; };
  for (std::size_t i = 0; i < panels.size(); ++i) {
    // With two columns, panel 3 goes to column 1 of row 1, both counted from 0.
    const double dx = panelWidth * double(int(i) % columns), dy = top + panelHeight * double(int(i) / columns);
    // The shape is taken by value, so moving it leaves the caller's panel as it was.
    for (ChartShape shape : panels[i].shapes) {
      if (auto* box = std::get_if<ChartBox>(&shape)) box->x += dx, box->y += dy;
      else if (auto* polyline = std::get_if<ChartLine>(&shape)) {
        polyline->clipped = false;
        for (ChartPoint& p : polyline->points) p = moved(p, dx, dy);
      } else if (auto* area = std::get_if<ChartArea>(&shape)) {
        for (ChartPoint& p : area->points) p = moved(p, dx, dy);
      } else if (auto* text = std::get_if<ChartText>(&shape)) {
        text->at = moved(text->at, dx, dy);
        text->title = false;  // the panel's own title, in the body's font
      }
      d.shapes.push_back(std::move(shape));
    }
  }
  d.shapes.push_back(ChartText{{d.width / 2, 4 + 0.7 * metrics.lineHeight}, title, Black, ChartText::Anchor::Middle, 0, true});
  return d;
}

}  // namespace vellorin::output
