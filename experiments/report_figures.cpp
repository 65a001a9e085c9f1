// SPDX-License-Identifier: Apache-2.0
#include "experiments/report_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "output/figure_layout.h"

namespace vellorin::experiments::reporting {

namespace {

// A value as a number ("30%" is 30), when it reads as one.
bool Numeric(const std::string& text) {
  double value = 0;
  // One trailing percent sign is left outside the parsed range. The empty test comes first because
  // back() must not be called on an empty string.
  const char* end = text.data() + text.size() - (!text.empty() && text.back() == '%' ? 1 : 0);
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text has to be consumed: "30%" and "0.5" pass, while "30 %" fails because parsing
  // stops at the space. A lone "%" leaves an empty range, which from_chars reports as an error.
  return !text.empty() && error == std::errc() && stop == end;
}

// One value that is not a number makes the whole axis non-numeric; an axis without values would
// count as numeric.
bool AllNumeric(const Axis& axis) { return std::all_of(axis.values.begin(), axis.values.end(), Numeric); }

// Lines for an axis of at most this many levels; more make panels.
constexpr std::size_t MostLines = 8;

// Drawings split into pages of at most PanelsPerPage panels, named file, file-2, ...
void AddPages(std::vector<Figure>& figures, const std::string& stem, const std::string& caption, const std::string& title,
              const std::vector<output::ChartDrawing>& panels, const output::TextMetrics& metrics) {
  // The division rounds up, so one panel more than PanelsPerPage makes a second page. Panels
  // beyond MostPages full pages are dropped, which the caption then says, and no panels at all
  // give no figure.
  const std::size_t pages = std::min(MostPages, (panels.size() + PanelsPerPage - 1) / PanelsPerPage);
  for (std::size_t page = 0; page < pages; ++page) {
    const auto from = panels.begin() + std::ptrdiff_t(page * PanelsPerPage);
    const auto to = panels.begin() + std::ptrdiff_t(std::min(panels.size(), (page + 1) * PanelsPerPage));
    std::string file = stem;
    // The page counter starts at 0 and the first page keeps the bare stem, so page 1 becomes "-2".
    if (page > 0) file += '-' + std::to_string(page + 1);
    file += ".svg";
    std::string said = caption;
    // A single page needs no panel range. Otherwise the caption counts panels from 1 and stops at
    // the real total on a short last page.
    if (panels.size() > PanelsPerPage)
      said += " Panels " + std::to_string(page * PanelsPerPage + 1) + "-" +
              std::to_string(std::min(panels.size(), (page + 1) * PanelsPerPage)) + " of " + std::to_string(panels.size()) +
              (panels.size() > MostPages * PanelsPerPage ? " (the first " + std::to_string(MostPages * PanelsPerPage) +
                                                               " are drawn; aggregate.csv has every one)."
                                                         : ".");
    figures.push_back({std::move(file), said, output::Panels({from, to}, 3, title, metrics)});
  }
}

// Every combination of the panel axes' values, the first axis slowest.
std::vector<std::vector<std::size_t>> PanelKeys(const std::vector<Axis>& axes, const std::vector<std::size_t>& panels) {
  // Counts like an odometer whose last panel axis turns fastest. Panel axes of 2 and 3 values give
  // (0,0), (0,1), (0,2), (1,0), (1,1), (1,2). Each panel axis needs at least one value, because
  // the wrap test is an equality made after the increment.
  std::vector<std::vector<std::size_t>> keys;
  // A key has one index for every axis of the grid, not just the panel axes. The other entries
  // stay 0 for the caller to overwrite.
  std::vector<std::size_t> at(axes.size(), 0);
  for (;;) {
    // The key is stored before it is advanced, so an empty panel list still yields one key of
    // zeros.
    keys.push_back(at);
    std::size_t k = panels.size();
    while (k > 0 && ++at[panels[k - 1]] == axes[panels[k - 1]].values.size()) at[panels[--k]] = 0;
    // k falls by one for each axis that wrapped to 0. Reaching 0 means that they all wrapped, so
    // every combination has been stored.
    if (k == 0) return keys;
  }
}

// The panels laid out on one y scale: the range of every point of every panel.
std::vector<output::ChartDrawing> OnOneScale(std::vector<output::CurveFigure> figures, const output::TextMetrics& metrics) {
  // The range starts inside out, so the first point present sets both ends.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const output::CurveFigure& figure : figures)
    for (const output::Curve& curve : figure.curves)
      for (const auto& point : curve.points)
        if (point) low = std::min({low, point->low, point->mean}), high = std::max({high, point->high, point->mean});
  std::vector<output::ChartDrawing> panels;
  for (output::CurveFigure& figure : figures) {
    // low is still infinite when no panel has a point; the range is then left unset rather than
    // handed on as infinities.
    if (std::isfinite(low)) figure.yRange = std::pair(low, high);
    panels.push_back(output::LayoutCurves(figure, 480, 320, metrics));
  }
  return panels;
}

// "groups and density": the names of these axes.
std::string AxisNames(const std::vector<Axis>& axes, const std::vector<std::size_t>& which) {
  std::string names;
  for (std::size_t a : which) names += (names.empty() ? "" : " and ") + axes[a].name;
  return names;
}

// Gives text such as "groups 3, density 0.7". The key is indexed by axis number, the same number
// that picks the name. Without panel axes the text is empty.
std::string PanelTitle(const std::vector<Axis>& axes, const std::vector<std::size_t>& panels, const std::vector<std::size_t>& key) {
  std::string text;
  for (std::size_t a : panels) text += (text.empty() ? "" : ", ") + axes[a].name + " " + axes[a].values[key[a]];
  return text;
}

}  // namespace

std::string ChooseRoles(const std::vector<Axis>& axes, const std::string& named, AxisRoles& roles) {
  // Roles left from an earlier call are cleared first, so they are also at their defaults when an
  // error is returned. An empty return string means success.
  roles = AxisRoles{};
  if (axes.empty()) return {};
  if (!named.empty()) {
    const auto found = std::find_if(axes.begin(), axes.end(), [&](const Axis& axis) { return axis.name == named; });
    if (found == axes.end()) {
      std::string varied;
      for (const Axis& axis : axes) varied += (varied.empty() ? "" : ", ") + axis.name;
      return "report --x: '" + named + "' is not a setting the grid varies (" + varied + ")";
    }
    roles.x = std::size_t(found - axes.begin());
  } else {
    // The numeric setting with the most levels; failing that, any with the most.
    bool numeric = false;
    // The first numeric axis displaces any text axis, however many levels that has. After that
    // only a numeric axis with strictly more levels wins, so ties go to the earlier one. With text
    // of 5 levels, numbers of 3, numbers of 4 and text of 9, the choice goes from the first to the
    // second to the third and stays there.
    for (std::size_t a = 0; a < axes.size(); ++a) {
      const bool isNumeric = AllNumeric(axes[a]);
      if ((isNumeric && !numeric) || (isNumeric == numeric && axes[a].values.size() > axes[roles.x].values.size())) {
        roles.x = a;
        numeric = isNumeric;
      }
    }
  }
  std::vector<std::size_t> others;
  for (std::size_t a = 0; a < axes.size(); ++a)
    if (a != roles.x) others.push_back(a);
  if (others.empty()) return {};
  // min_element returns the first of equals, so of two axes with the same number of levels the
  // earlier one is taken.
  const auto fewest = std::min_element(others.begin(), others.end(), [&](std::size_t p, std::size_t q) {
    return axes[p].values.size() < axes[q].values.size();
  });
  // With one other axis, 8 levels still become 8 lines, while 9 turn the figure into a heat map.
  if (others.size() == 1 && axes[others[0]].values.size() > MostLines) {
    roles.heatMap = true;
    roles.lines = others[0];  // the heat map's y axis
    return {};
  }
  // The shortest axis gets the lines. With others of 3 and 12 levels there are 12 panels of 3
  // lines each. With 9 and 10 levels neither fits, lines stays unset and both go to the panels, 90
  // of them with one curve each.
  if (axes[*fewest].values.size() <= MostLines) roles.lines = *fewest;
  for (std::size_t a : others)
    if (!roles.lines || a != *roles.lines) roles.panels.push_back(a);
  return {};
}

FigureContext ContextOf(const GridAxes& grid, const Grouping& grouping, const Spreads& spreads,
                        const output::TextMetrics& metrics, const AxisRoles& roles) {
  // The last three members start out empty and are filled in below.
  FigureContext context{grid, grouping, spreads, metrics, roles, {}, 0, {}};
  // Runs that ended at the frame cap though a stop rule could have ended them.
  for (const Group& group : grouping.Groups()) {
    // The range test has to come before RunAt, which is asked only about combinations the grid
    // has. Groups whose rule is Never are left out because reaching the cap is their normal end,
    // not a cut.
    const bool stopRule = group.first < grid.Combinations() &&
                          grid.RunAt(grid.RunOf(0, group.first)).settings.stopWhen != StopRule::Never;
    const std::size_t cut = stopRule ? group.ended[0] : 0;
    // One entry is pushed for every group, also when nothing was cut, so that capped can be
    // indexed by the same group number as the groups and spreads.
    context.capped.push_back(cut > 0);
    context.cappedRuns += cut;
  }
  // Settings the grid varies are left out here, since their values differ from run to run.
  std::string fixed;
  for (const auto& [name, value] : grid.model)
    if (std::none_of(grid.vary.begin(), grid.vary.end(), [&](const VaryAxis& axis) { return axis.setting == name; }))
      fixed += (fixed.empty() ? "" : ", ") + name + " " + value;
  // The text begins with a space because it is appended directly after the full stop of a caption.
  context.fixed = " Fixed: " + (fixed.empty() ? std::string() : fixed + ", ") + "frame cap " + std::to_string(grid.frames) +
                  ", block side " + std::to_string(grid.blockSide) + " (the rest at their defaults, listed above).";
  return context;
}

std::vector<Figure> MeasureFigures(const FigureContext& context, const std::vector<std::size_t>& measures) {
  const Grouping& grouping = context.grouping;
  const std::vector<Axis>& axes = grouping.Axes();
  const AxisRoles& roles = context.roles;
  std::vector<Figure> figures;
  if (axes.empty()) return figures;
  // The order here is the order of the figures, whatever the order of the requested measures.
  const char* const Shown[] = {"final_like_share", "final_unhappy_share", "final_segregation_coefficient",
                               "final_theil_h", "final_dissimilarity", "frames_run"};
  auto bandOf = [&](std::size_t g, std::size_t c) -> std::optional<output::BandPoint> {
    const auto found = context.spreads[g].find(c);
    // A measure without a single value gives no point instead of one at zero.
    if (found == context.spreads[g].end() || found->second.n == 0) return std::nullopt;
    return output::BandPoint{found->second.mean, found->second.DrawnLow(), found->second.DrawnHigh(), context.capped[g]};
  };
  const std::string hollow =
      context.cappedRuns == 0 ? std::string()
                              : " Hollow marks: combinations with runs cut off at the frame cap before the stop rule "
                                "ended them (" + std::to_string(context.cappedRuns) + " of " +
                                    std::to_string(grouping.Runs()) + " runs), whose measures are those at the cap.";
  const std::string note = context.cappedRuns == 0 ? std::string() : "at frame cap";
  // A curve per value of the lines' axis (or one curve) over x, the other axes as in `key`.
  auto curvesOver = [&](std::size_t c, std::vector<std::size_t> key) {
    // The key is this lambda's own copy. Its x and lines entries are overwritten for each point,
    // so only the panel entries given by the caller matter.
    output::CurveFigure figure;
    figure.xLabel = axes[roles.x].name;
    figure.yLabel = Readable(grouping.Header()[c]);
    figure.xValues = axes[roles.x].values;
    figure.note = note;
    // Without a lines axis there is a single curve, and its name stays empty.
    const std::size_t curves = roles.lines ? axes[*roles.lines].values.size() : 1;
    for (std::size_t s = 0; s < curves; ++s) {
      output::Curve curve{roles.lines ? axes[*roles.lines].name + " " + axes[*roles.lines].values[s] : std::string(), {}};
      for (std::size_t x = 0; x < axes[roles.x].values.size(); ++x) {
        key[roles.x] = x;
        if (roles.lines) key[*roles.lines] = s;
        const auto g = grouping.At(key);
        // A combination without a group still pushes an empty point, because points are matched to
        // xValues by position.
        curve.points.push_back(g ? bandOf(*g, c) : std::nullopt);
      }
      figure.curves.push_back(std::move(curve));
    }
    return figure;
  };
  for (const char* name : Shown) {
    const std::size_t c = ColumnOf(grouping.Header(), name);
    // Measures the caller did not ask for are skipped.
    if (std::find(measures.begin(), measures.end(), c) == measures.end()) continue;
    const std::string measure = Readable(name), stem = "figure-" + std::string(name);
    if (roles.heatMap) {
      output::HeatFigure heat;
      const Axis &x = axes[roles.x], &y = axes[*roles.lines];
      heat.title = measure + " by " + x.name + " and " + y.name + " (mean over seeds)";
      heat.xLabel = x.name;
      heat.yLabel = y.name;
      heat.valueLabel = measure;
      heat.xValues = x.values;
      heat.yValues = y.values;
      // Cells are stored row by row with x running fastest: with 4 x values, row 2 and column 1
      // land at index 2 * 4 + 1 = 9.
      for (std::size_t r = 0; r < y.values.size(); ++r)
        for (std::size_t col = 0; col < x.values.size(); ++col) {
          // ChooseRoles picks a heat map only when there are exactly two axes, so the two
          // assignments below fill the whole key.
          std::vector<std::size_t> key(axes.size(), 0);
          key[roles.x] = col;
          key[*roles.lines] = r;
          const auto g = grouping.At(key);
          const auto band = g ? bandOf(*g, c) : std::nullopt;
          heat.cells.push_back(band ? std::optional(band->mean) : std::nullopt);
          // Pushed for empty cells too, as false, which keeps hollow in step with cells.
          heat.hollow.push_back(band && band->hollow);
        }
      const std::string marked = context.cappedRuns == 0 ? std::string() :
          " Cells with a hollow square in a corner: combinations with runs cut off at the frame cap (" +
              std::to_string(context.cappedRuns) + " of " + std::to_string(grouping.Runs()) + " runs).";
      figures.push_back({stem + ".svg", heat.title + "." + marked + context.fixed,
                         output::LayoutHeatMap(heat, FigureWidth, FigureHeight, context.metrics)});
      continue;
    }
    const std::string by = measure + " by " + axes[roles.x].name +
                           (roles.lines ? ", a line per " + axes[*roles.lines].name : std::string());
    if (roles.panels.empty()) {
      // With no panel axes, x and the optional lines axis are all there are, so the zeros are
      // placeholders that curvesOver replaces.
      output::CurveFigure figure = curvesOver(c, std::vector<std::size_t>(axes.size(), 0));
      figure.title = by + " (mean and 95% interval over seeds)";
      figures.push_back({stem + ".svg", figure.title + "." + hollow + context.fixed,
                         output::LayoutCurves(figure, FigureWidth, FigureHeight, context.metrics)});
      continue;
    }
    // Panels, one per combination of the rest, on one y scale.
    std::vector<output::CurveFigure> panelFigures;
    // All panels of the measure are collected before any is laid out, because the shared y scale
    // needs the points of every one of them, including those on later pages.
    for (const std::vector<std::size_t>& key : PanelKeys(axes, roles.panels)) {
      panelFigures.push_back(curvesOver(c, key));
      panelFigures.back().title = PanelTitle(axes, roles.panels, key);
    }
    const std::string title = by + ", a panel per " + AxisNames(axes, roles.panels);
    AddPages(figures, stem, title + " (mean and 95% interval over seeds; one y scale)." + hollow + context.fixed, title,
             OnOneScale(std::move(panelFigures), context.metrics), context.metrics);
  }
  return figures;
}

MeasureSeries::MeasureSeries(const GridAxes& grid, const Grouping& grouping, std::string measure)
    : grouping_(grouping), measure_(std::move(measure)) {
  // The frames every run keeps while it goes on, at most 500 of them.
  std::vector<double> kept;
  if (grid.frameZero) kept.push_back(0);
  // Stops short of the cap, which is added once afterwards, so a cap that is a multiple of
  // measureEvery does not appear twice. measureEvery must be positive or the loop would not
  // advance.
  for (int f = grid.measureEvery; f < grid.frames; f += grid.measureEvery) kept.push_back(f);
  kept.push_back(grid.frames);
  // Rounds up: 500 kept frames give stride 1, 501 give stride 2. With 1200 the stride is 3, which
  // picks 400 frames ending at index 1197.
  const std::size_t stride = (kept.size() + 499) / 500;
  for (std::size_t i = 0; i < kept.size(); i += stride) at_.push_back(kept[i]);
  // The stride can step over the last frame, as it does with 1200 kept frames. It is added back so
  // that the curves can reach the cap.
  if (at_.back() != kept.back()) at_.push_back(kept.back());
  // Indexed by group and then by position in at_, so memory grows with groups and chosen frames,
  // not with the number of runs.
  values_.assign(grouping.Groups().size(), std::vector<analysis::RunningSpread>(at_.size()));
}

// Has to be called before the first Add, which reads the columns found here.
void MeasureSeries::Header(const Row& header) {
  runColumn_ = ColumnOf(header, "run");
  frameColumn_ = ColumnOf(header, "frame");
  measureColumn_ = ColumnOf(header, measure_);
  // A column index not below the header's size stands for a missing measure; Add then ignores
  // every row and Draw gives no figures.
  measured_ = measureColumn_ < header.size();
}

void MeasureSeries::Add(const Row& row) {
  if (!measured_) return;
  // A change in the run column closes the previous run, so the rows of a run must arrive together.
  // The last run has no successor and needs a call to End from outside.
  if (row[runColumn_] != run_) {
    End();
    run_ = row[runColumn_];
  }
  // An unreadable frame counts as frame 0. An unreadable measure is kept as an empty value, which
  // End passes over.
  rows_.emplace_back(NumberOf(row[frameColumn_]).value_or(0), NumberOf(row[measureColumn_]));
}

void MeasureSeries::End() {
  const auto run = NumberOf(run_);
  // Rows of a run whose number cannot be read, or that belongs to no group, are dropped.
  const auto group = run ? grouping_.GroupOfRun(std::size_t(*run)) : std::nullopt;
  if (group && !rows_.empty()) {
    std::size_t row = 0;
    // Each chosen frame takes the latest row at or before it, which needs rows in frame order.
    // With rows at 0, 10 and 25 and chosen frames 0, 20 and 40, frame 20 takes the value from row
    // 10. Frame 40 lies past the last row and ends the loop, so a stopped run adds nothing after
    // its end.
    for (std::size_t i = 0; i < at_.size() && at_[i] <= rows_.back().first; ++i) {
      while (row + 1 < rows_.size() && rows_[row + 1].first <= at_[i]) ++row;
      // The run has no row this early, so there is no value to carry forward yet.
      if (rows_[row].first > at_[i]) continue;
      if (rows_[row].second) {
        values_[*group][i].Add(*rows_[row].second);
        any_ = true;
      }
    }
  }
  // Cleared even when the rows were not used, so nothing leaks into the next run. Calling End
  // again adds nothing.
  rows_.clear();
  run_.clear();
}

std::vector<Figure> MeasureSeries::Draw(const FigureContext& context) const {
  std::vector<Figure> figures;
  if (!any_) return figures;
  const std::vector<Axis>& axes = grouping_.Axes();
  // Lines for the setting of most levels that are few enough, a panel per combination of the
  // rest: as few panels as the colours allow.
  std::optional<std::size_t> lines;
  // Unlike ChooseRoles, this takes the longest axis that still fits, since x is already the frame.
  // With axes of 3, 8 and 12 levels the 8 become lines, which leaves 36 panels instead of 96.
  for (std::size_t a = 0; a < axes.size(); ++a)
    if (axes[a].values.size() <= MostLines && (!lines || axes[a].values.size() > axes[*lines].values.size())) lines = a;
  std::vector<std::size_t> panelAxes;
  for (std::size_t a = 0; a < axes.size(); ++a)
    if (!lines || a != *lines) panelAxes.push_back(a);
  const std::string name = Readable(measure_);
  auto figureOf = [&](const std::vector<std::size_t>& key) {
    output::CurveFigure figure{PanelTitle(axes, panelAxes, key), "frame", name, {}, at_, {}, std::nullopt, {}};
    const std::size_t curves = lines ? axes[*lines].values.size() : 1;
    for (std::size_t s = 0; s < curves; ++s) {
      std::vector<std::size_t> at = key;
      if (lines) at[*lines] = s;
      output::Curve curve{lines ? axes[*lines].name + " " + axes[*lines].values[s] : std::string(), {}};
      const std::optional<std::size_t> g = grouping_.At(at);
      for (std::size_t i = 0; i < at_.size(); ++i) {
        // A combination without a group gets an empty spread, and the test on n below turns it
        // into a gap.
        const analysis::Spread spread = g ? values_[*g][i].Get() : analysis::Spread{};
        curve.points.push_back(spread.n ? std::optional(output::BandPoint{spread.mean, spread.DrawnLow(), spread.DrawnHigh()})
                                        : std::nullopt);
      }
      figure.curves.push_back(std::move(curve));
    }
    return figure;
  };
  const std::string stem = "timeseries-" + measure_;
  const std::string caption = name + " frame by frame: the mean and 95% interval over the runs still going at each "
                              "frame (a run that ended early, by its stop rule, counts up to its last frame)." + context.fixed;
  if (panelAxes.empty()) {
    // Also reached when nothing is varied: the key is then empty and the figure has one unnamed
    // curve.
    output::CurveFigure figure = figureOf(std::vector<std::size_t>(axes.size(), 0));
    // Replaces the title made in figureOf, which is empty when there are no panel axes.
    figure.title = name + " frame by frame" + (lines ? ", a line per " + axes[*lines].name : std::string());
    figures.push_back({stem + ".svg", caption, output::LayoutCurves(figure, FigureWidth, FigureHeight, context.metrics)});
    return figures;
  }
  std::vector<output::CurveFigure> panelFigures;
  for (const std::vector<std::size_t>& key : PanelKeys(axes, panelAxes)) panelFigures.push_back(figureOf(key));
  const std::string title = name + " frame by frame" + (lines ? ", a line per " + axes[*lines].name : std::string()) +
                            ", a panel per " + AxisNames(axes, panelAxes);
  AddPages(figures, stem, caption + " One y scale.", title, OnOneScale(std::move(panelFigures), context.metrics),
           context.metrics);
  return figures;
}

// A measure's indices as bars, two a setting (first order dark, total order light) with
// their intervals, over 0..1 (further when an index or interval reaches beyond).
output::ChartDrawing SensitivityBars(const std::string& title, const GridAxes& grid,
                                     const std::vector<SensitivityIndex>& indices, const output::TextMetrics& metrics,
                                     const std::string& dark, const std::string& light) {
  using output::ChartBox, output::ChartLine, output::ChartText;
  constexpr Pixel Black = RgbPixel(0, 0, 0), Grid = RgbPixel(225, 225, 225), First = RgbPixel(0, 114, 178),
                  Total = RgbPixel(153, 199, 228);
  output::ChartDrawing d;
  d.width = 640;
  d.height = 360;
  d.title = title;
  const double left = 56 + metrics.lineHeight, right = 16, top = 16 + 3 * metrics.lineHeight,
               bottom = d.height - 2.5 * metrics.lineHeight;
  // Starting from 0 and 1 keeps high - low at 1 or more, so yAt never divides by zero, and the
  // zero line the bars start from is inside the plot.
  double low = 0, high = 1;
  for (const SensitivityIndex& i : indices) {
    low = std::min({low, i.firstLow, i.totalLow});
    high = std::max({high, i.firstHigh, i.totalHigh});
  }
  d.plot = {left, top, d.width - left - right, bottom - top, Black, std::nullopt};
  // Drawing y grows downwards, so low maps to bottom and high to top. On a 0..1 range, 0.25 sits a
  // quarter of the height above the bottom.
  auto yAt = [&](double v) { return bottom - (bottom - top) * (v - low) / (high - low); };
  d.shapes.push_back(ChartText{{d.width / 2, 16 + metrics.lineHeight / 2}, d.title, Black, ChartText::Anchor::Middle, 0, true});
  // What the two bars are, under the title; the axis's name beside it.
  double keyX = d.width - right;
  // The key is built from the right edge leftwards, each name before its swatch. The light entry
  // is handled first and therefore ends up rightmost, matching the order of the bars.
  for (const auto& [name, colour] : {std::pair{light, Total}, std::pair{dark, First}}) {
    keyX -= metrics.width(name);
    d.shapes.push_back(ChartText{{keyX, 16 + 1.9 * metrics.lineHeight}, name, Black, ChartText::Anchor::Start});
    keyX -= 16;
    d.shapes.push_back(ChartBox{keyX, 16 + 1.9 * metrics.lineHeight - 5, 10, 10, colour, colour});
    keyX -= 16;
  }
  d.shapes.push_back(ChartText{{4 + metrics.lineHeight / 2, (top + bottom) / 2}, "index", Black, ChartText::Anchor::Middle, -90});
  // Ticks fall on multiples of 0.25 inside the range: a low of -0.3 gives ceil(-1.2) / 4 = -0.25
  // as the first. The small slack keeps a tick that coincides with high.
  for (double tick = std::ceil(low * 4) / 4; tick <= high + 1e-9; tick += 0.25) {
    d.shapes.push_back(ChartLine{{{left, yAt(tick)}, {d.width - right, yAt(tick)}}, Grid, 1, false});
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", tick);
    d.shapes.push_back(ChartText{{left - 6, yAt(tick)}, text, Black, ChartText::Anchor::End});
  }
  // Two bars of 0.3 fill 0.6 of a setting's slot, leaving a gap of 0.2 on either side.
  const double group = (d.width - left - right) / double(indices.size()), bar = group * 0.3;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const double middle = left + group * (double(k) + 0.5);
    const SensitivityIndex& i = indices[k];
    // The first bar ends at the middle of the slot and the second begins there, so they touch.
    for (const auto& [x, value, lowEnd, highEnd, colour] :
         {std::tuple{middle - bar, i.first, i.firstLow, i.firstHigh, First}, std::tuple{middle, i.total, i.totalLow, i.totalHigh, Total}}) {
      // Bars start at the zero line, not at the bottom of the plot. A negative index hangs below
      // it, hence the smaller y as the top edge and the absolute height.
      d.shapes.push_back(ChartBox{x, std::min(yAt(value), yAt(0)), bar, std::fabs(yAt(value) - yAt(0)), colour, colour});
      // Pushed after its bar so that the interval line is drawn over the fill.
      d.shapes.push_back(ChartLine{{{x + bar / 2, yAt(lowEnd)}, {x + bar / 2, yAt(highEnd)}}, Black, 1.5, false});
    }
    // Names are matched by position: indices must be in the order of grid.vary and no longer than
    // it.
    d.shapes.push_back(ChartText{{middle, bottom + metrics.lineHeight}, grid.vary[k].setting, Black, ChartText::Anchor::Middle});
  }
  // The outline comes last, so that grid lines and bars do not cover it.
  d.shapes.push_back(ChartBox{left, top, d.width - left - right, bottom - top, Black, std::nullopt});
  return d;
}

}  // namespace vellorin::experiments::reporting
