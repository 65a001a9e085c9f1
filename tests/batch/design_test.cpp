// SPDX-License-Identifier: Apache-2.0
// Sampling designs: a Latin hypercube's points fill each axis's strata once and follow from
// the design's seed; a list of points runs as listed; either makes a folder like a grid's.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/settings_table.h"
#include "experiments/batch_options.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

BatchOptions Parsed(const Words& words) {
  const ParseResult parsed = ParseBatchOptions(words);
  EXPECT_EQ(parsed.error, "") << words.front();
  return parsed.options.value_or(BatchOptions{});
}

const VaryAxis& AxisOf(const BatchOptions& options, const std::string& setting) {
  return *std::find_if(options.vary.begin(), options.vary.end(), [&](const VaryAxis& axis) { return axis.setting == setting; });
}

TEST(Design, ALatinHypercubePutsOnePointInEveryStratumOfEveryAxis) {
  const int n = 25;
  const Words design = {"--seeds", "1-2", "--groups", "2", "--no-red-quadrant", "--design", "lhs:" + std::to_string(n),
                        "--vary", "density=0.5-0.95", "--vary", "threshold=0%-90%", "--vary", "radius=1-3",
                        "--vary", "relocation=jump,choose,nearest"};
  const BatchOptions options = Parsed(design);
  EXPECT_EQ(options.RunCount(), std::size_t(2 * n));
  // Stratum of a value v in [low, high): floor((v - low) n / (high - low)), each once.
  auto strata = [n](const std::vector<std::string>& values, double low, double high, bool percent) {
    std::vector<int> found;
    for (const std::string& text : values) {
      const double v = std::stod(text) / (percent ? 100 : 1);
      EXPECT_GE(v, low);
      EXPECT_LT(v, high);
      found.push_back(int((v - low) * n / (high - low)));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  std::vector<int> every(n);
  for (int i = 0; i < n; ++i) every[std::size_t(i)] = i;
  EXPECT_EQ(strata(AxisOf(options, "density").values, 0.5, 0.95, false), every);
  EXPECT_EQ(strata(AxisOf(options, "threshold").values, 0.0, 0.9, true), every);
  for (const std::string& share : AxisOf(options, "threshold").values) EXPECT_EQ(share.back(), '%');
  // Whole numbers 1..3 and three choices: each takes a third of the strata, give or take the
  // two strata its bounds cut (25 / 3 = 8.3: 7 to 9 of 25).
  for (const char* setting : {"radius", "relocation"}) {
    std::multiset<std::string> counted(AxisOf(options, setting).values.begin(), AxisOf(options, setting).values.end());
    EXPECT_EQ(std::set<std::string>(counted.begin(), counted.end()).size(), 3u) << setting;
    for (const std::string& value : counted) {
      EXPECT_GE(counted.count(value), 7u) << setting;
      EXPECT_LE(counted.count(value), 9u) << setting;
    }
  }
  // The design's seed decides the points: the same again, another one differs.
  EXPECT_EQ(Parsed(design).vary, options.vary);
  Words reseeded = design;
  reseeded.insert(reseeded.end(), {"--design-seed", "2"});
  EXPECT_NE(Parsed(reseeded).vary, options.vary);
}

TEST(Design, AFolderOfAHypercubeRunsEachPointForEverySeedAndResumes) {
  const ScratchFolder dir;
  const Words design = {"--seeds", "1-2", "--width", "30", "--height", "30", "--groups", "2", "--no-red-quadrant",
                        "--frames", "4", "--design", "lhs:5", "--vary", "density=0.6-0.9", "--vary", "threshold=0-4",
                        "--out", dir.File("study")};
  ASSERT_EQ(RunBatch(design).exitCode, 0);
  const BatchOptions options = Parsed(design);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("study/summary.csv")));
  ASSERT_EQ(rows.size(), 11u);
  const std::vector<std::string> header = CsvFields(rows[0]);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(rows[i]);
    const std::size_t point = (i - 1) / 2;  // seeds innermost
    EXPECT_EQ(fields[IndexOf(header, "seed")], std::to_string(1 + (i - 1) % 2));
    EXPECT_EQ(fields[IndexOf(header, "density")], AxisOf(options, "density").values[point]);
    EXPECT_EQ(fields[IndexOf(header, "threshold")], AxisOf(options, "threshold").values[point]);
  }
  const std::string grid = ReadText(dir.File("study/grid.json"));
  EXPECT_NE(grid.find("\"design\": \"lhs:5 seed 1\""), std::string::npos) << grid;
  const Outcome again = RunBatch(design);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.err.find("10 of 10 runs already complete"), std::string::npos) << again.err;
  Words reseeded = design;
  reseeded.insert(reseeded.end(), {"--design-seed", "9"});
  EXPECT_EQ(RunBatch(reseeded).exitCode, 2);  // another grid: not mixed into this folder
  EXPECT_EQ(RunBatch({"verify", dir.File("study")}).exitCode, 0);
}

TEST(Design, ListedPointsRunAsListedAndBadListsAreRefusedByLine) {
  const ScratchFolder dir;
  WriteText(dir.File("points.csv"), "density,threshold,move_rule\n0.7,30%,unhappy\n0.9,2,destination\n");
  const Words run = {"--seed", "3", "--width", "25", "--height", "25", "--groups", "2", "--frames", "2",
                     "--design", "points:" + dir.File("points.csv"), "--summary", dir.File("s.csv")};
  ASSERT_EQ(RunBatch(run).exitCode, 0);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("s.csv")));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> header = CsvFields(rows[0]), second = CsvFields(rows[2]);
  EXPECT_EQ(second[IndexOf(header, "density")], "0.9");
  EXPECT_EQ(second[IndexOf(header, "threshold")], "2");
  EXPECT_EQ(second[IndexOf(header, "move_rule")], "destination");
  const std::pair<std::string, std::string> bad[] = {
      {"density,colour\n0.5,red\n", "there is no model setting called colour"},
      {"density,radius\n0.5,1\n0.6\n", "line 3 has 1 fields, not 2"},
      {"density\n", "lists no points"},
      {"density\n1.5\n", "the density must be a number from 0 to 1"},
  };
  for (const auto& [text, reason] : bad) {
    WriteText(dir.File("bad.csv"), text);
    Words words = run;
    words[11] = "points:" + dir.File("bad.csv");
    const Outcome outcome = RunBatch(words);
    EXPECT_EQ(outcome.exitCode, 2) << text;
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
  }
}

TEST(Design, EachMisuseIsRefusedWithItsReason) {
  const std::pair<Words, const char*> cases[] = {
      {{"--seed", "1", "--design-seed", "3"}, "--design-seed seeds a design"},
      {{"--seed", "1", "--design", "lhs:4"}, "--design lhs needs the ranges it samples"},
      {{"--seed", "1", "--design", "lhs:0", "--vary", "density=0.1-0.2"}, "--design lhs:N needs N from 1"},
      {{"--seed", "1", "--design", "sobol:8", "--vary", "density=0.1-0.2"}, "--design must be lhs:N or points:FILE.csv"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "density=0.9-0.1"}, "goes down"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "density=0.5"}, "density is sampled from a range FROM-TO"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "threshold=0%-9"}, "mixes shares (30%) and plain numbers"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "threshold=1-3", "--thresholds", "2,3"},
       "the design gives the threshold"},
      {{"--seed", "1", "--design", "points:p.csv", "--vary", "density=0.1-0.2"}, "leave out --vary"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "radius=1-9"}, "the radius must be 1..5, not"},
  };
  for (const auto& [words, reason] : cases) {
    const ParseResult parsed = ParseBatchOptions(words);
    EXPECT_NE(parsed.error.find(reason), std::string::npos) << parsed.error << " / " << reason;
  }
}

}  // namespace
}  // namespace vellorin::experiments
