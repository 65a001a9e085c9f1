// SPDX-License-Identifier: Apache-2.0
// The runner with model settings: the same world as the core, grids over any setting,
// every setting in every row, pictures of any world, and each bad setting refused.
#include <gtest/gtest.h>

#include <cstdio>

#include "analysis/model_measures.h"
#include "experiments/json.h"
#include "core/model.h"
#include "core/settings_table.h"
#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_bytes.h"

namespace vellorin::experiments {
namespace {

// Drives the batch runner through its command-line options in a scratch folder for each test, then
// reads back the exit code, the error text and the tables, pictures and JSON it wrote. The first
// test holds these against a Model built here from the same settings and taken through Fill, Seed
// and RunFrame in that order; the later ones use values worked out from the options. A run that
// should succeed has its exit code checked before its files are read, and grids meant to be
// resumed are run again on the same folder.
const Words SixGroups = {"--width", "37", "--height", "23", "--groups", "6", "--group-shares", "1,2,3,1,2,3",
                         "--density", "0.8", "--radius", "2", "--threshold", "40%", "--move-rule", "unhappy"};

// The sizes are asserted first so that no cell is asked for outside the picture. A failed ASSERT
// leaves only this helper, so the calling test goes on with its remaining checks.
void ExpectPictureOfModel(const std::string& path, const Model& model) {
  const WorldPicture picture = PictureOf(path);
  ASSERT_EQ(picture.width, model.Width());
  ASSERT_EQ(picture.height, model.Height());
  for (int x = 0; x < model.Width(); ++x)
    for (int y = 0; y < model.Height(); ++y) ASSERT_EQ(picture.At(x, y), model.Cell(x, y)) << x << "," << y;
}

// Runs the settings once through the runner and once through the core, then compares the picture
// cell by cell and the table's first and last rows field by field.
TEST(ModelSettingsRunner, GivesTheCoresWorldAndMeasuresForAnySettings) {
  const ScratchFolder dir;
  const Outcome run =
      RunBatch(SixGroups + Words{"--seed", "5", "--frames", "3", "--image", dir.File("w.png"), "--stats", dir.File("s.csv")});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  ModelSettings settings;
  // An empty string means the settings were accepted; otherwise the text is the refusal. The names
  // are the runner's options without their dashes.
  ASSERT_EQ(ReadSettings({{"width", "37"}, {"height", "23"}, {"groups", "6"}, {"group-shares", "1,2,3,1,2,3"},
                          {"density", "0.8"}, {"radius", "2"}, {"threshold", "40%"}, {"move-rule", "unhappy"}},
                         settings),
            "");
  Model model(settings);
  // The single --seed 5 stands for both seeds. Seed comes after Fill so that the run starts from
  // the seed itself and not from wherever filling left the generator.
  model.Fill(5);
  model.Seed(5);
  // Measured before the first RunFrame, because the model changes in place and the row for frame 0
  // could not be checked afterwards.
  const analysis::Measures start = analysis::MeasureModel(model);
  for (int frame = 0; frame < 3; ++frame) model.RunFrame();
  ExpectPictureOfModel(dir.File("w.png"), model);

  const std::vector<std::string> rows = Lines(ReadText(dir.File("s.csv")));
  ASSERT_EQ(rows.size(), 5u);  // the header, frames 0 to 3
  // Row 0 is the header, so frame f stands in row f + 1 and frame 3 in row 4.
  const std::vector<std::string> header = CsvFields(rows[0]), last = CsvFields(rows[4]);
  const analysis::Measures expected = analysis::MeasureModel(model);
  // The cell counts are indexed by group number, so 6 is the last of the six groups.
  EXPECT_EQ(std::stoll(last[IndexOf(header, "agents_group6")]), expected.cells[6]);
  // One --threshold is given, but the row spells out a demand for each of the six groups.
  EXPECT_EQ(last[IndexOf(header, "demands")], "40%,40%,40%,40%,40%,40%");
  EXPECT_EQ(last[IndexOf(header, "group_shares")], "1,2,3,1,2,3");
  EXPECT_EQ(last[IndexOf(header, "move_rule")], "unhappy");
  // No number of trials was given: the 851 is 37 x 23, one trial for each cell of the world.
  EXPECT_EQ(last[IndexOf(header, "trials_per_frame")], "851");
  char share[32];
  // Six decimals, as the table writes them, so that the shares can be compared as text.
  std::snprintf(share, sizeof share, "%.6f", expected.likeShare);
  EXPECT_EQ(last[IndexOf(header, "like_share")], share);
  // Frame 0 is the world as filled, before any move.
  const std::vector<std::string> first = CsvFields(rows[1]);
  std::snprintf(share, sizeof share, "%.6f", start.likeShare);
  EXPECT_EQ(first[IndexOf(header, "frame")], "0");
  EXPECT_EQ(first[IndexOf(header, "like_share")], share);
  EXPECT_EQ(std::stoll(first[IndexOf(header, "clusters")]), start.clusters);

  // The picture starts the same model again.
  const Outcome again = RunBatch(SixGroups + Words{"--world", dir.File("w.png"), "--seed", "9", "--frames", "1",
                                                  "--image", dir.File("w2.png")});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // The copied cells take the place of Fill. Only the run's seed is then needed, and 9 differs
  // from the first run's 5, so the second run has draws of its own.
  Model from(settings);
  for (int x = 0; x < 37; ++x)
    for (int y = 0; y < 23; ++y) from.SetCell(x, y, model.Cell(x, y));
  from.Seed(9);
  from.RunFrame();
  ExpectPictureOfModel(dir.File("w2.png"), from);
}

// Two seeds, two densities, two move rules and two thresholds make 16 runs. The order of the rows
// is part of what is tested, since a run's number follows from its place in the grid.
TEST(ModelSettingsRunner, SeedsOutermostThenVariedSettingsAndEveryRowSaysItsSettings) {
  const ScratchFolder dir;
  const std::string out = dir.File("grid");
  const Outcome run = RunBatch({"--seeds", "1-2", "--width", "30", "--height", "20", "--vary", "density=0.5,0.9",
                                "--vary", "move-rule=destination,unhappy-any", "--thresholds", "1,30%", "--frames",
                                "2", "--out", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = Lines(ReadText(out + "/summary.csv"));
  ASSERT_EQ(rows.size(), 1u + 16u);
  const std::vector<std::string> header = CsvFields(rows[0]);
  // Runs count from 1 and the header is row 0, so run and row number agree. The loop's run hides
  // the Outcome of the same name.
  for (int run = 1; run <= 16; ++run) {
    const std::vector<std::string> fields = CsvFields(rows[std::size_t(run)]);
    // Counted from 0, the position holds one binary digit for each varied setting, the threshold
    // changing fastest. Run 14 has position 13: 13 % 2 = 1 gives 30%, 6 % 2 = 0 gives destination,
    // 3 % 2 = 1 gives 0.9, and 1 + 13 / 8 = 2 is the seed.
    const int position = run - 1;
    EXPECT_EQ(fields[IndexOf(header, "threshold")], position % 2 ? "30%" : "1");
    EXPECT_EQ(fields[IndexOf(header, "move_rule")], (position / 2) % 2 ? "unhappy-any" : "destination");
    EXPECT_EQ(fields[IndexOf(header, "density")], (position / 4) % 2 ? "0.9" : "0.5");
    EXPECT_EQ(fields[IndexOf(header, "seed")], std::to_string(1 + position / 8));
    EXPECT_EQ(fields[IndexOf(header, "width")], "30");
    EXPECT_EQ(fields[IndexOf(header, "frames_run")], "2");
  }
  // The same options in another order are the same grid.
  const Outcome resumed = RunBatch({"--frames", "2", "--height", "20", "--width", "30", "--seeds", "1-2", "--vary",
                                    "density=0.5,0.9", "--vary", "move-rule=destination,unhappy-any", "--thresholds",
                                    "1,30%", "--out", out});
  // A folder of another grid would end with exit code 2. The varied settings keep their order
  // here, as it decides which run has which number; only the other options move.
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(Contains(resumed.err, "16 of 16 runs already complete")) << resumed.err;
}

TEST(ModelSettingsRunner, AStopRuleEndsARunEarlyAndTheSummarySaysWhen) {
  const ScratchFolder dir;
  const std::string out = dir.File("stop");
  const Words grid = {"--seeds", "1-3", "--width", "20", "--height", "20", "--groups", "2", "--density", "0.6",
                      "--threshold", "25%", "--move-rule", "unhappy-any", "--stop-when", "content",
                      "--frames", "200", "--out", out};
  const Outcome run = RunBatch(grid);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = Lines(ReadText(out + "/summary.csv"));
  const std::vector<std::string> header = CsvFields(rows[0]);
  for (int r = 1; r <= 3; ++r) {
    const std::vector<std::string> fields = CsvFields(rows[std::size_t(r)]);
    const int framesRun = std::stoi(fields[IndexOf(header, "frames_run")]);
    // Both bounds are strict: 0 would mean a world content as filled, and 200 would leave open
    // whether the rule ended the run or the frames ran out.
    EXPECT_GT(framesRun, 0);
    EXPECT_LT(framesRun, 200);
    EXPECT_EQ(fields[IndexOf(header, "final_unhappy_share")], "0.000000");
    EXPECT_EQ(fields[IndexOf(header, "ended_by")], "content");
    char runFile[64];
    // Run numbers are padded to six digits, so run 1 is run-000001.csv. Summary row r belongs to
    // run r, which lets r name both.
    std::snprintf(runFile, sizeof runFile, "/runs/run-%06d.csv", r);
    EXPECT_EQ(Lines(ReadText(out + runFile)).size(), std::size_t(2 + framesRun));  // the header, frames 0 to the last
  }
  // The same words, folder included: runs that stopped early must count as complete although they
  // have fewer than 200 frames.
  const Outcome again = RunBatch(grid);
  EXPECT_TRUE(Contains(again.err, "3 of 3 runs already complete")) << again.err;
}

// Settled: no trial could move anyone, though some are unhappy. The summary says why each
// run ended, the same written at once and put together from the run files.
TEST(ModelSettingsRunner, SettledEndsAFrozenRunAndEveryRowSaysWhyItEnded) {
  const ScratchFolder dir;
  // At density 0.95 about 16 of the 320 cells are vacant. With a demand of 60% few of them suit
  // anyone, so the world freezes while some agents are still unhappy.
  const Words grid = {"--seeds", "1-3", "--width", "20", "--height", "16", "--groups", "2", "--density", "0.95",
                      "--threshold", "60%", "--move-rule", "unhappy", "--frames", "300"};
  const Outcome settled = RunBatch(grid + Words{"--stop-when", "settled", "--out", dir.File("settled"), "--jobs", "1"});
  ASSERT_EQ(settled.exitCode, 0) << settled.err;
  // The same grid without a folder and without --jobs 1. The two summaries must be equal byte for
  // byte, so neither the way they are put together nor the number of runs at once may show in
  // them.
  const Outcome direct = RunBatch(grid + Words{"--stop-when", "settled", "--summary", dir.File("direct.csv")});
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(ReadText(dir.File("direct.csv")), ReadText(dir.File("settled/summary.csv")));

  const std::vector<std::string> rows = Lines(ReadText(dir.File("settled/summary.csv")));
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> header = CsvFields(rows[0]);
  EXPECT_EQ(header.back(), "ended_by");
  for (std::size_t r = 1; r <= 3; ++r) {
    const std::vector<std::string> fields = CsvFields(rows[r]);
    EXPECT_EQ(fields[IndexOf(header, "ended_by")], "settled") << rows[r];
    // Fewer than the 300 frames asked for, so the rule ended the run and not the limit.
    EXPECT_LT(std::stoi(fields[IndexOf(header, "frames_run")]), 300);
    EXPECT_NE(fields[IndexOf(header, "final_unhappy_share")], "0.000000");  // frozen, not content
  }
  // Resumed, the same rows; with no stop rule every run ends with its frames.
  EXPECT_TRUE(Contains(RunBatch(grid + Words{"--stop-when", "settled", "--out", dir.File("settled")}).err,
                       "3 of 3 runs already complete"));
  // The summary goes to standard output here, so its rows are read from the outcome and not from a
  // file.
  const Outcome never = RunBatch({"--seed", "1", "--width", "20", "--height", "16", "--frames", "2", "--summary", "-"});
  const std::vector<std::string> neverRows = Lines(never.out);
  ASSERT_EQ(neverRows.size(), 2u);
  EXPECT_EQ(CsvFields(neverRows[1]).back(), "frames");
}

// Blocks of any side up to the world's; clusters of four or eight neighbours, part of what
// makes a grid the one it is.
TEST(ModelSettingsRunner, MeasureSettingsFitTheWorldAndMakeAGridOfTheirOwn) {
  const ScratchFolder dir;
  // 51 is 3 x 17, so the blocks cover the world exactly, three along each side.
  const Words grid = {"--seeds", "1-2", "--width", "51", "--height", "51", "--frames", "2", "--block-side", "17"};
  ASSERT_EQ(RunBatch(grid + Words{"--out", dir.File("grid")}).exitCode, 0);
  // Only the cluster neighbourhood differs, and the folder already holds the first grid, so the
  // run must be refused.
  const Outcome other = RunBatch(grid + Words{"--cluster-neighbourhood", "von-neumann", "--out", dir.File("grid")});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_TRUE(Contains(other.err, "another grid")) << other.err;
  // Read after the refusal, so it also shows that the refused run left the first grid's record in
  // place. The neighbourhood was not given there, which makes moore the default.
  const Json record = Json::parse(ReadText(dir.File("grid/grid.json")));
  EXPECT_EQ(record["grid"]["block_side"], 17);
  EXPECT_EQ(record["grid"]["cluster_neighbourhood"], "moore");

  const Outcome four = RunBatch(grid + Words{"--cluster-neighbourhood", "von-neumann", "--out", dir.File("four")});
  ASSERT_EQ(four.exitCode, 0) << four.err;
  const std::vector<std::string> eight = Lines(ReadText(dir.File("grid/summary.csv"))),
                                 fourRows = Lines(ReadText(dir.File("four/summary.csv")));
  // The column's place is taken from one header and used for both tables, which relies on their
  // having the same columns.
  const std::size_t clusters = IndexOf(CsvFields(eight[0]), "final_clusters");
  // Two like cells that touch only at a corner are one cluster among eight neighbours but two
  // among four. Counting by four can therefore only split clusters, and in these worlds it splits
  // some.
  for (std::size_t r = 1; r <= 2; ++r)
    EXPECT_GT(std::stoi(CsvFields(fourRows[r])[clusters]), std::stoi(CsvFields(eight[r])[clusters]));
}

TEST(ModelSettingsRunner, EachBadSettingIsRefusedWithOneLine) {
  const ScratchFolder dir;
  const std::string narrow = dir.File("narrow.bmp"), wide = dir.File("wide.bmp");
  // Against a world of 50 x 50, the first picture has too few columns (40) and the second too few
  // rows (30). The flat colour leaves their size as the only thing to refuse.
  for (const auto& [path, width, height] : {std::tuple{narrow, 40, 60}, std::tuple{wide, 80, 30}})
    WriteText(path, testing_bmp::BmpBytes({width, height}, [](int, int) { return testing_bmp::RgbOf(70, 0, 0); }));
  const std::string image = dir.File("w.png");
  // Several limits follow from other settings. Radius 4 needs 2 x 4 + 1 = 9 cells, one more than
  // the width of 8. A block side may not exceed the shorter side, so with height 40 the limit is
  // 40 even for width 60. A height of 9 allows a move distance of 4, as 2 x 4 + 1 = 9. Where no
  // size or number of groups is given, the messages show the defaults: 500 x 500 cells and 3
  // groups.
  const std::pair<Words, std::string> cases[] = {
      {{"--width", "4"}, "the width must be 5..40000, not 4"},
      {{"--groups", "0"}, "groups must be 1..6, not 0"},
      {{"--density", "1.2"}, "the density must be a number from 0 to 1"},
      {{"--threshold", "101%"}, "a share must be 0% to 100%"},
      {{"--group-shares", "0,0,0"}, "the group shares add up to 0"},
      {{"--width", "8", "--radius", "4"}, "at least 2 x radius + 1 = 9"},
      {{"--group-thresholds", "1,2"}, "group-thresholds gives 2 values for 3 groups"},
      {{"--width", "50", "--width", "60"}, "width is given more than once"},
      {{"--vary", "radius=1,9"}, "the radius must be 1..5, not 9 (with radius=9)"},
      {{"--vary", "colour=red,blue"}, "--vary takes SETTING=V1,V2,... with a model setting"},
      {{"--width", "50", "--height", "50", "--map", narrow}, "The picture is 40 pixels wide, but at least 50 are needed"},
      {{"--width", "50", "--height", "50", "--map", wide}, "Scan line index out of range"},
      {{"--neighbourhood", "hexagonal"}, "the neighbourhood must be one of moore, von-neumann"},
      {{"--block-side", "501"}, "the block side must be 1..500 for a world of 500 x 500 cells, not 501"},
      {{"--vary", "width=40,60", "--height", "40", "--block-side", "50"}, "the block side must be 1..40"},
      {{"--cluster-neighbourhood", "hexagonal"}, "--cluster-neighbourhood must be moore or von-neumann"},
      {{"--move-distance", "3"}, "a move distance needs the red quadrant off"},
      {{"--no-red-quadrant", "--width", "20", "--height", "9", "--move-distance", "5"}, "the move distance must be 0..4"},
      {{"--schedule", "sweeps", "--trials-per-frame", "1000"}, "trials per frame cannot be set with the sweeps schedule"},
      {{"--schedule", "rounds"}, "the schedule must be one of trials, sweeps"},
      {{"--threshold", "3", "--threshold-spread", "10%"}, "the threshold spread is a share, so the demand of group 1 must be a share too"},
      {{"--threshold-spread", "1", "--map", narrow}, "a threshold map sets every cell's demand, so it cannot be used with a threshold spread"},
      {{"--max-like-share", "0.8"}, "the upper like share must be a share 0% to 100%"},
      {{"--attempts", "0"}, "attempts must be 1..1000, not 0"},
      {{"--noise", "2"}, "the noise must be a number from 0 to 1"},
      {{"--at", "5:threshold-spread=1"}, "threshold-spread shapes the world, so it cannot change during a run"},
  };
  for (const auto& [options, reason] : cases) {
    // Each case is added to options that are valid by themselves, so the refusal comes from the
    // case's own words.
    const Outcome outcome = RunBatch(Words{"--seed", "1", "--frames", "1", "--image", image} + options);
    EXPECT_EQ(outcome.exitCode, 2) << ::testing::PrintToString(options);
    // Exactly one line end: the reason alone, with no usage text after it.
    EXPECT_EQ(CountOf(outcome.err, '\n'), 1) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, reason)) << outcome.err << " / " << reason;
  }
  // All cases share this path, so one check after the loop shows that none of them wrote a
  // picture.
  EXPECT_FALSE(Exists(image));
}

}  // namespace
}  // namespace vellorin::experiments
