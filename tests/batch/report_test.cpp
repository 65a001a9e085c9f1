// SPDX-License-Identifier: Apache-2.0
// `vellorin-batch report DIR`: the numbers against a computation of their own, the figures,
// the page, and a grid not yet complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "experiments/report_figures.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

TEST(Report, AggregatesEachCombinationOverItsSeedsWithFiguresAndAPage) {
  const ScratchFolder dir;
  const std::string out = dir.File("study");
  const Words grid = {"--seeds", "1-4", "--width", "30", "--height", "30", "--groups", "2", "--move-rule", "unhappy",
                      "--stop-when", "settled", "--vary", "density=0.8-0.9/0.1", "--thresholds", "30%,60%",
                      "--frames", "60", "--out", out};
  ASSERT_EQ(RunBatch(grid).exitCode, 0);
  const Outcome report = RunBatch({"report", out});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.err, "16 of 16 runs")) << report.err;

  // Every combination's numbers from the summary, worked out here: mean, sample sd, and
  // the mean -+ t(0.975, 3) sd / 2 for four seeds.
  const Csv summary = ReadCsvFile(out + "/summary.csv"), aggregate = ReadCsvFile(out + "/report/aggregate.csv");
  ASSERT_EQ(aggregate.rows.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(aggregate.header.begin(), aggregate.header.begin() + 3),
            (Words{"density", "threshold", "runs"}));
  for (std::size_t g = 0; g < 4; ++g) {
    std::vector<std::size_t> runs;
    for (std::size_t r = 0; r < summary.rows.size(); ++r)
      if (summary.At(r, "density") == aggregate.At(g, "density") && summary.At(r, "threshold") == aggregate.At(g, "threshold"))
        runs.push_back(r);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(aggregate.At(g, "runs"), "4");
    for (const char* measure : {"final_like_share", "final_unhappy_share", "frames_run", "final_theil_h"}) {
      double sum = 0, squares = 0;
      for (std::size_t r : runs) sum += std::stod(summary.At(r, measure));
      const double mean = sum / 4;
      for (std::size_t r : runs) squares += std::pow(std::stod(summary.At(r, measure)) - mean, 2);
      const double sd = std::sqrt(squares / 3), half = 3.182446305 * sd / 2;
      const std::string name = measure;
      EXPECT_NEAR(std::stod(aggregate.At(g, name + "_mean")), mean, 1e-9) << name;
      EXPECT_NEAR(std::stod(aggregate.At(g, name + "_sd")), sd, 1e-8) << name;
      EXPECT_NEAR(std::stod(aggregate.At(g, name + "_ci95_low")), mean - half, 1e-7) << name;
      EXPECT_NEAR(std::stod(aggregate.At(g, name + "_ci95_high")), mean + half, 1e-7) << name;
    }
    double ended = 0;
    for (const char* reason : {"frames", "still", "content", "settled"}) {
      std::size_t count = 0;
      for (std::size_t r : runs) count += summary.At(r, "ended_by") == reason;
      EXPECT_NEAR(std::stod(aggregate.At(g, std::string("ended_by_") + reason)), count / 4.0, 1e-12) << reason;
      ended += std::stod(aggregate.At(g, std::string("ended_by_") + reason));
    }
    EXPECT_NEAR(ended, 1, 1e-12);
  }

  // Two varied settings of two levels: lines per measure; frames kept: the time series. Each figure
  // is well-formed SVG, and the page shows every one of them.
  const std::string index = ReadText(out + "/report/index.html");
  int figures = 0;
  for (const std::string& name : Entries(out + "/report")) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".svg") continue;
    ++figures;
    EXPECT_TRUE(Contains(index, "<img src=\"" + name + "\"")) << name;
    const Outcome parsed = RunShell(out + "/report", "exec python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " + name);
    EXPECT_EQ(parsed.exitCode, 0) << name << ": " << parsed.err;
  }
  EXPECT_GE(figures, 6);
  EXPECT_TRUE(Exists(out + "/report/figure-final_like_share.svg"));
  EXPECT_TRUE(Contains(ReadText(out + "/report/figure-final_like_share.svg"), "like share by density, a line per threshold"));
  EXPECT_TRUE(Exists(out + "/report/timeseries-like_share.svg"));
  EXPECT_TRUE(Contains(index, "--vary density=0.8-0.9/0.1"));

  // A grid not yet complete: the runs it has, and how many are missing.
  std::filesystem::remove(out + "/summary.csv");
  std::filesystem::remove(out + "/frames.csv");
  std::filesystem::remove(out + "/runs/run-000001.csv");  // the first combination's first seed
  const Outcome partial = RunBatch({"report", out});
  ASSERT_EQ(partial.exitCode, 0) << partial.err;
  EXPECT_TRUE(Contains(partial.err, "15 of 16 runs (1 missing)")) << partial.err;
  const Csv fewer = ReadCsvFile(out + "/report/aggregate.csv");
  EXPECT_EQ(fewer.At(0, "runs"), "3");
  EXPECT_EQ(fewer.At(0, "final_like_share_mean") == aggregate.At(0, "final_like_share_mean"), false);
  EXPECT_EQ(fewer.At(1, "final_like_share_mean"), aggregate.At(1, "final_like_share_mean"));

  // What is no experiment folder, or no report to make, is said in one line.
  for (const Words& bad : {Words{"report"}, Words{"report", dir.File("none")}, Words{"report", dir.path.string()},
                           Words{"report", out, out}}) {
    const Outcome refused = RunBatch(bad);
    EXPECT_EQ(refused.exitCode, 2) << ::testing::PrintToString(bad);
    EXPECT_EQ(CountOf(refused.err, '\n'), 1) << refused.err;
  }
}

// One run of a combination has a mean but no spread: its sd and interval are undefined,
// empty in aggregate.csv, and the page says so beside the figures.
TEST(Report, OneRunPerCombinationHasNoSpread) {
  const ScratchFolder dir;
  const std::string out = dir.File("single");
  ASSERT_EQ(RunBatch({"--seeds", "1", "--width", "20", "--height", "20", "--thresholds", "2,5", "--frames", "3", "--out", out})
                .exitCode,
            0);
  ASSERT_EQ(RunBatch({"report", out}).exitCode, 0);
  const Csv aggregate = ReadCsvFile(out + "/report/aggregate.csv");
  ASSERT_EQ(aggregate.rows.size(), 2u);
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_EQ(aggregate.At(row, "runs"), "1");
    EXPECT_FALSE(aggregate.At(row, "final_like_share_mean").empty());
    for (const char* part : {"_sd", "_ci95_low", "_ci95_high"}) EXPECT_EQ(aggregate.At(row, std::string("final_like_share") + part), "");
  }
  EXPECT_TRUE(Contains(ReadText(out + "/report/index.html"), "its sd and 95% interval are undefined")) << ReadText(out + "/report/index.html");
}

// The x axis is the numeric setting with the most levels (or the one named), a setting of
// few levels draws lines, the rest make panels; two of many levels make a heat map.
TEST(ReportFigures, TheAxesTakeTheirRolesByTheirLevels) {
  using reporting::Axis, reporting::AxisRoles;
  auto axis = [](const std::string& name, const std::vector<std::string>& values) {
    Axis made{name, name, 0, {}, {}};
    for (const std::string& value : values) made.IndexOf(value);
    return made;
  };
  const Axis groups = axis("groups", {"2", "3"}), density = axis("density", {"0.6", "0.75", "0.9"}),
             threshold = axis("threshold", {"0%", "15%", "30%", "45%", "60%", "75%", "90%"}),
             relocation = axis("relocation", {"jump", "walk", "swap", "best"}),
             many = axis("density", {"0.5", "0.55", "0.6", "0.65", "0.7", "0.75", "0.8", "0.85", "0.9"}),
             manyMore = axis("threshold", {"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%"});
  struct Case {
    std::vector<Axis> axes;
    std::string named;
    std::size_t x;
    std::optional<std::size_t> lines;
    std::vector<std::size_t> panels;
    bool heatMap;
  };
  const std::vector<Case> cases = {
      {{groups, threshold, density}, "", 1, 0, {2}, false},
      {{groups, threshold, density}, "density", 2, 0, {1}, false},
      {{many, manyMore}, "", 1, 0, {}, true},
      {{many, groups}, "", 0, 1, {}, false},
      {{relocation, density}, "", 1, 0, {}, false},  // a number along x before choices
      {{density}, "", 0, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    AxisRoles roles;
    ASSERT_EQ(reporting::ChooseRoles(c.axes, c.named, roles), "");
    EXPECT_EQ(roles.x, c.x) << c.axes.size() << c.named;
    EXPECT_EQ(roles.lines, c.lines) << c.axes.size() << c.named;
    EXPECT_EQ(roles.panels, c.panels) << c.axes.size() << c.named;
    EXPECT_EQ(roles.heatMap, c.heatMap) << c.axes.size() << c.named;
  }
  AxisRoles roles;
  EXPECT_TRUE(Contains(reporting::ChooseRoles({groups, density}, "radius", roles),
                       "'radius' is not a setting the grid varies (groups, density)"));
}

// What the figures show: runs cut off at the cap apart, panels on one y scale, a run's
// frames only as far as it ran, no link to a table not yet written, no figure left over.
TEST(ReportFigures, FiguresSayWhatTheRunsDid) {
  const ScratchFolder dir;
  const std::string out = dir.File("study");
  ASSERT_EQ(RunBatch({"--seeds", "1-3", "--width", "30", "--height", "30", "--no-red-quadrant", "--move-rule", "unhappy",
                      "--stop-when", "settled", "--vary", "groups=2,3", "--thresholds", "0%,30%,60%,90%", "--vary",
                      "density=0.6,0.9", "--frames", "30", "--out", out})
                .exitCode,
            0);
  const Outcome report = RunBatch({"report", out, "--x", "density"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const std::string figure = ReadText(out + "/report/figure-final_like_share.svg");
  EXPECT_TRUE(Contains(figure, "like share by density, a line per groups, a panel per threshold")) << figure;
  // Hollow marks (a white square inside the colour's) and the legend's key for them.
  const std::string inner = "width=\"4\" height=\"4\" stroke=\"#ffffff\" fill=\"#ffffff\"";
  std::size_t hollow = 0;
  for (std::size_t at = figure.find(inner); at != std::string::npos; at = figure.find(inner, at + 1)) ++hollow;
  EXPECT_GT(hollow, 4u);  // more than the four legends' keys
  EXPECT_TRUE(Contains(figure, ">at frame cap</text>"));
  const std::string index = ReadText(out + "/report/index.html");
  EXPECT_TRUE(Contains(index, "runs cut off at the frame cap before the stop rule ended them")) << index;
  EXPECT_TRUE(Contains(index, "block side 10"));
  EXPECT_TRUE(Contains(index, "Fixed: width 30, height 30")) << index;
  EXPECT_TRUE(Contains(index, "<a href=\"../summary.csv\">"));
  // One y scale: every panel has the same tick labels, each label once a panel.
  std::map<std::string, int> ticks;
  for (std::size_t at = figure.find("text-anchor=\"end\""); at != std::string::npos;
       at = figure.find("text-anchor=\"end\"", at + 1)) {
    const std::size_t open = figure.find('>', at) + 1;
    ++ticks[figure.substr(open, figure.find('<', open) - open)];
  }
  ASSERT_FALSE(ticks.empty());
  for (const auto& [label, count] : ticks) EXPECT_EQ(count, 4) << label;  // four thresholds, four panels

  // Threshold 0% settles at once: its line of the time series stops at its first frame,
  // where a run's last value carried on would draw it to the cap.
  const std::string series = ReadText(out + "/report/timeseries-like_share.svg");
  EXPECT_TRUE(Contains(series, "a line per threshold, a panel per groups and density")) << series;
  for (std::size_t at = series.find("stroke=\"#0072b2\" stroke-width=\"2\""); at != std::string::npos;
       at = series.find("stroke=\"#0072b2\" stroke-width=\"2\"", at + 1)) {
    // Its one frame's interval bar is two points; a line over frames would be more.
    const std::size_t line = series.rfind("points=\"", at);
    const std::string points = series.substr(line, at - line);
    EXPECT_LE(std::count(points.begin(), points.end(), ','), 2) << "threshold 0% drawn over frames: " << points;
  }

  // Partial: no link to the summary that is not there; another choice leaves no stale pages.
  std::filesystem::remove(out + "/summary.csv");
  std::filesystem::remove(out + "/frames.csv");
  ASSERT_EQ(RunBatch({"report", out, "--series", "unhappy_share"}).exitCode, 0);
  EXPECT_FALSE(Contains(ReadText(out + "/report/index.html"), "../summary.csv\""));
  EXPECT_TRUE(Exists(out + "/report/timeseries-unhappy_share.svg"));
  EXPECT_FALSE(Exists(out + "/report/timeseries-like_share.svg"));
  for (const auto& [words, refusal] : std::vector<std::pair<Words, std::string>>{
           {{"report", out, "--x", "radius"}, "'radius' is not a setting the grid varies"},
           {{"report", out, "--series", "likeness"}, "'likeness' is no measure"},
           {{"report", out, "--x"}, "--x needs a value"},
           {{"report", out, "other"}, "'other' is neither"}}) {
    const Outcome refused = RunBatch(words);
    EXPECT_EQ(refused.exitCode, 2) << refusal;
    EXPECT_TRUE(Contains(refused.err, refusal)) << refused.err;
  }
}

}  // namespace
}  // namespace vellorin::experiments
