// SPDX-License-Identifier: Apache-2.0
// Replication by precision: each combination runs its seeds in order until the interval of
// its measure is narrow enough, the same runs however the folder was made, merged,
// verified and reported.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "analysis/statistics.h"
#include "experiments/batch_options.h"
#include "experiments/run_file.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

// Two combinations, one that reaches +-0.006 within the cap and one that does not.
Words PrecisionGrid(const std::string& out, const std::string& jobs) {
  // Thresholds 3 and 5 make the two combinations and seeds 1-30 set the cap, so a folder holds at
  // most 2 x 30 = 60 runs. Only the folder and the job count vary between calls, which is what
  // lets the test compare the tables of two folders byte for byte.
  return {"--seeds", "1-30", "--seeds-until", "like_share:0.006", "--width", "40", "--height", "40", "--groups", "2",
          "--no-red-quadrant", "--thresholds", "3,5", "--frames", "30", "--measures", "like_share", "--jobs", jobs,
          "--out", out};
}

double HalfWidth(const std::vector<double>& values) {
  const analysis::Spread spread = analysis::SpreadOf(values);
  return (spread.ci95High - spread.ci95Low) / 2;
}

// The folder made here with four jobs is the reference for all that follows, so the order of steps
// matters: the serial folder is compared with it while it is whole, then verify passes on it, and
// only then is its summary cut short and at last removed for the report.
TEST(Precision, EachCombinationRunsItsSeedsInOrderUntilItsIntervalIsNarrowEnough) {
  const ScratchFolder dir;
  const std::string out = dir.File("until");
  const Outcome made = RunBatch(PrecisionGrid(out, "4"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const Csv summary = ReadCsvFile(out + "/summary.csv");
  std::map<std::string, std::vector<double>> byThreshold;
  std::map<std::string, std::vector<std::string>> seedsOf;
  // Rows are gathered in table order, so the seed check below catches a row out of place as well
  // as a seed left out.
  for (std::size_t r = 0; r < summary.rows.size(); ++r) {
    byThreshold[summary.At(r, "threshold")].push_back(std::stod(summary.At(r, "final_like_share")));
    seedsOf[summary.At(r, "threshold")].push_back(summary.At(r, "seed"));
  }
  ASSERT_EQ(byThreshold.size(), 2u);
  bool reached = false, capped = false;
  for (const auto& [threshold, values] : byThreshold) {
    const std::size_t n = values.size();
    ASSERT_GE(n, 3u) << threshold;
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(seedsOf[threshold][k], std::to_string(k + 1)) << threshold;
    // Every shorter run of seeds (three at least) was still too wide; the last is narrow enough, or the cap.
    for (std::size_t k = 3; k < n; ++k)
      EXPECT_GT(HalfWidth({values.begin(), values.begin() + std::ptrdiff_t(k)}), 0.006) << threshold << " " << k;
    // Fewer than 30 runs means the combination stopped by itself, so its interval must meet the
    // target. At 30 the cap may have ended it, and no width is demanded.
    if (n < 30) {
      EXPECT_LE(HalfWidth(values), 0.006) << threshold;
      reached = true;
    } else {
      capped = true;
    }
  }
  // With exactly two combinations, both flags set means one of each kind; without this, a grid
  // whose combinations all ended alike would leave a branch above untried.
  EXPECT_TRUE(reached && capped) << summary.rows.size() << " runs";
  EXPECT_TRUE(Contains(made.err, "1 of 2 combinations reached it")) << made.err;
  EXPECT_TRUE(Contains(ReadText(out + "/grid.json"), "\"seeds_until\": \"like_share:0.006\""));

  // One at a time, the same runs and bytes; a folder cut short resumes to them too.
  const std::string serial = dir.File("serial");
  ASSERT_EQ(RunBatch(PrecisionGrid(serial, "1")).exitCode, 0);
  EXPECT_EQ(ReadText(serial + "/summary.csv"), ReadText(out + "/summary.csv"));
  EXPECT_EQ(ReadText(serial + "/frames.csv"), ReadText(out + "/frames.csv"));
  // The tables must go first, or the comparison after the resume could be reading the old summary
  // instead of a rebuilt one.
  for (const char* table : {"/summary.csv", "/frames.csv"}) std::filesystem::remove(serial + table);
  const std::size_t runs = summary.rows.size();
  std::filesystem::remove(serial + "/runs/" + RunFileName(runs));
  std::filesystem::remove(serial + "/runs/" + RunFileName(4));
  const Outcome merged = RunBatch({"merge", serial});
  EXPECT_EQ(merged.exitCode, 2);
  EXPECT_TRUE(Contains(merged.err, "runs needed so far are missing or incomplete: 4")) << merged.err;
  // A third job count, different from both earlier ones, must still lead to the same bytes.
  const Outcome resumed = RunBatch(PrecisionGrid(serial, "3"));
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(ReadText(serial + "/summary.csv"), ReadText(out + "/summary.csv"));

  const Outcome verified = RunBatch({"verify", out, "--sample", "4"});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_TRUE(Contains(verified.out + verified.err, std::to_string(runs) + " of " + std::to_string(runs) + " runs needed"));
  // A summary short of a run the results call for is found out.
  std::string shorter = ReadText(out + "/summary.csv");
  // The search starts before the final newline, so it finds the one that ends the row before:
  // "h\na\nb\n" becomes "h\na\n", a well-formed table one row short.
  shorter.erase(shorter.rfind('\n', shorter.size() - 2) + 1);
  WriteText(out + "/summary.csv", shorter);
  const Outcome caught = RunBatch({"verify", out});
  EXPECT_EQ(caught.exitCode, 1);
  EXPECT_TRUE(Contains(caught.out + caught.err, "is needed")) << caught.out << caught.err;
  // With the shortened summary gone, the report has to count every needed run without that table.
  std::filesystem::remove(out + "/summary.csv");
  const Outcome report = RunBatch({"report", out});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.err, std::to_string(runs) + " of " + std::to_string(runs) + " runs needed")) << report.err;
  const Csv aggregate = ReadCsvFile(out + "/report/aggregate.csv");
  ASSERT_EQ(aggregate.rows.size(), 2u);
  EXPECT_EQ(aggregate.At(0, "runs"), std::to_string(byThreshold["3"].size()));

  // No spread at all (nobody is unhappy at threshold 0) still takes three seeds.
  const std::string still = dir.File("still");
  // There is a single combination, so the row count is the number of seeds run: 3 of the 10
  // allowed, although a half-width of 0 is already under 0.01.
  ASSERT_EQ(RunBatch({"--seeds", "1-10", "--seeds-until", "unhappy_share:0.01", "--width", "20", "--height", "20",
                      "--frames", "2", "--out", still}).exitCode, 0);
  EXPECT_EQ(ReadCsvFile(still + "/summary.csv").rows.size(), 3u);
}

TEST(Precision, WhatCannotBeRunToAPrecisionIsRefused) {
  // Each case pairs a command line with a piece of the message it must give. Seeds 1-2 fall one
  // short of the minimum of three, and theil_h is refused because --measures leaves it out, not as
  // an unknown name like likeness.
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"--seeds", "1-10", "--seeds-until", "like_share:0.01", "--summary", "-"}, "give --out DIR"},
      {{"--seeds", "1-10", "--seeds-until", "like_share:0.01", "--out", "x", "--shard", "1/2"}, "cannot be split"},
      {{"--seeds", "1-2", "--seeds-until", "like_share:0.01", "--out", "x"}, "at least 3 seeds"},
      {{"--seeds", "1-10", "--seeds-until", "likeness:0.01", "--out", "x"}, "'likeness' is no measure"},
      {{"--seeds", "1-10", "--seeds-until", "like_share:-1", "--out", "x"}, "above 0, not '-1'"},
      {{"--seeds", "1-10", "--seeds-until", "like_share", "--out", "x"}, "MEASURE:HALF_WIDTH"},
      {{"--seeds", "1-10", "--seeds-until", "theil_h:0.01", "--measures", "like_share", "--out", "x"},
       "not among the measures"},
  };
  for (const auto& [words, refusal] : cases) {
    // The parser is called directly, so no batch starts and the folder x is only a name.
    const ParseResult parsed = ParseBatchOptions(words);
    EXPECT_FALSE(parsed.options) << refusal;
    EXPECT_TRUE(Contains(parsed.error, refusal)) << parsed.error;
  }
}

}  // namespace
}  // namespace vellorin::experiments
