// SPDX-License-Identifier: Apache-2.0
#include "experiments/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "experiments/experiment.h"
#include "experiments/run_file.h"
#include "core/settings_table.h"
#include "output/figure_layout.h"
#include "output/folder.h"
#include "output/result_tables.h"
#include "analysis/statistics.h"

namespace vellorin::experiments {

namespace {

using Row = std::vector<std::string>;

struct Table {
  Row header;
  std::vector<Row> rows;
  std::size_t Column(const std::string& name) const {
    return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
  }
};

// CSV text as rows; the first is the header.
Table ReadCsv(std::string_view text) {
  Table table;
  std::size_t offset = 0;
  bool first = true;
  while (offset < text.size()) {
    std::optional<Row> row = output::NextCsvRecord(text, offset);
    if (!row) break;
    if (first) table.header = std::move(*row);
    else table.rows.push_back(std::move(*row));
    first = false;
  }
  return table;
}

// A setting the grid varies: its column in the tables and its values in the grid's order.
struct Axis {
  std::string name, column;
  std::size_t at = 0;
  std::vector<std::string> values;
};

std::vector<Axis> VariedAxes(const GridAxes& grid, const Table& summary) {
  std::vector<Axis> axes;
  for (const VaryAxis& vary : grid.vary)
    if (vary.values.size() > 1) axes.push_back({vary.setting, FindSetting(vary.setting)->column, 0, {}});
  if (grid.maps.size() > 1) axes.push_back({"map", "map", 0, {}});
  else if (grid.thresholds.size() > 1) axes.push_back({"threshold", "threshold", 0, {}});
  for (Axis& axis : axes) {
    axis.at = summary.Column(axis.column);
    // Runs come in the grid's order, so values come in the order the grid gives them.
    for (const Row& row : summary.rows)
      if (std::find(axis.values.begin(), axis.values.end(), row[axis.at]) == axis.values.end())
        axis.values.push_back(row[axis.at]);
  }
  return axes;
}

// One combination of the varied settings and its runs (rows of the summary).
struct Group {
  std::vector<std::size_t> key;  // each axis's value index
  std::vector<std::size_t> rows;
};

std::string KeyText(const std::vector<Axis>& axes, const std::vector<std::size_t>& key, std::size_t from = 0) {
  std::string text;
  for (std::size_t a = from; a < axes.size(); ++a) {
    if (!text.empty()) text += ", ";
    text += axes[a].name + " " + axes[a].values[key[a]];
  }
  return text.empty() ? "all runs" : text;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::optional<double> NumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Why a table the folder holds is not the grid's, naming its file and line; empty when it
// is: the header the tables write, every row as wide, and (for the summary) a row for each
// run in order, or (for the frames) rows of runs of the grid, each carrying that run's
// settings as the grid gives them.
enum class TableKind { Summary, Frames };
std::string TableProblem(const Table& table, TableKind kind, const GridAxes& grid, const std::string& file) {
  const std::string expected(kind == TableKind::Summary ? output::SummaryHeader() : output::FramesHeader());
  if (table.header != ReadCsv(expected).header) return file + ": line 1 is not the header the tables write";
  const std::size_t runCount = grid.RunCount();
  if (kind == TableKind::Summary && table.rows.size() != runCount)
    return file + ": it has " + std::to_string(table.rows.size()) + " rows, not one for each of the grid's " +
           std::to_string(runCount) + " runs";
  // The settings a row carries: its run's, as they started (summary) or as in force during
  // the row's frame (frames).
  std::pair<std::size_t, std::size_t> parametersOf{0, 0};  // run, changes in force
  Row parameters;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const Row& row = table.rows[r];
    const std::string line = file + ": line " + std::to_string(r + 2);
    if (row.size() != table.header.size())
      return line + " has " + std::to_string(row.size()) + " fields, not " + std::to_string(table.header.size());
    const auto run = NumberOf(row[0]);
    const bool inGrid = run && *run >= 1 && *run <= double(runCount) && *run == std::floor(*run);
    if (!inGrid || (kind == TableKind::Summary && *run != double(r + 1)))
      return line + " is not " + (kind == TableKind::Summary ? "run " + std::to_string(r + 1) : "a run of the grid");
    const auto frame = kind == TableKind::Frames ? NumberOf(row[output::FrameColumn()]) : std::optional<double>(0);
    if (!frame || *frame < 0 || *frame > double(grid.frames)) return line + " is not a frame of the run";
    const std::pair<std::size_t, std::size_t> key{std::size_t(*run), ChangesInForce(grid.changes, int(*frame))};
    if (key != parametersOf) {
      parametersOf = key;
      std::size_t at = 0;
      parameters = *output::NextCsvRecord(grid.ParameterFieldsDuring(grid.RunAt(key.first), int(*frame)) + '\n', at);
    }
    if (!std::equal(parameters.begin(), parameters.end(), row.begin()))
      return line + " carries other settings than the grid's run " + row[0];
  }
  return {};
}

const char* const EndReasons[] = {"frames", "still", "content", "settled"};

// A measure's name as a figure reads it: "final_like_share" is "like share".
std::string Readable(const std::string& column) {
  std::string name = column.rfind("final_", 0) == 0 ? column.substr(6) : column;
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

constexpr double FigureWidth = 960, FigureHeight = 540, FontPixels = 13;

struct Figure {
  std::string file, caption;
  output::ChartDrawing drawing;
};

}  // namespace

namespace {

// The summary: the folder's own, or, for a grid not yet complete, from its run files
// (`missing` counts the runs with none). Empty, or the reason there is nothing to report.
std::string ReadSummary(const output::Folder& root, const GridAxes& grid, const std::string& path, Table& summary,
                        std::size_t& missing) {
  std::string text, error;
  if (root.ReadFile("summary.csv", text) == output::Folder::Read::Done) {
    summary = ReadCsv(text);
    if (std::string problem = TableProblem(summary, TableKind::Summary, grid, path + "/summary.csv"); !problem.empty())
      return problem + ": it is not this grid's summary (remove it, and the report is made from the run files)";
  } else {
    summary.header = ReadCsv(output::SummaryHeader()).header;
    std::optional<output::Folder> runs = root.Inside("runs", false, error);
    for (std::size_t run = 1; run <= grid.RunCount(); ++run) {
      const output::RunSpec spec = grid.RunAt(run);
      if (!runs || runs->ReadFile(RunFileName(run), text) != output::Folder::Read::Done) {
        ++missing;
        continue;
      }
      const RunFileCheck check = CheckRunFile(text, grid, spec);
      if (!check.problem.empty()) {
        ++missing;
        continue;
      }
      std::size_t at = 0;
      if (auto row = output::NextCsvRecord(check.summaryRow, at)) summary.rows.push_back(std::move(*row));
    }
  }
  if (summary.rows.empty()) return "no run of " + path + " is complete yet: nothing to report";
  return {};
}

// The runs by combination of the varied settings, in the grid's order.
struct Grouping {
  std::vector<Group> groups;
  std::map<std::vector<std::size_t>, std::size_t> groupOf;  // a combination's place among the axes' values -> its group
  std::map<std::string, std::size_t> groupOfRun;            // a run's number as the tables write it -> its group

  std::optional<std::size_t> At(const std::vector<std::size_t>& key) const {
    const auto found = groupOf.find(key);
    return found == groupOf.end() ? std::nullopt : std::optional(found->second);
  }
};

Grouping GroupRuns(const std::vector<Axis>& axes, const Table& summary) {
  Grouping grouping;
  const std::size_t runColumn = summary.Column("run");
  for (std::size_t r = 0; r < summary.rows.size(); ++r) {
    std::vector<std::size_t> key;
    for (const Axis& axis : axes)
      key.push_back(std::size_t(std::find(axis.values.begin(), axis.values.end(), summary.rows[r][axis.at]) -
                                axis.values.begin()));
    const auto [found, added] = grouping.groupOf.emplace(key, grouping.groups.size());
    if (added) grouping.groups.push_back({key, {}});
    grouping.groups[found->second].rows.push_back(r);
    grouping.groupOfRun[summary.rows[r][runColumn]] = found->second;
  }
  return grouping;
}

// Each group's spread of each final measure (by column).
using Spreads = std::vector<std::map<std::size_t, analysis::Spread>>;

// The columns with a number in some row: frames_run and the final measures.
std::vector<std::size_t> MeasureColumns(const Table& summary) {
  std::vector<std::size_t> measures;
  for (std::size_t c = 0; c < summary.header.size(); ++c) {
    const std::string& name = summary.header[c];
    if (name != "frames_run" && name.rfind("final_", 0) != 0) continue;
    if (std::any_of(summary.rows.begin(), summary.rows.end(), [c](const Row& row) { return NumberOf(row[c]).has_value(); }))
      measures.push_back(c);
  }
  return measures;
}

// aggregate.csv: per group, every final measure's spread and the runs' endings.
std::string AggregateCsv(const std::vector<Axis>& axes, const Grouping& grouping, const Table& summary,
                         const std::vector<std::size_t>& measures, Spreads& spreads) {
  const std::vector<Group>& groups = grouping.groups;
  const std::size_t endedColumn = summary.Column("ended_by");
  std::string aggregate;
  for (const Axis& axis : axes) aggregate += axis.column + ",";
  aggregate += "runs";
  for (std::size_t c : measures)
    for (const char* part : {"_mean", "_sd", "_ci95_low", "_ci95_high"}) aggregate += "," + summary.header[c] + part;
  for (const char* reason : EndReasons) aggregate += std::string(",ended_by_") + reason;
  aggregate += '\n';
  spreads.assign(groups.size(), {});
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t a = 0; a < axes.size(); ++a) aggregate += output::CsvField(axes[a].values[groups[g].key[a]]) + ",";
    aggregate += std::to_string(groups[g].rows.size());
    for (std::size_t c : measures) {
      std::vector<double> values;
      for (std::size_t r : groups[g].rows)
        if (const auto v = NumberOf(summary.rows[r][c])) values.push_back(*v);
      const analysis::Spread s = analysis::SpreadOf(values);
      spreads[g][c] = s;
      // An sd or an interval of one run is undefined: left empty.
      for (const double value : {s.mean, s.sd, s.ci95Low, s.ci95High}) {
        aggregate += ',';
        if (s.n > 0 && std::isfinite(value)) aggregate += Number(value);
      }
    }
    for (const char* reason : EndReasons) {
      std::size_t ended = 0;
      for (std::size_t r : groups[g].rows)
        ended += endedColumn < summary.header.size() && summary.rows[r][endedColumn] == reason;
      aggregate += ',';
      aggregate += Number(double(ended) / double(groups[g].rows.size()));
    }
    aggregate += '\n';
  }
  return aggregate;
}

// Figures of the measures people read first: curves over the first axis (a curve per value
// of the second), a heat map for two axes, small multiples for more.
std::vector<Figure> MeasureFigures(const std::vector<Axis>& axes, const Grouping& grouping, const Table& summary,
                                   const std::vector<std::size_t>& measures, const Spreads& spreads,
                                   const output::TextMetrics& metrics) {
  std::vector<Figure> figures;
  const char* const Shown[] = {"final_like_share", "final_unhappy_share", "final_segregation_coefficient",
                               "final_theil_h", "final_dissimilarity", "frames_run"};
  auto bandOf = [&](std::size_t g, std::size_t c) -> std::optional<output::BandPoint> {
    const auto found = spreads[g].find(c);
    if (found == spreads[g].end() || found->second.n == 0) return std::nullopt;
    return output::BandPoint{found->second.mean, found->second.DrawnLow(), found->second.DrawnHigh()};
  };
  // A curve per value of axis `series` (or one curve), over axis 0, the other axes fixed by `fixed`.
  auto curvesOver = [&](std::size_t c, std::vector<std::size_t> fixed, std::optional<std::size_t> series) {
    output::CurveFigure figure;
    figure.xLabel = axes[0].name;
    figure.yLabel = Readable(summary.header[c]);
    figure.xValues = axes[0].values;
    const std::size_t curves = series ? axes[*series].values.size() : 1;
    for (std::size_t s = 0; s < curves; ++s) {
      output::Curve curve{series ? axes[*series].name + " " + axes[*series].values[s] : std::string(), {}};
      for (std::size_t x = 0; x < axes[0].values.size(); ++x) {
        std::vector<std::size_t> key = fixed;
        key[0] = x;
        if (series) key[*series] = s;
        const auto g = grouping.At(key);
        curve.points.push_back(g ? bandOf(*g, c) : std::nullopt);
      }
      figure.curves.push_back(std::move(curve));
    }
    return figure;
  };
  for (const char* name : Shown) {
    const std::size_t c = summary.Column(name);
    if (std::find(measures.begin(), measures.end(), c) == measures.end() || axes.empty()) continue;
    const std::string measure = Readable(name), file = "figure-" + std::string(name) + ".svg";
    if (axes.size() == 1) {
      output::CurveFigure figure = curvesOver(c, {0}, std::nullopt);
      figure.title = measure + " by " + axes[0].name + " (mean and 95% interval over seeds)";
      figures.push_back({file, figure.title, output::LayoutCurves(figure, FigureWidth, FigureHeight, metrics)});
    } else if (axes.size() == 2) {
      output::HeatFigure heat;
      heat.title = measure + " by " + axes[0].name + " and " + axes[1].name + " (mean over seeds)";
      heat.xLabel = axes[0].name;
      heat.yLabel = axes[1].name;
      heat.valueLabel = measure;
      heat.xValues = axes[0].values;
      heat.yValues = axes[1].values;
      for (std::size_t y = 0; y < axes[1].values.size(); ++y)
        for (std::size_t x = 0; x < axes[0].values.size(); ++x) {
          const auto g = grouping.At({x, y});
          const auto band = g ? bandOf(*g, c) : std::nullopt;
          heat.cells.push_back(band ? std::optional(band->mean) : std::nullopt);
        }
      figures.push_back({file, heat.title, output::LayoutHeatMap(heat, FigureWidth, FigureHeight, metrics)});
    } else {
      // Small multiples: a panel per combination of the axes after the first two.
      std::vector<output::ChartDrawing> panels;
      std::vector<std::size_t> fixed(axes.size(), 0);
      while (panels.size() < 36) {
        output::CurveFigure figure = curvesOver(c, fixed, 1);
        figure.title = KeyText(axes, fixed, 2);
        panels.push_back(output::LayoutCurves(figure, 480, 320, metrics));
        std::size_t a = 2;
        for (; a < axes.size() && ++fixed[a] == axes[a].values.size(); ++a) fixed[a] = 0;
        if (a == axes.size()) break;
      }
      const std::string title = measure + " by " + axes[0].name + ", a curve per " + axes[1].name;
      figures.push_back({file, title, output::Panels(panels, 3, title, metrics)});
    }
  }
  return figures;
}

// The frames the folder keeps: its frames.csv, or its complete runs' files. Empty, or the
// reason the folder's frames.csv is not this grid's.
std::string ReadFrames(const output::Folder& root, const GridAxes& grid, const std::string& path, const Table& summary,
                       Table& frames) {
  std::string text, error;
  if (root.ReadFile("frames.csv", text) == output::Folder::Read::Done) {
    frames = ReadCsv(text);
    if (std::string problem = TableProblem(frames, TableKind::Frames, grid, path + "/frames.csv"); !problem.empty())
      return problem + ": it is not this grid's frames table (remove it, and the report is made from the run files)";
    return {};
  }
  const std::optional<output::Folder> runs = root.Inside("runs", false, error);
  if (!runs) return {};
  const std::size_t runColumn = summary.Column("run");
  for (const Row& row : summary.rows) {
    const auto run = NumberOf(row[runColumn]);
    if (!run || runs->ReadFile(RunFileName(std::size_t(*run)), text) != output::Folder::Read::Done) continue;
    if (!CheckRunFile(text, grid, grid.RunAt(std::size_t(*run))).problem.empty()) continue;
    Table one = ReadCsv(text);
    if (frames.header.empty()) frames.header = one.header;
    for (Row& r : one.rows) frames.rows.push_back(std::move(r));
  }
  return {};
}

// The mean like share frame by frame, a curve per group (panels beyond eight), when there are frames.
std::optional<Figure> LikeShareOverTime(const GridAxes& grid, const Table& frames, const std::vector<Axis>& axes,
                                        const Grouping& grouping, const output::TextMetrics& metrics) {
  const std::size_t frameColumn = frames.Column("frame"), likeColumn = frames.Column("like_share"),
                    frameRunColumn = frames.Column("run");
  if (frames.rows.empty() || likeColumn >= frames.header.size()) return std::nullopt;
  // The frames every run keeps, at most 500 of them; a run that ended early keeps its
  // last value from then on (its world does not change).
  std::vector<double> kept;
  for (int f = grid.measureEvery; f < grid.frames; f += grid.measureEvery) kept.push_back(f);
  kept.push_back(grid.frames);
  const std::size_t stride = (kept.size() + 499) / 500;
  std::vector<double> at;
  for (std::size_t i = 0; i < kept.size(); i += stride) at.push_back(kept[i]);
  if (at.back() != kept.back()) at.push_back(kept.back());
  const std::vector<Group>& groups = grouping.groups;
  std::vector<std::vector<std::vector<double>>> values(groups.size(), std::vector<std::vector<double>>(at.size()));
  for (std::size_t r = 0; r < frames.rows.size();) {
    const std::string& run = frames.rows[r][frameRunColumn];
    std::size_t end = r;
    while (end < frames.rows.size() && frames.rows[end][frameRunColumn] == run) ++end;
    const auto group = grouping.groupOfRun.find(run);
    if (group != grouping.groupOfRun.end()) {
      std::size_t row = r;
      for (std::size_t i = 0; i < at.size(); ++i) {
        while (row + 1 < end && NumberOf(frames.rows[row + 1][frameColumn]).value_or(0) <= at[i]) ++row;
        if (NumberOf(frames.rows[row][frameColumn]).value_or(0) > at[i]) continue;
        if (const auto v = NumberOf(frames.rows[row][likeColumn])) values[group->second][i].push_back(*v);
      }
    }
    r = end;
  }
  std::vector<output::Curve> curves;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    output::Curve curve{axes.empty() ? std::string() : KeyText(axes, groups[g].key), {}};
    for (const std::vector<double>& v : values[g]) {
      const analysis::Spread s = analysis::SpreadOf(v);
      curve.points.push_back(s.n ? std::optional(output::BandPoint{s.mean, s.DrawnLow(), s.DrawnHigh()}) : std::nullopt);
    }
    curves.push_back(std::move(curve));
  }
  const std::string title = "like share frame by frame (mean and 95% interval over seeds)";
  auto figureOf = [&](std::vector<output::Curve> some, double width, double height, const std::string& heading) {
    output::CurveFigure figure{heading, "frame", "like share", {}, at, std::move(some)};
    return output::LayoutCurves(figure, width, height, metrics);
  };
  if (curves.size() <= 8) return Figure{"timeseries-like_share.svg", title, figureOf(curves, FigureWidth, FigureHeight, title)};
  std::vector<output::ChartDrawing> panels;
  for (std::size_t g = 0; g < curves.size() && panels.size() < 36; ++g) {
    const std::string heading = curves[g].name;
    curves[g].name.clear();
    panels.push_back(figureOf({curves[g]}, 480, 320, heading));
  }
  return Figure{"timeseries-like_share.svg", title, output::Panels(panels, 3, title, metrics)};
}

// index.html: the grid, the figures and the table, with nothing fetched from elsewhere.
std::string IndexHtml(const std::string& path, const std::string& counts, const Json& claim, const GridAxes& grid,
                      const std::vector<Figure>& figures, const Grouping& grouping) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Vellorin report: " + Escaped(path) +
      "</title>\n<style>body{font-family:sans-serif;max-width:1000px;margin:2em auto;padding:0 1em}"
      "img{max-width:100%;border:1px solid #ccc}td,th{padding:2px 8px;text-align:left}"
      "code{background:#f4f4f4;padding:2px 4px}</style>\n</head>\n<body>\n<h1>Report: " + Escaped(path) + "</h1>\n<p>" +
      Escaped(counts) + ", each combination of the varied settings over its seeds. The numbers are in <a "
      "href=\"aggregate.csv\">aggregate.csv</a>; every run's in ../summary.csv.</p>\n<p>Made by <code>" +
      Escaped(CommandOfClaim(claim)) + "</code></p>\n<h2>Settings</h2>\n<table>\n";
  const Json gridJson = GridJson(grid);
  for (const auto& [name, value] : Field(gridJson, "settings").items())
    html += "<tr><th>" + Escaped(name) + "</th><td>" + Escaped(value.is_string() ? value.get<std::string>() : value.dump()) + "</td></tr>\n";
  html += "<tr><th>frames</th><td>" + std::to_string(grid.frames) + "</td></tr>\n</table>\n<h2>Figures</h2>\n";
  if (figures.empty()) html += "<p>No setting is varied and no frames are kept: the numbers are the figure.</p>\n";
  // A combination of one run has no spread: said beside each figure it is in.
  const bool oneRunSomewhere =
      std::any_of(grouping.groups.begin(), grouping.groups.end(), [](const Group& g) { return g.rows.size() < 2; });
  const std::string oneRun = oneRunSomewhere ? " Where a combination has one run only, its sd and 95% interval are "
                                               "undefined (empty in aggregate.csv) and no interval is drawn: run more "
                                               "seeds for one."
                                             : "";
  for (const Figure& figure : figures)
    html += "<figure><img src=\"" + figure.file + "\" alt=\"" + Escaped(figure.caption) + "\"><figcaption>" +
            Escaped(figure.caption + oneRun) + "</figcaption></figure>\n";
  return html + "</body>\n</html>\n";
}

}  // namespace

ReportResult WriteReport(const std::string& path) {
  std::string error;
  const std::optional<output::Folder> root = output::Folder::Open(path, false, error);
  if (!root) return {error, {}};
  Json claim;
  const std::optional<GridAxes> grid = ReadGridOfFolder(*root, error, &claim);
  if (!grid) return {error.empty() ? path + " holds no grid.json: it is not an experiment folder" : error, {}};
  Table summary;
  std::size_t missing = 0;
  if (std::string why = ReadSummary(*root, *grid, path, summary, missing); !why.empty()) return {why, {}};

  const std::vector<Axis> axes = VariedAxes(*grid, summary);
  const Grouping grouping = GroupRuns(axes, summary);
  const std::vector<std::size_t> measures = MeasureColumns(summary);
  Spreads spreads;
  const std::string aggregate = AggregateCsv(axes, grouping, summary, measures, spreads);
  const output::TextMetrics metrics = output::EstimatedMetrics(FontPixels);
  std::vector<Figure> figures = MeasureFigures(axes, grouping, summary, measures, spreads, metrics);
  Table frames;
  if (std::string why = ReadFrames(*root, *grid, path, summary, frames); !why.empty()) return {why, {}};
  if (std::optional<Figure> overTime = LikeShareOverTime(*grid, frames, axes, grouping, metrics))
    figures.push_back(std::move(*overTime));

  const std::size_t complete = summary.rows.size(), runCount = grid->RunCount();
  const std::string counts = std::to_string(complete) + " of " + std::to_string(runCount) + " runs" +
                             (missing || complete < runCount ? " (" + std::to_string(runCount - complete) + " missing)" : "");
  const std::optional<output::Folder> report = root->Inside("report", true, error);
  if (!report) return {error, {}};
  if (std::string why = report->WriteWhole("aggregate.csv", aggregate); !why.empty()) return {why, {}};
  for (const Figure& figure : figures)
    if (std::string why = report->WriteWhole(figure.file, output::ChartSvg(figure.drawing, FontPixels)); !why.empty())
      return {why, {}};
  if (std::string why = report->WriteWhole("index.html", IndexHtml(path, counts, claim, *grid, figures, grouping));
      !why.empty())
    return {why, {}};
  ReportResult result;
  result.message = "Report of " + counts + " written to " + report->Path() + ": aggregate.csv (" +
                   std::to_string(grouping.groups.size()) + " combinations), " + std::to_string(figures.size()) +
                   " figures, index.html";
  return result;
}

}  // namespace vellorin::experiments
