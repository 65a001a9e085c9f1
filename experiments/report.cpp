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
#include "experiments/report_figures.h"
#include "experiments/report_grouping.h"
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

using namespace reporting;

namespace {

// Up to ten significant digits, without trailing zeros: 0.25 stays 0.25 and a third is
// 0.3333333333.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}





}  // namespace

namespace {


// Why a table is not the one merge wrote, by the digest merge recorded of it (none is
// recorded in a folder of an earlier version); empty when it is.
std::string NotTheTableMerged(const output::Folder& root, const std::string& path, const std::string& table,
                              output::Sha256& digest) {
  // Call it only once the whole table has been read through the reader given `digest`: a digest of
  // part of the file would not match. A table name other than summary.csv is compared with the
  // digest recorded for frames.csv.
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
  // In a design the settings move together, each with one value per point, so the length of the
  // first setting's list is the number of points. With 96 combinations and 48 points, perPoint_ is
  // 2, one for each map or threshold. At least one setting must vary. sums_ is declared before
  // counts_, which takes its size from it.
  PointMeans(const GridAxes& grid) : grid_(grid), perPoint_(grid.Combinations() / grid.vary.front().values.size()),
                                     sums_(grid.vary.front().values.size()), counts_(sums_.size()) {}
  void Add(const Row& header, const Row& row) {
    // Looked up on the first row and then kept, so each row given to one PointMeans must have the
    // same header.
    if (runColumn_ == Row::size_type(-1)) runColumn_ = ColumnOf(header, "run");
    // A point's combinations lie next to each other: with 2 per point, combinations 4 and 5 both
    // belong to point 2.
    const std::size_t point = grid_.CombinationOf(std::stoull(row[runColumn_])) / perPoint_;
    // Each run counts here, whether or not it has a value in a given column. Means compares this
    // count with a column's own to find runs that lack one.
    ++counts_[point];
    for (std::size_t c = 0; c < row.size(); ++c)
      if (!row[c].empty() && (header[c].rfind("final_", 0) == 0 || header[c] == "frames_run")) {
        // A column seen for the first time at this point starts at a sum and count of zero, as the
        // map makes its entry here.
        auto& [sum, count] = sums_[point][c];
        sum += std::stod(row[c]);
        ++count;
      }
  }
  // True once each point has at least one run; it does not ask for all the seeds.
  bool Complete() const { return std::find(counts_.begin(), counts_.end(), 0u) == counts_.end(); }
  // Each point's mean of column c over its runs; empty when a run has none (a group some
  // points do not have).
  std::vector<double> Means(std::size_t c) const {
    std::vector<double> means;
    for (std::size_t p = 0; p < sums_.size(); ++p) {
      const auto found = sums_[p].find(c);
      // One run without a value empties the whole result, not just this point: with 4 runs and 3
      // values, a mean would rest on fewer runs than its neighbours, and the indices need a number
      // at each point. Callers leave out a measure whose result is empty.
      if (found == sums_[p].end() || found->second.second != counts_[p]) return {};
      means.push_back(found->second.first / double(counts_[p]));
    }
    return means;
  }

 private:
  const GridAxes& grid_;
  std::size_t perPoint_;  // a point's maps (or thresholds)
  // The largest size_t stands for a column not looked up yet.
  std::size_t runColumn_ = std::size_t(-1);
  std::vector<std::map<std::size_t, std::pair<double, std::size_t>>> sums_;  // by column: sum and values
  std::vector<std::size_t> counts_;
};

// A readable summary.csv is the only source used; the run files are read when it cannot be read,
// not when it is found wrong, which ends the report with the reason. Either way each row goes to
// the grouping, and to `points` and `tracker` where given. When the result is empty, `grouping` is
// set and finished.
std::string ReadSummary(const output::Folder& root, const GridAxes& grid, const std::string& path,
                        std::optional<Grouping>& grouping, std::size_t& missing, PointMeans* points,
                        PrecisionTracker* tracker) {
  output::CsvFileReader reader;
  output::Sha256 digest;
  if (reader.Open(root, "summary.csv", &digest) == output::Folder::Read::Done) {
    TableCheck check(TableKind::Summary, grid, path + "/summary.csv");
    // The grouping can only be made once the table's header is known, so the header callback has
    // to run before the first row reaches the row callback.
    std::string problem = StreamTable(
        reader, check, [&](const Row& header) { grouping.emplace(grid, header); },
        [&](const Row& row) {
          grouping->Add(row);
          if (points) points->Add(grouping->Header(), row);
          if (tracker) tracker->Add(std::stoull(row[0]), row);  // checked: a run of the grid
        });
    // Asked after streaming, since the digest covers the bytes the reader has taken in by then.
    if (problem.empty()) problem = NotTheTableMerged(root, path, "summary.csv", digest);
    if (!problem.empty())
      return problem + ": it is not this grid's summary (remove it, and the report is made from the run files)";
  } else {
    // The header is made from the grid's shape, so that the columns of further block sides and of
    // a window line up with the fields of each run's summary row.
    grouping.emplace(grid, HeaderOf(output::SummaryHeader(grid.Shape())));
    std::string text, error;
    // A folder without runs/ is not reported as such: no run can be read, and the test for zero
    // runs below ends the report.
    std::optional<output::Folder> runs = root.Inside("runs", false, error);
    for (std::size_t run = 1; run <= grid.RunCount(); ++run) {
      // A run that precision does not call for is neither read nor counted missing, even if its
      // file is there. Runs go by seed first, so a combination's earlier seeds have been added by
      // the time a later one is asked about.
      if (tracker && !tracker->Needs(run)) continue;
      const bool read = runs && runs->ReadFile(RunFileName(run), text) == output::Folder::Read::Done;
      const RunFileCheck check = read ? CheckRunFile(text, grid, grid.RunAt(run)) : RunFileCheck{};
      if (!read || !check.problem.empty()) {
        ++missing;
        // This blocks the combination, so its later seeds are no longer needed: in a precision
        // grid each combination adds at most one to `missing`.
        if (tracker) tracker->Missing(run);
        continue;
      }
      grouping->Add(HeaderOf(check.summaryRow));
      if (points) points->Add(grouping->Header(), HeaderOf(check.summaryRow));
      if (tracker) tracker->Add(run, check.summaryRow);
    }
  }
  if (grouping->Runs() == 0) return "no run of " + path + " is complete yet: nothing to report";
  // Finish comes after the last Add and before anyone reads the groups; WriteReport relies on it
  // having been called.
  grouping->Finish();
  return {};
}


// aggregate.csv: per group, every final measure's spread and the runs' endings.
std::string AggregateCsv(const Grouping& grouping, const std::vector<std::size_t>& measures, const Spreads& spreads) {
  // The header line and the rows are built by separate loops that must keep the same order: the
  // axes, runs, four columns per measure, then the end reasons.
  const std::vector<Axis>& axes = grouping.Axes();
  const std::vector<Group>& groups = grouping.Groups();
  std::string aggregate;
  for (const Axis& axis : axes) aggregate += axis.column + ",";
  aggregate += "runs";
  // Column final_like_share becomes final_like_share_mean, final_like_share_sd,
  // final_like_share_ci95_low and final_like_share_ci95_high, in the order the values are written
  // below.
  for (std::size_t c : measures)
    for (const char* part : {"_mean", "_sd", "_ci95_low", "_ci95_high"}) aggregate += "," + grouping.Header()[c] + part;
  for (const char* reason : EndReasons) aggregate += std::string(",ended_by_") + reason;
  aggregate += '\n';
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // A group's key holds, for each axis, an index into that axis's values and not the value
    // itself.
    for (std::size_t a = 0; a < axes.size(); ++a) aggregate += output::CsvField(axes[a].values[groups[g].key[a]]) + ",";
    aggregate += std::to_string(groups[g].runs);
    for (std::size_t c : measures) {
      const analysis::Spread& s = spreads[g].at(c);
      // An sd or an interval of one run is undefined: left empty.
      for (const double value : {s.mean, s.sd, s.ci95Low, s.ci95High}) {
        // The comma goes in before the value is judged, so an undefined number leaves an empty
        // field and the columns after it keep their places.
        aggregate += ',';
        if (s.n > 0 && std::isfinite(value)) aggregate += Number(value);
      }
    }
    for (std::size_t ended : groups[g].ended) {
      aggregate += ',';
      // A share of the group's runs, not a count: 3 of 4 runs that ended as settled give 0.75.
      aggregate += Number(double(ended) / double(groups[g].runs));
    }
    aggregate += '\n';
  }
  return aggregate;
}



// The frames the folder keeps, into `series`: its frames.csv, or its complete runs' files.
// Empty, or the reason the folder's frames.csv is not this grid's.
std::string ReadFrames(const output::Folder& root, const GridAxes& grid, const std::string& path,
                       const Grouping& grouping, MeasureSeries& series) {
  // Both sources feed the series through the same calls, the header first and then the rows, so it
  // need not know where they came from.
  const auto header = [&](const Row& h) { series.Header(h); };
  const auto add = [&](const Row& row) { series.Add(row); };
  output::CsvFileReader reader;
  output::Sha256 digest;
  if (reader.Open(root, "frames.csv", &digest) == output::Folder::Read::Done) {
    TableCheck check(TableKind::Frames, grid, path + "/frames.csv");
    // Rows reach `series` before the table's digest can be compared. After a failure the series
    // holds rows of a table that was refused, and the caller must drop it, as WriteReport does by
    // returning.
    std::string problem = StreamTable(reader, check, header, add);
    if (problem.empty()) problem = NotTheTableMerged(root, path, "frames.csv", digest);
    if (!problem.empty())
      return problem + ": it is not this grid's frames table (remove it, and the report is made from the run files)";
    series.End();
    return {};
  }
  std::string text, error;
  const std::optional<output::Folder> runs = root.Inside("runs", false, error);
  // Without a runs folder there is nothing to draw over time, which is no failure: the series
  // stays empty and the rest of the report goes on.
  if (!runs) return {};
  series.Header(HeaderOf(output::FramesHeader(grid.Shape())));
  for (std::size_t run = 1; run <= grid.RunCount(); ++run) {
    // Only runs that the summary put in a group are read, so the curves rest on no run that
    // aggregate.csv leaves out.
    if (!grouping.GroupOfRun(run) || runs->ReadFile(RunFileName(run), text) != output::Folder::Read::Done) continue;
    // The file is read afresh here, so it is checked afresh: it may have changed since ReadSummary
    // looked at it, and then it is passed over.
    const RunFileCheck check = CheckRunFile(text, grid, grid.RunAt(run));
    if (!check.problem.empty()) continue;
    // rowsStart lies past the run file's header. NextCsvRecord moves `at` on itself, which is why
    // the loop has no step, and it gives nothing at the end of the text.
    for (std::size_t at = check.rowsStart; const std::optional<Row> row = output::NextCsvRecord(text, at);) add(*row);
    // Each run file is closed off on its own, while a merged frames.csv is ended once after its
    // last row.
    series.End();
  }
  return {};
}

// Only a first letter from a to z changes; an empty text or one that starts with anything else
// comes back as it was.
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

// index.html: the grid, the figures and the table, with nothing fetched from elsewhere.
std::string IndexHtml(const std::string& path, const std::string& counts, const Json& claim, const GridAxes& grid,
                      const std::vector<Figure>& figures, const Grouping& grouping, bool summaryWritten) {
  // The page is written into report/, so the aggregate table and the figures are linked by bare
  // name and the summary one folder up. Text from the folder's path, the claim and the settings
  // goes through Escaped, since it may hold characters that mean something in HTML.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Vellorin report: " + Escaped(path) +
      "</title>\n<style>body{font-family:sans-serif;max-width:1000px;margin:2em auto;padding:0 1em}"
      "img{max-width:100%;border:1px solid #ccc}td,th{padding:2px 8px;text-align:left}"
      "code{background:#f4f4f4;padding:2px 4px}</style>\n</head>\n<body>\n<h1>Report: " + Escaped(path) + "</h1>\n<p>" +
      Escaped(counts) + ". Each combination of the varied settings is summed up over its seeds: the numbers are in <a "
      "href=\"aggregate.csv\">aggregate.csv</a>; " +
      (summaryWritten ? std::string("every run's in <a href=\"../summary.csv\">summary.csv</a>.")
                      : std::string("every run's will be in summary.csv, which is written once every run is there.")) +
      "</p>\n<p>Made by <code>" +
      Escaped(CommandOfClaim(claim)) + "</code></p>\n<h2>Settings</h2>\n<table>\n";
  const Json gridJson = GridJson(grid);
  // dump() would put quotation marks round a string, so strings are taken out as they are and only
  // other values are dumped.
  for (const auto& [name, value] : Field(gridJson, "settings").items())
    html += "<tr><th>" + Escaped(name) + "</th><td>" + Escaped(value.is_string() ? value.get<std::string>() : value.dump()) + "</td></tr>\n";
  html += "<tr><th>frames</th><td>" + std::to_string(grid.frames) + "</td></tr>\n";
  html += "<tr><th>block side</th><td>" + std::to_string(grid.blockSide) + " (Theil's H, dissimilarity and block entropy)</td></tr>\n";
  html += "<tr><th>cluster neighbourhood</th><td>" + Field(gridJson, "cluster_neighbourhood").get<std::string>() + "</td></tr>\n";
  html += "<tr><th>measure every</th><td>" + std::to_string(grid.measureEvery) + " frames</td></tr>\n";
  html += "<tr><th>seeds</th><td>" + Escaped(SeedListText(grid.seeds)) +
          (grid.seedsUntil ? " (each combination until " + Escaped(grid.seedsUntil->Text()) + ")" : std::string()) +
          "</td></tr>\n</table>\n<h2>Figures</h2>\n";
  // The note about a design comes first, so a design without figures does not get the sentence
  // saying that no setting is varied.
  if (!grid.design.kind.empty())
    html += "<p>Each point of the design (" + Escaped(grid.design.Text()) + ") is a combination of its own: their numbers "
            "are in aggregate.csv" + (grid.design.kind == "sobol" || grid.design.kind == "morris" ? ", and the "
            "sensitivity figures below sum them up" : std::string()) + ".</p>\n";
  else if (figures.empty()) html += "<p>No setting is varied and no frames are kept: the numbers are the figure.</p>\n";
  // A combination of one run has no spread: said beside each figure it is in.
  const bool oneRunSomewhere =
      std::any_of(grouping.Groups().begin(), grouping.Groups().end(), [](const Group& g) { return g.runs < 2; });
  const std::string oneRun = oneRunSomewhere ? " Where a combination has one run only, its sd and 95% interval are "
                                               "undefined (empty in aggregate.csv) and no interval is drawn: run more "
                                               "seeds for one."
                                             : "";
  // The note on single runs is added to the visible caption only; the alt text keeps the plain
  // one.
  for (const Figure& figure : figures)
    html += "<figure><img src=\"" + figure.file + "\" alt=\"" + Escaped(figure.caption) + "\"><figcaption>" +
            Escaped(figure.caption + oneRun) + "</figcaption></figure>\n";
  return html + "</body>\n</html>\n";
}

}  // namespace


// Each setting's Sobol indices of each final measure that every run has, as CSV, and a
// figure of each measure's: first- and total-order bars with their 95% intervals. Empty
// until every point has a run.
std::string Sensitivity(const GridAxes& grid, const Grouping& grouping, const std::vector<std::size_t>& measures,
                        const PointMeans& points, const output::TextMetrics& metrics, std::vector<Figure>& figures) {
  // Adds its figures to `figures` and returns the CSV. An empty result tells WriteReport that
  // there is no table to write and nothing to name in its message.
  const std::size_t settings = grid.vary.size();
  std::string csv = "measure,setting,first_order,first_order_low,first_order_high,total_order,total_order_low,total_order_high\n";
  // Six decimals in fixed notation: 0.5 is written as 0.500000. to_chars writes no terminating
  // null, so the string is made from the two pointers.
  auto number = [](double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
  };
  // The indices compare points with one another, so a single point without a run rules out the
  // indices of every measure.
  if (!points.Complete()) return {};
  if (grid.design.kind == "morris") {
    // Morris: mu*, mu and sigma of each setting's elementary effects, in the unit cube's terms.
    const std::vector<std::vector<std::int64_t>> cube = MorrisPoints(grid.design.samples, settings, grid.design.seed);
    csv = "measure,setting,mu_star,mu,sigma\n";
    for (const std::size_t c : measures) {
      const std::vector<double> means = points.Means(c);
      // A measure that some run lacks gets neither rows nor a figure, while the other measures
      // still do.
      if (means.empty()) continue;
      const std::vector<ElementaryEffects> effects = MorrisEffects(cube, means, settings);
      const std::string& measure = grouping.Header()[c];
      std::vector<SensitivityIndex> bars;
      for (std::size_t i = 0; i < settings; ++i) {
        const ElementaryEffects& e = effects[i];
        csv += measure + "," + grid.vary[i].setting + "," + number(e.meanAbsolute) + "," + number(e.mean) + "," +
               number(e.deviation) + "\n";
        // The bars borrow the fields of a Sobol index: mu* takes the place of the first order and
        // sigma that of the total. Low and high equal the value, so the interval has no length.
        bars.push_back({e.meanAbsolute, e.meanAbsolute, e.meanAbsolute, e.deviation, e.deviation, e.deviation});
      }
      // The sensitivity- prefix and the .svg ending are what WriteReport looks for when it removes
      // old figures; a name of another form would be left behind.
      figures.push_back({"sensitivity-" + measure + ".svg",
                         "Morris's elementary effects of " + Readable(measure) + ": mu* (dark) and sigma (light)",
                         SensitivityBars("Elementary effects of " + Readable(measure), grid, bars, metrics, "mu*", "sigma")});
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
      // The fields follow the order of the header line at the top of the function: each order's
      // value, then its low and high bounds.
      csv += measure + "," + grid.vary[i].setting + "," + number(s.first) + "," + number(s.firstLow) + "," +
             number(s.firstHigh) + "," + number(s.total) + "," + number(s.totalLow) + "," + number(s.totalHigh) + "\n";
    }
    figures.push_back({"sensitivity-" + measure + ".svg",
                       "Sobol indices of " + Readable(measure) + ": first order (dark) and total order (light), 95% intervals",
                       SensitivityBars("Sobol indices of " + Readable(measure), grid, indices, metrics, "first order",
                                       "total order")});
  }
  return csv;
}

// Everything is read, checked and drawn in memory before the report folder is made, so a folder
// that is refused on the way leaves an earlier report as it was. Only failures of the writes
// themselves can leave a new report half written.
ReportResult WriteReport(const ReportRequest& request) {
  const std::string& path = request.folder;
  std::string error;
  const std::optional<output::Folder> root = output::Folder::Open(path, false, error);
  if (!root) return {error, {}};
  Json claim;
  const std::optional<GridAxes> grid = ReadGridOfFolder(*root, error, &claim);
  // No grid and an empty `error` means that grid.json is not there; a grid.json that could not be
  // used has its own reason.
  if (!grid) return {error.empty() ? path + " holds no grid.json: it is not an experiment folder" : error, {}};
  std::optional<Grouping> grouping;
  std::size_t missing = 0;
  std::optional<PointMeans> points;
  // Only these two kinds of design have indices to work out; for the others `points` stays empty
  // and Sensitivity is not called.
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
  AxisRoles roles;
  if (std::string why = ChooseRoles(grouping->Axes(), request.x, roles); !why.empty()) return {why, {}};
  const FigureContext context = ContextOf(*grid, *grouping, spreads, metrics, roles);
  // A design's points are each a combination of their own: no curve joins them.
  std::vector<Figure> figures;
  // A grid with a design therefore never has its frames read, and its only figures are those that
  // Sensitivity adds.
  if (grid->design.kind.empty()) {
    figures = MeasureFigures(context, measures);
    MeasureSeries series(*grid, *grouping, request.series);
    if (std::string why = ReadFrames(*root, *grid, path, *grouping, series); !why.empty()) return {why, {}};
    for (Figure& figure : series.Draw(context)) figures.push_back(std::move(figure));
  }
  std::string sensitivity;
  if (points) sensitivity = Sensitivity(*grid, *grouping, measures, *points, metrics, figures);

  // A precision grid needs the runs its seeds' results call for; the others are missing.
  const std::size_t complete = grouping->Runs(), runCount = tracker ? complete + missing : grid->RunCount();
  // With 97 of a grid's 100 runs this reads "97 of 100 runs (3 missing)". A precision grid counts
  // against the runs found needed: 40 complete and 2 missing give "40 of 42 runs needed (2
  // missing)".
  const std::string counts = std::to_string(complete) + " of " + std::to_string(runCount) +
                             (tracker ? " runs needed" : " runs") +
                             (missing || complete < runCount ? " (" + std::to_string(runCount - complete) + " missing)" : "");
  const std::string precision = tracker ? "; " + tracker->Text() : "";
  const std::vector<std::string> names = root->Names();
  // Decides whether the page links to summary.csv or says that it is still to come.
  const bool summaryWritten = std::find(names.begin(), names.end(), "summary.csv") != names.end();
  const std::optional<output::Folder> report = root->Inside("report", true, error);
  if (!report) return {error, {}};
  if (std::string why = report->WriteWhole("aggregate.csv", aggregate); !why.empty()) return {why, {}};
  if (!sensitivity.empty())
    if (std::string why = report->WriteWhole("sensitivity.csv", sensitivity); !why.empty()) return {why, {}};
  for (const Figure& figure : figures)
    if (std::string why = report->WriteWhole(figure.file, output::ChartSvg(figure.drawing, FontPixels)); !why.empty())
      return {why, {}};
  // An earlier report's figures that this one has not (other choices, fewer pages) go.
  for (const std::string& name : report->Names()) {
    // Only names with one of the three prefixes and the .svg ending can be removed, so other files
    // kept in the report folder stay.
    const bool figureName = name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0 &&
                            (name.rfind("figure-", 0) == 0 || name.rfind("timeseries-", 0) == 0 ||
                             name.rfind("sensitivity-", 0) == 0);
    // A figure written just now is in `figures` and stays. With timeseries-2.svg on disk and not
    // in this report's list, that file is removed.
    if (figureName && std::none_of(figures.begin(), figures.end(), [&](const Figure& f) { return f.file == name; }))
      report->RemoveFile(name);
  }
  // The page goes last, after the tables and figures it links to: if one of those writes fails, no
  // new page points to a file that is not there.
  if (std::string why = report->WriteWhole("index.html", IndexHtml(path, counts + (tracker ? ". " + Capitalised(tracker->Text()) : std::string()), claim, *grid, figures, *grouping,
                                                         summaryWritten));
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
