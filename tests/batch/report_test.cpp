// SPDX-License-Identifier: Apache-2.0
// `vellorin-batch report DIR`: the numbers against a computation of their own, the figures,
// the page, and a grid not yet complete.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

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

  // Two varied settings: a heat map per measure; frames kept: the time series. Each figure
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
  EXPECT_TRUE(Contains(ReadText(out + "/report/figure-final_like_share.svg"), "like share by density and threshold"));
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

}  // namespace
}  // namespace vellorin::experiments
