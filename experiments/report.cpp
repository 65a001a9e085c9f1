// SPDX-License-Identifier: Apache-2.0
#include "experiments/report.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <unordered_map>

#include "experiments/experiment.h"
#include "experiments/manifest.h"
#include "experiments/precision.h"
#include "experiments/run_file.h"
#include "experiments/sensitivity.h"
#include "experiments/table_check.h"
#include "core/settings_table.h"
#include "output/figure_layout.h"
#include "output/csv_reader.h"
#include "output/folder.h"
#include "output/result_tables.h"
#include "analysis/statistics.h"

namespace vellorin::experiments {

namespace {

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A setting the grid varies: its column in the tables and its values in the order the
// runs bring them, which is the grid's.
struct Axis {
  std::string name, column;
  std::size_t at = 0;
  std::vector<std::string> values;
  std::unordered_map<std::string, std::size_t> indexOf;

  std::size_t IndexOf(const std::string& value) {
    const auto [found, added] = indexOf.emplace(value, values.size());
    if (added) values.push_back(value);
    return found->second;
  }
};

std::vector<Axis> VariedAxes(const GridAxes& grid, const Row& header) {
  std::vector<Axis> axes;
  for (const VaryAxis& vary : grid.vary)
    if (vary.values.size() > 1)
      axes.push_back({vary.setting, vary.setting == "threshold" ? "threshold" : FindSetting(vary.setting)->column, 0, {}, {}});
  if (grid.maps.size() > 1) axes.push_back({"map", "map", 0, {}, {}});
  else if (grid.thresholds.size() > 1) axes.push_back({"threshold", "threshold", 0, {}, {}});
  for (Axis& axis : axes) axis.at = ColumnOf(header, axis.column);
  return axes;
}

std::string KeyText(const std::vector<Axis>& axes, const std::vector<std::size_t>& key, std::size_t from = 0) {
  std::string text;
  for (std::size_t a = from; a < axes.size(); ++a) {
    if (!text.empty()) text += ", ";
    text += axes[a].name + " " + axes[a].values[key[a]];
  }
  return text.empty() ? "all runs" : text;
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

// All a report keeps of the summary, however many runs it has: the runs by combination of
// the varied settings (in the grid's order), each combination's final measures as running
// spreads, and which combination each run is of.
struct Group {
  std::vector<std::size_t> key;  // each axis's value index
  std::size_t runs = 0;
  std::map<std::size_t, analysis::RunningSpread> measures;  // by column
  std::array<std::size_t, std::size(EndReasons)> ended{};
  std::size_t first = SIZE_MAX;  // the first combination of the grid's order it holds
};

class Grouping {
 public:
  Grouping(const GridAxes& grid, Row header)
      : grid_(grid), header_(std::move(header)), axes_(VariedAxes(grid, header_)), numbered_(header_.size(), false),
        groupOfRun_(grid.RunCount() + 1, -1), ended_(ColumnOf(header_, "ended_by")) {
    for (std::size_t c = 0; c < header_.size(); ++c)
      if (header_[c] == "frames_run" || header_[c].rfind("final_", 0) == 0) candidates_.push_back(c);
  }

  void Add(const Row& row) {
    std::vector<std::size_t> key;
    for (Axis& axis : axes_) key.push_back(axis.IndexOf(row[axis.at]));
    const auto [found, added] = groupOf_.emplace(key, groups_.size());
    if (added) groups_.push_back({key, 0, {}, {}});
    Group& group = groups_[found->second];
    ++group.runs;
    ++runs_;
    for (std::size_t c : candidates_)
      if (const auto v = NumberOf(row[c])) {
        group.measures[c].Add(*v);
        numbered_[c] = true;
      }
    for (std::size_t r = 0; r < std::size(EndReasons); ++r)
      group.ended[r] += ended_ < row.size() && row[ended_] == EndReasons[r];
    if (const auto run = NumberOf(row[0]); run && *run >= 1 && *run < double(groupOfRun_.size())) {
      groupOfRun_[std::size_t(*run)] = std::int32_t(found->second);
      group.first = std::min(group.first, grid_.CombinationOf(std::size_t(*run)));
    }
  }

  // Puts the combinations, and each axis's values, in the grid's order, whichever runs the
  // summary has (a partial folder's may lack a combination's first seed).
  void Finish() {
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      std::vector<std::size_t> firstOf(axes_[a].values.size(), SIZE_MAX);
      for (const Group& group : groups_) firstOf[group.key[a]] = std::min(firstOf[group.key[a]], group.first);
      std::vector<std::size_t> order(firstOf.size());
      std::iota(order.begin(), order.end(), std::size_t(0));
      std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return firstOf[x] < firstOf[y]; });
      std::vector<std::size_t> rank(order.size());
      Axis sorted{axes_[a].name, axes_[a].column, axes_[a].at, {}, {}};
      for (std::size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        sorted.IndexOf(axes_[a].values[order[r]]);
      }
      axes_[a] = std::move(sorted);
      for (Group& group : groups_) group.key[a] = rank[group.key[a]];
    }
    std::vector<std::size_t> order(groups_.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return groups_[x].key < groups_[y].key; });
    std::vector<std::int32_t> newIndex(groups_.size());
    std::vector<Group> sorted;
    groupOf_.clear();
    for (std::size_t g = 0; g < order.size(); ++g) {
      newIndex[order[g]] = std::int32_t(g);
      sorted.push_back(std::move(groups_[order[g]]));
      groupOf_.emplace(sorted.back().key, g);
    }
    groups_ = std::move(sorted);
    for (std::int32_t& group : groupOfRun_)
      if (group >= 0) group = newIndex[std::size_t(group)];
  }

  const Row& Header() const { return header_; }
  const std::vector<Axis>& Axes() const { return axes_; }
  const std::vector<Group>& Groups() const { return groups_; }
  std::size_t Runs() const { return runs_; }
  std::optional<std::size_t> At(const std::vector<std::size_t>& key) const {
    const auto found = groupOf_.find(key);
    return found == groupOf_.end() ? std::nullopt : std::optional(found->second);
  }
  // The combination run `run` is of, when the summary has it.
  std::optional<std::size_t> GroupOfRun(std::size_t run) const {
    return run < groupOfRun_.size() && groupOfRun_[run] >= 0 ? std::optional(std::size_t(groupOfRun_[run])) : std::nullopt;
  }
  // The columns with a number in some row: frames_run and the final measures.
  std::vector<std::size_t> Measures() const {
    std::vector<std::size_t> measures;
    for (std::size_t c : candidates_)
      if (numbered_[c]) measures.push_back(c);
    return measures;
  }

 private:
  const GridAxes& grid_;
  Row header_;
  std::vector<Axis> axes_;
  std::vector<std::size_t> candidates_;
  std::vector<bool> numbered_;
  std::vector<Group> groups_;
  std::map<std::vector<std::size_t>, std::size_t> groupOf_;
  std::vector<std::int32_t> groupOfRun_;  // by run number; -1: not in the summary
  std::size_t ended_, runs_ = 0;
};

// Why a table is not the one merge wrote, by the digest merge recorded of it (none is
// recorded in a folder of an earlier version); empty when it is.
std::string NotTheTableMerged(const output::Folder& root, const std::string& path, const std::string& table,
                              output::Sha256& digest) {
  const Manifests recorded = ReadTablesManifest(root);
  const std::optional<Digest>& expected = table == "summary.csv" ? recorded.summary : recorded.frames;
  if (!expected || *expected == *DigestFromHex(digest.HexDigest())) return {};
  return path + "/" + table + ": changed since merge wrote it (its SHA-256 is not the one " + ManifestsFolder + "/" +
         TablesManifest + " gives)";
}

// The summary: the folder's own, or, for a grid not yet complete, from its run files
// (`missing` counts the runs with none). Empty, or the reason there is nothing to report.
// A Saltelli design's measures point by point, over the seeds: their means, for the indices.
class PointMeans {
 public:
  PointMeans(const GridAxes& grid) : grid_(grid), perPoint_(grid.Combinations() / grid.vary.front().values.size()),
                                     sums_(grid.vary.front().values.size()), counts_(sums_.size()) {}
  void Add(const Row& header, const Row& row) {
    if (runColumn_ == Row::size_type(-1)) runColumn_ = ColumnOf(header, "run");
    const std::size_t point = grid_.CombinationOf(std::stoull(row[runColumn_])) / perPoint_;
    ++counts_[point];
    for (std::size_t c = 0; c < row.size(); ++c)
      if (!row[c].empty() && (header[c].rfind("final_", 0) == 0 || header[c] == "frames_run")) {
        auto& [sum, count] = sums_[point][c];
        sum += std::stod(row[c]);
        ++count;
      }
  }
  bool Complete() const { return std::find(counts_.begin(), counts_.end(), 0u) == counts_.end(); }
  // Each point's mean of column c over its runs; empty when a run has none (a group some
  // points do not have).
  std::vector<double> Means(std::size_t c) const {
    std::vector<double> means;
    for (std::size_t p = 0; p < sums_.size(); ++p) {
      const auto found = sums_[p].find(c);
      if (found == sums_[p].end() || found->second.second != counts_[p]) return {};
      means.push_back(found->second.first / double(counts_[p]));
    }
    return means;
  }

 private:
  const GridAxes& grid_;
  std::size_t perPoint_;  // a point's maps (or thresholds)
  std::size_t runColumn_ = std::size_t(-1);
  std::vector<std::map<std::size_t, std::pair<double, std::size_t>>> sums_;  // by column: sum and values
  std::vector<std::size_t> counts_;
};

std::string ReadSummary(const output::Folder& root, const GridAxes& grid, const std::string& path,
                        std::optional<Grouping>& grouping, std::size_t& missing, PointMeans* points,
                        PrecisionTracker* tracker) {
  output::CsvFileReader reader;
  output::Sha256 digest;
  if (reader.Open(root, "summary.csv", &digest) == output::Folder::Read::Done) {
    TableCheck check(TableKind::Summary, grid, path + "/summary.csv");
    std::string problem = StreamTable(
        reader, check, [&](const Row& header) { grouping.emplace(grid, header); },
        [&](const Row& row) {
          grouping->Add(row);
          if (points) points->Add(grouping->Header(), row);
          if (tracker) tracker->Add(std::stoull(row[0]), row);  // checked: a run of the grid
        });
    if (problem.empty()) problem = NotTheTableMerged(root, path, "summary.csv", digest);
    if (!problem.empty())
      return problem + ": it is not this grid's summary (remove it, and the report is made from the run files)";
  } else {
    grouping.emplace(grid, HeaderOf(output::SummaryHeader()));
    std::string text, error;
    std::optional<output::Folder> runs = root.Inside("runs", false, error);
    for (std::size_t run = 1; run <= grid.RunCount(); ++run) {
      if (tracker && !tracker->Needs(run)) continue;
      const bool read = runs && runs->ReadFile(RunFileName(run), text) == output::Folder::Read::Done;
      const RunFileCheck check = read ? CheckRunFile(text, grid, grid.RunAt(run)) : RunFileCheck{};
      if (!read || !check.problem.empty()) {
        ++missing;
        if (tracker) tracker->Missing(run);
        continue;
      }
      grouping->Add(HeaderOf(check.summaryRow));
      if (points) points->Add(grouping->Header(), HeaderOf(check.summaryRow));
      if (tracker) tracker->Add(run, check.summaryRow);
    }
  }
  if (grouping->Runs() == 0) return "no run of " + path + " is complete yet: nothing to report";
  grouping->Finish();
  return {};
}

// Each group's spread of each final measure (by column).
using Spreads = std::vector<std::map<std::size_t, analysis::Spread>>;

Spreads SpreadsOf(const Grouping& grouping, const std::vector<std::size_t>& measures) {
  Spreads spreads;
  for (const Group& group : grouping.Groups()) {
    std::map<std::size_t, analysis::Spread>& of = spreads.emplace_back();
    for (std::size_t c : measures) {
      const auto found = group.measures.find(c);
      of[c] = found == group.measures.end() ? analysis::Spread{} : found->second.Get();
    }
  }
  return spreads;
}

// aggregate.csv: per group, every final measure's spread and the runs' endings.
std::string AggregateCsv(const Grouping& grouping, const std::vector<std::size_t>& measures, const Spreads& spreads) {
  const std::vector<Axis>& axes = grouping.Axes();
  const std::vector<Group>& groups = grouping.Groups();
  std::string aggregate;
  for (const Axis& axis : axes) aggregate += axis.column + ",";
  aggregate += "runs";
  for (std::size_t c : measures)
    for (const char* part : {"_mean", "_sd", "_ci95_low", "_ci95_high"}) aggregate += "," + grouping.Header()[c] + part;
  for (const char* reason : EndReasons) aggregate += std::string(",ended_by_") + reason;
  aggregate += '\n';
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t a = 0; a < axes.size(); ++a) aggregate += output::CsvField(axes[a].values[groups[g].key[a]]) + ",";
    aggregate += std::to_string(groups[g].runs);
    for (std::size_t c : measures) {
      const analysis::Spread& s = spreads[g].at(c);
      // An sd or an interval of one run is undefined: left empty.
      for (const double value : {s.mean, s.sd, s.ci95Low, s.ci95High}) {
        aggregate += ',';
        if (s.n > 0 && std::isfinite(value)) aggregate += Number(value);
      }
    }
    for (std::size_t ended : groups[g].ended) {
      aggregate += ',';
      aggregate += Number(double(ended) / double(groups[g].runs));
    }
    aggregate += '\n';
  }
  return aggregate;
}

// Figures of the measures people read first: curves over the first axis (a curve per value
// of the second), a heat map for two axes, small multiples for more.
std::vector<Figure> MeasureFigures(const Grouping& grouping, const std::vector<std::size_t>& measures,
                                   const Spreads& spreads, const output::TextMetrics& metrics) {
  const std::vector<Axis>& axes = grouping.Axes();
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
    figure.yLabel = Readable(grouping.Header()[c]);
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
    const std::size_t c = ColumnOf(grouping.Header(), name);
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

// The mean like share frame by frame for each combination, from rows taken one run at a
// time (a run's rows are together in every table), at most 500 frames of it.
class LikeShareSeries {
 public:
  LikeShareSeries(const GridAxes& grid, const Grouping& grouping) : grouping_(grouping) {
    // The frames every run keeps; a run that ended early keeps its last value from then on
    // (its world does not change).
    std::vector<double> kept;
    for (int f = grid.measureEvery; f < grid.frames; f += grid.measureEvery) kept.push_back(f);
    kept.push_back(grid.frames);
    const std::size_t stride = (kept.size() + 499) / 500;
    for (std::size_t i = 0; i < kept.size(); i += stride) at_.push_back(kept[i]);
    if (at_.back() != kept.back()) at_.push_back(kept.back());
    values_.assign(grouping.Groups().size(), std::vector<analysis::RunningSpread>(at_.size()));
  }

  void Header(const Row& header) {
    runColumn_ = ColumnOf(header, "run");
    frameColumn_ = ColumnOf(header, "frame");
    likeColumn_ = ColumnOf(header, "like_share");
    measured_ = likeColumn_ < header.size();
  }

  void Add(const Row& row) {
    if (!measured_) return;
    if (row[runColumn_] != run_) {
      End();
      run_ = row[runColumn_];
    }
    rows_.emplace_back(NumberOf(row[frameColumn_]).value_or(0), NumberOf(row[likeColumn_]));
    any_ = true;
  }

  // The run whose rows came last goes into its combination's spreads.
  void End() {
    const auto run = NumberOf(run_);
    const auto group = run ? grouping_.GroupOfRun(std::size_t(*run)) : std::nullopt;
    if (group && !rows_.empty()) {
      std::size_t row = 0;
      for (std::size_t i = 0; i < at_.size(); ++i) {
        while (row + 1 < rows_.size() && rows_[row + 1].first <= at_[i]) ++row;
        if (rows_[row].first > at_[i]) continue;
        if (rows_[row].second) values_[*group][i].Add(*rows_[row].second);
      }
    }
    rows_.clear();
    run_.clear();
  }

  // The figure, a curve per combination (panels beyond eight), when there were frames.
  std::optional<Figure> Draw(const output::TextMetrics& metrics) const {
    if (!any_) return std::nullopt;
    const std::vector<Axis>& axes = grouping_.Axes();
    const std::vector<Group>& groups = grouping_.Groups();
    std::vector<output::Curve> curves;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      output::Curve curve{axes.empty() ? std::string() : KeyText(axes, groups[g].key), {}};
      for (const analysis::RunningSpread& v : values_[g]) {
        const analysis::Spread s = v.Get();
        curve.points.push_back(s.n ? std::optional(output::BandPoint{s.mean, s.DrawnLow(), s.DrawnHigh()}) : std::nullopt);
      }
      curves.push_back(std::move(curve));
    }
    const std::string title = "like share frame by frame (mean and 95% interval over seeds)";
    auto figureOf = [&](std::vector<output::Curve> some, double width, double height, const std::string& heading) {
      output::CurveFigure figure{heading, "frame", "like share", {}, at_, std::move(some)};
      return output::LayoutCurves(figure, width, height, metrics);
    };
    if (curves.size() <= 8)
      return Figure{"timeseries-like_share.svg", title, figureOf(curves, FigureWidth, FigureHeight, title)};
    std::vector<output::ChartDrawing> panels;
    for (std::size_t g = 0; g < curves.size() && panels.size() < 36; ++g) {
      const std::string heading = curves[g].name;
      curves[g].name.clear();
      panels.push_back(figureOf({curves[g]}, 480, 320, heading));
    }
    return Figure{"timeseries-like_share.svg", title, output::Panels(panels, 3, title, metrics)};
  }

 private:
  const Grouping& grouping_;
  std::vector<double> at_;
  std::vector<std::vector<analysis::RunningSpread>> values_;  // [group][frame kept]
  std::size_t runColumn_ = 0, frameColumn_ = 0, likeColumn_ = 0;
  bool measured_ = false, any_ = false;
  std::string run_;
  std::vector<std::pair<double, std::optional<double>>> rows_;  // the run's frames and like shares
};

// The frames the folder keeps, into `series`: its frames.csv, or its complete runs' files.
// Empty, or the reason the folder's frames.csv is not this grid's.
std::string ReadFrames(const output::Folder& root, const GridAxes& grid, const std::string& path,
                       const Grouping& grouping, LikeShareSeries& series) {
  const auto header = [&](const Row& h) { series.Header(h); };
  const auto add = [&](const Row& row) { series.Add(row); };
  output::CsvFileReader reader;
  output::Sha256 digest;
  if (reader.Open(root, "frames.csv", &digest) == output::Folder::Read::Done) {
    TableCheck check(TableKind::Frames, grid, path + "/frames.csv");
    std::string problem = StreamTable(reader, check, header, add);
    if (problem.empty()) problem = NotTheTableMerged(root, path, "frames.csv", digest);
    if (!problem.empty())
      return problem + ": it is not this grid's frames table (remove it, and the report is made from the run files)";
    series.End();
    return {};
  }
  std::string text, error;
  const std::optional<output::Folder> runs = root.Inside("runs", false, error);
  if (!runs) return {};
  series.Header(HeaderOf(output::FramesHeader()));
  for (std::size_t run = 1; run <= grid.RunCount(); ++run) {
    if (!grouping.GroupOfRun(run) || runs->ReadFile(RunFileName(run), text) != output::Folder::Read::Done) continue;
    const RunFileCheck check = CheckRunFile(text, grid, grid.RunAt(run));
    if (!check.problem.empty()) continue;
    for (std::size_t at = check.rowsStart; const std::optional<Row> row = output::NextCsvRecord(text, at);) add(*row);
    series.End();
  }
  return {};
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
      std::any_of(grouping.Groups().begin(), grouping.Groups().end(), [](const Group& g) { return g.runs < 2; });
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

// A measure's indices as bars, two a setting (first order dark, total order light) with
// their intervals, over 0..1 (further when an index or interval reaches beyond).
output::ChartDrawing SensitivityBars(const std::string& title, const GridAxes& grid,
                                     const std::vector<SensitivityIndex>& indices, const output::TextMetrics& metrics) {
  using output::ChartBox, output::ChartLine, output::ChartText;
  constexpr Pixel Black = RgbPixel(0, 0, 0), Grid = RgbPixel(225, 225, 225), First = RgbPixel(0, 114, 178),
                  Total = RgbPixel(153, 199, 228);
  output::ChartDrawing d;
  d.width = 640;
  d.height = 360;
  d.title = title;
  const double left = 56, right = 16, top = 16 + 2 * metrics.lineHeight, bottom = d.height - 2.5 * metrics.lineHeight;
  double low = 0, high = 1;
  for (const SensitivityIndex& i : indices) {
    low = std::min({low, i.firstLow, i.totalLow});
    high = std::max({high, i.firstHigh, i.totalHigh});
  }
  d.plot = {left, top, d.width - left - right, bottom - top, Black, std::nullopt};
  auto yAt = [&](double v) { return bottom - (bottom - top) * (v - low) / (high - low); };
  d.shapes.push_back(ChartText{{d.width / 2, 16 + metrics.lineHeight / 2}, d.title, Black, ChartText::Anchor::Middle, 0, true});
  for (double tick = std::ceil(low * 4) / 4; tick <= high + 1e-9; tick += 0.25) {
    d.shapes.push_back(ChartLine{{{left, yAt(tick)}, {d.width - right, yAt(tick)}}, Grid, 1, false});
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", tick);
    d.shapes.push_back(ChartText{{left - 6, yAt(tick)}, text, Black, ChartText::Anchor::End});
  }
  const double group = (d.width - left - right) / double(indices.size()), bar = group * 0.3;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const double middle = left + group * (double(k) + 0.5);
    const SensitivityIndex& i = indices[k];
    for (const auto& [x, value, lowEnd, highEnd, colour] :
         {std::tuple{middle - bar, i.first, i.firstLow, i.firstHigh, First}, std::tuple{middle, i.total, i.totalLow, i.totalHigh, Total}}) {
      d.shapes.push_back(ChartBox{x, std::min(yAt(value), yAt(0)), bar, std::fabs(yAt(value) - yAt(0)), colour, colour});
      d.shapes.push_back(ChartLine{{{x + bar / 2, yAt(lowEnd)}, {x + bar / 2, yAt(highEnd)}}, Black, 1.5, false});
    }
    d.shapes.push_back(ChartText{{middle, bottom + metrics.lineHeight}, grid.vary[k].setting, Black, ChartText::Anchor::Middle});
  }
  d.shapes.push_back(ChartBox{left, top, d.width - left - right, bottom - top, Black, std::nullopt});
  return d;
}

// Each setting's Sobol indices of each final measure that every run has, as CSV, and a
// figure of each measure's: first- and total-order bars with their 95% intervals. Empty
// until every point has a run.
std::string Sensitivity(const GridAxes& grid, const Grouping& grouping, const std::vector<std::size_t>& measures,
                        const PointMeans& points, const output::TextMetrics& metrics, std::vector<Figure>& figures) {
  const std::size_t settings = grid.vary.size();
  std::string csv = "measure,setting,first_order,first_order_low,first_order_high,total_order,total_order_low,total_order_high\n";
  auto number = [](double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
  };
  if (!points.Complete()) return {};
  if (grid.design.kind == "morris") {
    // Morris: mu*, mu and sigma of each setting's elementary effects, in the unit cube's terms.
    const std::vector<std::vector<std::int64_t>> cube = MorrisPoints(grid.design.samples, settings, grid.design.seed);
    csv = "measure,setting,mu_star,mu,sigma\n";
    for (const std::size_t c : measures) {
      const std::vector<double> means = points.Means(c);
      if (means.empty()) continue;
      const std::vector<ElementaryEffects> effects = MorrisEffects(cube, means, settings);
      const std::string& measure = grouping.Header()[c];
      std::vector<SensitivityIndex> bars;
      for (std::size_t i = 0; i < settings; ++i) {
        const ElementaryEffects& e = effects[i];
        csv += measure + "," + grid.vary[i].setting + "," + number(e.meanAbsolute) + "," + number(e.mean) + "," +
               number(e.deviation) + "\n";
        bars.push_back({e.meanAbsolute, e.meanAbsolute, e.meanAbsolute, e.deviation, e.deviation, e.deviation});
      }
      figures.push_back({"sensitivity-" + measure + ".svg",
                         "Morris's elementary effects of " + Readable(measure) + ": mu* (dark) and sigma (light)",
                         SensitivityBars("Elementary effects of " + Readable(measure), grid, bars, metrics)});
    }
    return csv;
  }
  for (const std::size_t c : measures) {
    const std::vector<double> means = points.Means(c);
    if (means.empty()) continue;
    const std::vector<SensitivityIndex> indices = SobolIndices(means, settings, grid.design.seed);
    const std::string& measure = grouping.Header()[c];
    for (std::size_t i = 0; i < settings; ++i) {
      const SensitivityIndex& s = indices[i];
      csv += measure + "," + grid.vary[i].setting + "," + number(s.first) + "," + number(s.firstLow) + "," +
             number(s.firstHigh) + "," + number(s.total) + "," + number(s.totalLow) + "," + number(s.totalHigh) + "\n";
    }
    figures.push_back({"sensitivity-" + measure + ".svg",
                       "Sobol indices of " + Readable(measure) + ": first order (dark) and total order (light), 95% intervals",
                       SensitivityBars("Sobol indices of " + Readable(measure), grid, indices, metrics)});
  }
  return csv;
}

ReportResult WriteReport(const std::string& path) {
  std::string error;
  const std::optional<output::Folder> root = output::Folder::Open(path, false, error);
  if (!root) return {error, {}};
  Json claim;
  const std::optional<GridAxes> grid = ReadGridOfFolder(*root, error, &claim);
  if (!grid) return {error.empty() ? path + " holds no grid.json: it is not an experiment folder" : error, {}};
  std::optional<Grouping> grouping;
  std::size_t missing = 0;
  std::optional<PointMeans> points;
  if (grid->design.kind == "sobol" || grid->design.kind == "morris") points.emplace(*grid);
  std::optional<PrecisionTracker> tracker;
  if (grid->seedsUntil) tracker.emplace(*grid);
  if (std::string why = ReadSummary(*root, *grid, path, grouping, missing, points ? &*points : nullptr,
                                    tracker ? &*tracker : nullptr);
      !why.empty())
    return {why, {}};

  const std::vector<std::size_t> measures = grouping->Measures();
  const Spreads spreads = SpreadsOf(*grouping, measures);
  const std::string aggregate = AggregateCsv(*grouping, measures, spreads);
  const output::TextMetrics metrics = output::EstimatedMetrics(FontPixels);
  std::vector<Figure> figures = MeasureFigures(*grouping, measures, spreads, metrics);
  LikeShareSeries series(*grid, *grouping);
  if (std::string why = ReadFrames(*root, *grid, path, *grouping, series); !why.empty()) return {why, {}};
  if (std::optional<Figure> overTime = series.Draw(metrics)) figures.push_back(std::move(*overTime));
  std::string sensitivity;
  if (points) sensitivity = Sensitivity(*grid, *grouping, measures, *points, metrics, figures);

  // A precision grid needs the runs its seeds' results call for; the others are missing.
  const std::size_t complete = grouping->Runs(), runCount = tracker ? complete + missing : grid->RunCount();
  const std::string counts = std::to_string(complete) + " of " + std::to_string(runCount) +
                             (tracker ? " runs needed" : " runs") +
                             (missing || complete < runCount ? " (" + std::to_string(runCount - complete) + " missing)" : "");
  const std::string precision = tracker ? "; " + tracker->Text() : "";
  const std::optional<output::Folder> report = root->Inside("report", true, error);
  if (!report) return {error, {}};
  if (std::string why = report->WriteWhole("aggregate.csv", aggregate); !why.empty()) return {why, {}};
  if (!sensitivity.empty())
    if (std::string why = report->WriteWhole("sensitivity.csv", sensitivity); !why.empty()) return {why, {}};
  for (const Figure& figure : figures)
    if (std::string why = report->WriteWhole(figure.file, output::ChartSvg(figure.drawing, FontPixels)); !why.empty())
      return {why, {}};
  if (std::string why = report->WriteWhole("index.html", IndexHtml(path, counts + precision, claim, *grid, figures, *grouping));
      !why.empty())
    return {why, {}};
  ReportResult result;
  result.message = "Report of " + counts + " written to " + report->Path() + ": aggregate.csv (" +
                   std::to_string(grouping->Groups().size()) + " combinations), " +
                   (sensitivity.empty() ? "" : "sensitivity.csv, ") + std::to_string(figures.size()) + " figures, index.html" +
                   precision;
  return result;
}

}  // namespace vellorin::experiments
