// SPDX-License-Identifier: Apache-2.0
// Sampling designs: a Latin hypercube's points fill each axis's strata once and follow from
// the design's seed; a list of points runs as listed; either makes a folder like a grid's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/settings_table.h"
#include "experiments/batch_options.h"
#include "experiments/sensitivity.h"
#include "tests/batch/run_batch.h"

namespace vellorin::experiments {
namespace {

// A refused command is reported without ending the test, since EXPECT_EQ is not fatal. The caller
// then goes on with default options, so checks further down can fail as well, and the parse error
// is the one to read first.
BatchOptions Parsed(const Words& words) {
  const ParseResult parsed = ParseBatchOptions(words);
  EXPECT_EQ(parsed.error, "") << words.front();
  return parsed.options.value_or(BatchOptions{});
}

// The setting must be one that the options vary, as the search result is dereferenced as it is
// found. The reference points into options.vary, which is why callers keep the parsed options in a
// named variable for as long as they read the values.
const VaryAxis& AxisOf(const BatchOptions& options, const std::string& setting) {
  return *std::find_if(options.vary.begin(), options.vary.end(), [&](const VaryAxis& axis) { return axis.setting == setting; });
}

TEST(Design, ALatinHypercubePutsOnePointInEveryStratumOfEveryAxis) {
  const int n = 25;
  const Words design = {"--seeds", "1-2", "--groups", "2", "--no-red-quadrant", "--design", "lhs:" + std::to_string(n),
                        "--vary", "density=0.5-0.95", "--vary", "threshold=0%-90%", "--vary", "radius=1-3",
                        "--vary", "relocation=jump,choose,nearest"};
  const BatchOptions options = Parsed(design);
  // One run for each point and seed: 25 points by 2 seeds are 50 runs. The four axes do not
  // multiply as they would in a grid.
  EXPECT_EQ(options.RunCount(), std::size_t(2 * n));
  // Stratum of a value v in [low, high): floor((v - low) n / (high - low)), each once.
  auto strata = [n](const std::vector<std::string>& values, double low, double high, bool percent) {
    // Gives the sorted stratum numbers of one axis. For density, 0.6 in [0.5, 0.95) gives 0.1 * 25
    // / 0.45 = 5.55, so stratum 5; for the threshold, 45% in [0, 0.9) gives 0.45 * 25 / 0.9 =
    // 12.5, so stratum 12.
    std::vector<int> found;
    for (const std::string& text : values) {
      // std::stod stops at the percent sign, so "45%" reads as 45 and is divided down to the 0..1
      // scale of the bounds.
      const double v = std::stod(text) / (percent ? 100 : 1);
      EXPECT_GE(v, low);
      // The upper bound is excluded: a value equal to it would fall into stratum n, one past the
      // last.
      EXPECT_LT(v, high);
      found.push_back(int((v - low) * n / (high - low)));
    }
    // Sorted because the points may visit the strata in whatever order; only which strata are hit,
    // and how often, is compared.
    std::sort(found.begin(), found.end());
    return found;
  };
  // The numbers 0 to 24. Equality with this list rules out both an empty stratum and one hit
  // twice.
  std::vector<int> every(n);
  for (int i = 0; i < n; ++i) every[std::size_t(i)] = i;
  EXPECT_EQ(strata(AxisOf(options, "density").values, 0.5, 0.95, false), every);
  EXPECT_EQ(strata(AxisOf(options, "threshold").values, 0.0, 0.9, true), every);
  // The strata check reads "45%" and a bare "45" alike, so the sign is checked on its own: without
  // it the threshold would be a plain number and not a share.
  for (const std::string& share : AxisOf(options, "threshold").values) EXPECT_EQ(share.back(), '%');
  // Whole numbers 1..3 and three choices: each takes a third of the strata, give or take the
  // two strata its bounds cut (25 / 3 = 8.3: 7 to 9 of 25).
  for (const char* setting : {"radius", "relocation"}) {
    std::multiset<std::string> counted(AxisOf(options, setting).values.begin(), AxisOf(options, setting).values.end());
    // The loop below visits only values that occur, so a choice that was never drawn has to be
    // caught here.
    EXPECT_EQ(std::set<std::string>(counted.begin(), counted.end()).size(), 3u) << setting;
    // The thirds end at 8.33 and 16.67, so strata 8 and 16 are cut. The first and last values have
    // 8 whole strata and perhaps a cut one, 8 or 9 points; the middle one has strata 9 to 15 and
    // up to two cut ones, 7 to 9 points.
    for (const std::string& value : counted) {
      EXPECT_GE(counted.count(value), 7u) << setting;
      EXPECT_LE(counted.count(value), 9u) << setting;
    }
  }
  // The design's seed decides the points: the same again, another one differs.
  EXPECT_EQ(Parsed(design).vary, options.vary);
  // The design without --design-seed uses seed 1, as the "seed 1" in grid.json in the next test
  // shows, so 2 is really another seed.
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
  // Parsing the same words again gives the points the run used, because they follow from the
  // design's seed alone. The rows below are checked against them.
  const BatchOptions options = Parsed(design);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("study/summary.csv")));
  // The header and 5 points for each of 2 seeds.
  ASSERT_EQ(rows.size(), 11u);
  const std::vector<std::string> header = CsvFields(rows[0]);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(rows[i]);
    // Row 7, for example, has (7 - 1) % 5 = 1, the second point, and seed 1 + 6 / 5 = 2.
    const std::size_t point = (i - 1) % 5;  // seeds outermost
    EXPECT_EQ(fields[IndexOf(header, "seed")], std::to_string(1 + (i - 1) / 5));
    // Compared as text, so the summary has to write a setting just as the design spelled it, with
    // no rounding or reformatting.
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
  // Checked last, so that it also covers the folder after the refused run: the refusal must leave
  // it fit to verify.
  EXPECT_EQ(RunBatch({"verify", dir.File("study")}).exitCode, 0);
}

TEST(Design, ListedPointsRunAsListedAndBadListsAreRefusedByLine) {
  const ScratchFolder dir;
  // A list may hold a share in one row and a plain number in the next, as each row is a point of
  // its own. A sampled range may not mix them, as the misuse cases at the end show.
  WriteText(dir.File("points.csv"), "density,threshold,move_rule\n0.7,30%,unhappy\n0.9,2,destination\n");
  const Words run = {"--seed", "3", "--width", "25", "--height", "25", "--groups", "2", "--frames", "2",
                     "--design", "points:" + dir.File("points.csv"), "--summary", dir.File("s.csv")};
  ASSERT_EQ(RunBatch(run).exitCode, 0);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("s.csv")));
  ASSERT_EQ(rows.size(), 3u);
  // rows[2] is the second listed point, after the header and the first, so this checks the order
  // as well as the values.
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
    // Word 11 is the value of --design in the command above. Adding or removing words before it
    // there means changing this index too.
    words[11] = "points:" + dir.File("bad.csv");
    const Outcome outcome = RunBatch(words);
    EXPECT_EQ(outcome.exitCode, 2) << text;
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
  }
}

// Saltelli's scheme through the report's own estimators on Ishigami's function, whose
// indices are known: f = sin x1 + 7 sin^2 x2 + 0.1 x3^4 sin x1 on [-pi, pi]^3 gives first
// order 0.3139, 0.4424, 0 and total order 0.5576, 0.4424, 0.2437 (Ishigami and Homma 1990).
TEST(Design, SobolIndicesOfIshigamisFunctionAreItsKnownOnes) {
  const double pi = 3.14159265358979323846;
  // 20,000 base samples of k + 2 = 5 points for the 3 inputs, hence 100,000.
  const std::vector<std::vector<std::int64_t>> points = SaltelliPoints(20'000, 3, 7);
  ASSERT_EQ(points.size(), 100'000u);
  // SobolIndices gets only the values and the number of inputs, not the points, so the values must
  // stay in the order in which SaltelliPoints gave the points.
  std::vector<double> values;
  for (const std::vector<std::int64_t>& point : points) {
    double x[3];
    // Coordinates are whole millionths, and the half puts each in the middle of its cell: 500,000
    // becomes -pi + 2 pi * 0.5000005, about 0.000003.
    for (int i = 0; i < 3; ++i) x[i] = -pi + 2 * pi * (double(point[std::size_t(i)]) + 0.5) / 1e6;
    values.push_back(std::sin(x[0]) + 7 * std::sin(x[1]) * std::sin(x[1]) + 0.1 * std::pow(x[2], 4) * std::sin(x[0]));
  }
  const std::vector<SensitivityIndex> indices = SobolIndices(values, 3, 11);
  // The gap between total and first order is the share owed to interaction: 0.5576 - 0.3139 =
  // 0.2437 for x1, the same as for x3, which acts only together with x1.
  const double first[] = {0.3139, 0.4424, 0.0}, total[] = {0.5576, 0.4424, 0.2437};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(indices[i].first, first[i], 0.03);
    EXPECT_NEAR(indices[i].total, total[i], 0.03);
    // Besides the estimate being near, its interval must hold the known index. For the first order
    // of x3 that index is 0, so the lower end has to be zero or less.
    EXPECT_LE(indices[i].firstLow, first[i]);
    EXPECT_GE(indices[i].firstHigh, first[i]);
    EXPECT_LE(indices[i].totalLow, total[i]);
    EXPECT_GE(indices[i].totalHigh, total[i]);
  }
}

// A Saltelli design's folder: N (k + 2) points, A's, B's and the mixed ones as the scheme
// makes them, and a report with every setting's indices of every final measure.
TEST(Design, ASobolDesignsReportHoldsEachSettingsIndices) {
  const ScratchFolder dir;
  const Words design = {"--seeds", "1", "--width", "20", "--height", "20", "--groups", "2", "--no-red-quadrant",
                        "--frames", "3", "--design", "sobol:6", "--vary", "density=0.5-0.9", "--vary", "radius=1-2",
                        "--out", dir.File("study")};
  const BatchOptions options = Parsed(design);
  // 6 * (2 + 2) points for two settings, with one seed.
  ASSERT_EQ(options.RunCount(), 24u);
  const std::vector<std::string>& density = AxisOf(options, "density").values;
  const std::vector<std::string>& radius = AxisOf(options, "radius").values;
  // Points come in blocks of four: A, B, AB_1, AB_2. For j = 1 these are points 4 to 7, so point 6
  // takes its density from point 5 and its radius from point 4.
  for (std::size_t j = 0; j < 6; ++j) {  // AB_1 is A with B's density; AB_2, A with B's radius
    EXPECT_EQ(density[4 * j + 2], density[4 * j + 1]);
    EXPECT_EQ(radius[4 * j + 2], radius[4 * j]);
    EXPECT_EQ(density[4 * j + 3], density[4 * j]);
    EXPECT_EQ(radius[4 * j + 3], radius[4 * j + 1]);
  }
  ASSERT_EQ(RunBatch(design).exitCode, 0);
  const Outcome report = RunBatch({"report", dir.File("study")});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const std::vector<std::string> rows = Lines(ReadText(dir.File("study/report/sensitivity.csv")));
  EXPECT_EQ(rows[0], "measure,setting,first_order,first_order_low,first_order_high,total_order,total_order_low,total_order_high");
  std::set<std::string> measures;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(rows[i]);
    ASSERT_EQ(fields.size(), 8u);
    // Within a measure the settings stand in the order of the --vary words, so odd rows are
    // density and even ones radius.
    EXPECT_EQ(fields[1], i % 2 == 1 ? "density" : "radius");
    measures.insert(fields[0]);
  }
  EXPECT_TRUE(measures.count("final_like_share"));
  // The set counts each measure once, so a missing or repeated row for some measure shows up here:
  // the header and two rows for each.
  EXPECT_EQ(rows.size(), 1 + 2 * measures.size());
  EXPECT_TRUE(std::filesystem::exists(dir.File("study/report/sensitivity-final_like_share.svg")));
}

// Morris's trajectories move one setting two levels at a time, and the effects of a known
// function come out as its slopes: f = 3 x1 + x2^2 - 2 x3 gives mu* = 3 and sigma = 0 for x1,
// mu* between 2/3 and 4/3 and sigma > 0 for x2 (its slope depends on where), and for x3 mu*
// = 2 but mu = -2.
TEST(Design, MorrisEffectsOfAKnownFunctionAreItsSlopes) {
  const std::vector<std::vector<std::int64_t>> points = MorrisPoints(50, 3, 4);
  // 50 trajectories of k + 1 = 4 points for the 3 inputs.
  ASSERT_EQ(points.size(), 200u);
  std::vector<double> values;
  for (std::size_t p = 0; p < points.size(); ++p) {
    const double x1 = double(points[p][0]) / 1e6, x2 = double(points[p][1]) / 1e6, x3 = double(points[p][2]) / 1e6;
    values.push_back(3 * x1 + x2 * x2 - 2 * x3);
    // Points 0, 4, 8 and so on begin a trajectory, and the point before them belongs to another
    // one, so there is no step to check.
    if (p % 4 == 0) continue;
    int moved = 0;
    for (std::size_t i = 0; i < 3; ++i)
      if (points[p][i] != points[p - 1][i]) {
        ++moved;
        // The step is two thirds in millionths, rounded down, and the sign matters: a setting
        // moves up, never down.
        EXPECT_EQ(points[p][i] - points[p - 1][i], 666'666);
      }
    EXPECT_EQ(moved, 1);
  }
  const std::vector<ElementaryEffects> effects = MorrisEffects(points, values, 3);
  // The tolerance leaves room for the rounded step: 3 * 0.666666 over 2/3 is 2.999997.
  EXPECT_NEAR(effects[0].meanAbsolute, 3.0, 1e-4);
  EXPECT_NEAR(effects[0].deviation, 0.0, 1e-4);
  // Over a step of 2/3 from a, the slope of x2^2 is 2a + 2/3. A step that stays within 0..1 starts
  // between 0 and 1/3, which gives 2/3 to 4/3.
  EXPECT_GT(effects[1].meanAbsolute, 2.0 / 3 - 1e-4);
  EXPECT_LT(effects[1].meanAbsolute, 4.0 / 3 + 1e-4);
  EXPECT_GT(effects[1].deviation, 0.1);
  EXPECT_NEAR(effects[2].meanAbsolute, 2.0, 1e-4);
  // The steps in x3 all lower f, so the plain mean keeps the sign that the mean of absolute
  // effects drops.
  EXPECT_NEAR(effects[2].mean, -2.0, 1e-4);
  // A folder of Morris's design reports them for every final measure.
  const ScratchFolder dir;
  const Words design = {"--seeds", "1", "--width", "20", "--height", "20", "--groups", "2", "--no-red-quadrant",
                        "--frames", "3", "--design", "morris:4", "--vary", "density=0.5-0.9", "--vary", "radius=1-2",
                        "--out", dir.File("study")};
  // 4 trajectories of 2 + 1 points, with one seed.
  EXPECT_EQ(Parsed(design).RunCount(), 12u);
  ASSERT_EQ(RunBatch(design).exitCode, 0);
  ASSERT_EQ(RunBatch({"report", dir.File("study")}).exitCode, 0);
  const std::vector<std::string> rows = Lines(ReadText(dir.File("study/report/sensitivity.csv")));
  EXPECT_EQ(rows[0], "measure,setting,mu_star,mu,sigma");
  EXPECT_NE(ReadText(dir.File("study/report/sensitivity.csv")).find("final_like_share,radius,"), std::string::npos);
}

TEST(Design, EachMisuseIsRefusedWithItsReason) {
  const std::pair<Words, const char*> cases[] = {
      {{"--seed", "1", "--design-seed", "3"}, "--design-seed seeds a design"},
      {{"--seed", "1", "--design", "lhs:4"}, "--design lhs needs the ranges it samples"},
      {{"--seed", "1", "--design", "lhs:0", "--vary", "density=0.1-0.2"}, "--design lhs:N needs N from 1"},
      {{"--seed", "1", "--design", "oat:8", "--vary", "density=0.1-0.2"}, "--design must be lhs:N, sobol:N, morris:R or points:FILE.csv"},
      {{"--seed", "1", "--design", "sobol:1", "--vary", "density=0.1-0.2"}, "--design sobol:N needs N from 2"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "density=0.9-0.1"}, "goes down"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "density=0.5"}, "density is sampled from a range FROM-TO"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "threshold=0%-9"}, "mixes shares (30%) and plain numbers"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "threshold=1-3", "--thresholds", "2,3"},
       "the design gives the threshold"},
      {{"--seed", "1", "--design", "points:p.csv", "--vary", "density=0.1-0.2"}, "leave out --vary"},
      {{"--seed", "1", "--design", "lhs:4", "--vary", "radius=1-9"}, "the radius must be 1..5, not"},
  };
  for (const auto& [words, reason] : cases) {
    // Calls the parser directly, since Parsed would report the expected error as a failure. An
    // accepted command fails here too: its error is empty and holds no reason.
    const ParseResult parsed = ParseBatchOptions(words);
    EXPECT_NE(parsed.error.find(reason), std::string::npos) << parsed.error << " / " << reason;
  }
}

}  // namespace
}  // namespace vellorin::experiments
