// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "analysis/measures.h"
#include "analysis/model_measures.h"
#include "core/model.h"
#include "core/settings_table.h"
#include "bitmap/bitmap_operations.h"
#include "experiments/sweep.h"
#include "tests/batch/run_batch.h"
#include "tests/bitmap/bmp_bytes.h"
#include "tests/core/window_without_display.h"

namespace vellorin::experiments {
namespace {

// The rows of a CSV text without their first field (the run's number in its grid).
std::vector<std::string> RowsWithoutRunNumber(const std::string& text) {
  // The header row loses its first field too. A row without a comma stays whole, because find
  // gives npos and npos + 1 wraps to 0.
  std::vector<std::string> rows = Lines(text);
  for (std::string& row : rows) row = row.substr(row.find(',') + 1);
  return rows;
}

std::string Fixed6(double value) {
  // Six decimals match how the tables write shares, so the expected text can be compared as it
  // stands; 32 characters are ample for a share.
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

TEST(Sweep, GivesEachSeedExactlyWhatASingleRunGives) {
  const ScratchFolder dir;
  const Outcome sweep = RunBatch({"--seeds", "3-5", "--frames", "2", "--threshold", "3", "--jobs", "2", "--image",
                                  dir.File("w.png"), "--stats", dir.File("s.csv"), "--summary", dir.File("summary.csv")});
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  for (int seed : {3, 4, 5}) {
    const std::string single = dir.File("single" + std::to_string(seed));
    ASSERT_EQ(RunBatch({"--seed", std::to_string(seed), "--frames", "2", "--threshold", "3", "--image", single + ".png",
                        "--stats", single + ".csv"})
                  .exitCode,
              0);
    EXPECT_EQ(PictureOf(dir.File("w-seed" + std::to_string(seed) + ".png")), PictureOf(single + ".png")) << seed;
    EXPECT_EQ(RowsWithoutRunNumber(ReadText(dir.File("s-seed" + std::to_string(seed) + ".csv"))),
              RowsWithoutRunNumber(ReadText(single + ".csv")))
        << seed;
  }
  const std::vector<std::string> rows = Lines(ReadText(dir.File("summary.csv")));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(StartsWith(rows[0], "run,seed,run_seed,threshold,map,map_sha256," + SettingColumnNames() +
                                      ",frames,frames_run,final_like_share,total_moves,final_like_share_group1,"))
      << rows[0];
  EXPECT_TRUE(Contains(rows[0], ",final_unhappy_share,") && Contains(rows[0], ",final_theil_h,"));

  Simulation sim;
  RunHeadless(sim, {4, 2, 3, false});
  const analysis::Measures final = analysis::Measure(sim.World, {3});
  EXPECT_TRUE(StartsWith(rows[2], "2,4,4,3,,," + TodaysSettingFields("3") + ",2,2," + Fixed6(final.likeShare) + "," +
                                      std::to_string(sim.MovesMade) + ","))
      << rows[2];
  EXPECT_TRUE(Contains(rows[2], "," + std::to_string(final.clusters) + ",")) << rows[2];
}

TEST(Sweep, StatsHaveOneRowPerFrameWithTheMovesOfThatFrame) {
  const ScratchFolder dir;
  const Outcome run = RunBatch({"--fill-seed", "9", "--run-seed", "10", "--frames", "3", "--threshold", "2", "--stats",
                                dir.File("s.csv"), "--summary", dir.File("summary.csv")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = Lines(ReadText(dir.File("s.csv")));
  ASSERT_EQ(rows.size(), 5u);  // the header, the starting world, three frames
  std::uint64_t moves = 0;
  for (int frame = 0; frame <= 3; ++frame) {
    const std::string& row = rows[std::size_t(frame + 1)];
    EXPECT_TRUE(StartsWith(row, "1,9,10,2,,," + TodaysSettingFields("2") + "," + std::to_string(frame) + ",")) << row;
    moves += std::stoull(CsvFields(row)[output::MovesColumn()]);
    if (frame == 0) {
      EXPECT_EQ(CsvFields(row)[output::MovesColumn()], "0");
    }
  }
  const std::vector<std::string> summary = Lines(ReadText(dir.File("summary.csv")));
  ASSERT_EQ(summary.size(), 2u);
  const std::vector<std::string> header = CsvFields(summary[0]);
  EXPECT_EQ(std::stoull(CsvFields(summary[1])[IndexOf(header, "total_moves")]), moves);
}

// --measures: the columns chosen (by name or family) hold what a run of every measure holds,
// the others stay empty, clusters included (not searched for); the choice is the grid's.
TEST(Measures, AChoiceRecordsItsColumnsAsTheyAreAndLeavesTheRestEmpty) {
  const ScratchFolder dir;
  const Words run = {"--seed", "4", "--width", "30", "--height", "30", "--frames", "4"};
  ASSERT_EQ(RunBatch(run + Words{"--stats", dir.File("all.csv"), "--summary", dir.File("all-summary.csv")}).exitCode, 0);
  struct Case {
    std::string measures;
    std::vector<std::string> recorded;  // beside unhappy_share, always
  };
  const Case cases[] = {
      {"like_share,theil_h", {"like_share", "like_share_group1", "like_share_group2", "like_share_group3", "theil_h"}},
      {"clusters,exposure_1_2", {"clusters", "mean_cluster_size", "largest_cluster_share", "segregation_coefficient", "exposure_1_2"}},
  };
  const std::vector<std::string> all = Lines(ReadText(dir.File("all.csv"))), allSummary = Lines(ReadText(dir.File("all-summary.csv")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measures);
    const Outcome chosen = RunBatch(run + Words{"--measures", c.measures, "--stats", dir.File("some.csv"), "--summary",
                                                dir.File("some-summary.csv")});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    const std::vector<std::string> some = Lines(ReadText(dir.File("some.csv")));
    ASSERT_EQ(some.size(), all.size());
    const std::vector<std::string> header = CsvFields(some[0]);
    EXPECT_EQ(some[0], all[0]);  // one table shape for every choice
    std::vector<std::string> recorded = c.recorded;
    recorded.push_back("unhappy_share");
    for (std::size_t row = 1; row < some.size(); ++row) {
      const std::vector<std::string> fields = CsvFields(some[row]), full = CsvFields(all[row]);
      for (std::size_t column = output::MovesColumn() + 1; column < output::EndedByColumn(); ++column) {
        const bool kept = std::find(recorded.begin(), recorded.end(), header[column]) != recorded.end();
        EXPECT_EQ(fields[column], kept ? full[column] : "") << header[column];
      }
    }
    const std::vector<std::string> summaryHeader = CsvFields(allSummary[0]);
    const std::vector<std::string> summary = CsvFields(Lines(ReadText(dir.File("some-summary.csv")))[1]),
                                   fullSummary = CsvFields(allSummary[1]);
    for (const std::string& name : recorded) {
      const std::string column = name == "like_share" ? "final_like_share" : "final_" + name;
      EXPECT_EQ(summary[IndexOf(summaryHeader, column)], fullSummary[IndexOf(summaryHeader, column)]) << column;
    }
    EXPECT_EQ(summary[IndexOf(summaryHeader, "final_dissimilarity")], "");
  }

  const Outcome unknown = RunBatch(run + Words{"--measures", "like_share,moran", "--stats", "-"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(Contains(unknown.err, "--measures: 'moran' is no measure: choose from like_share, isolation")) << unknown.err;
  // The choice is part of the grid: a folder of one is not another's.
  const Words grid = {"--seeds", "1-2", "--width", "20", "--height", "20", "--frames", "3", "--out", dir.File("grid")};
  ASSERT_EQ(RunBatch(grid + Words{"--measures", "like_share"}).exitCode, 0);
  const Outcome other = RunBatch(grid);
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_TRUE(Contains(other.err, "holds the results of another grid")) << other.err;
  EXPECT_EQ(RunBatch({"verify", dir.File("grid"), "--all"}).exitCode, 0);
}

// Runs at once by default: the cores the process may use, so two under taskset -c 0,1 on a
// machine of many (the process record says how many it ran at once).
// The summary's window_ columns are each measure's mean over the last K kept frames run, as
// the frames table has them: a run that kept fewer averages all it kept, frame 0 never.
TEST(Measures, AnEquilibriumWindowIsTheMeanOfTheLastKeptFrames) {
  const ScratchFolder dir;
  const std::string out = dir.File("window");
  const Words grid = {"--seeds", "1-2", "--width", "30", "--height", "30", "--groups", "2", "--no-red-quadrant",
                      "--thresholds", "0,4", "--move-rule", "unhappy", "--stop-when", "settled", "--frames", "40",
                      "--measure-every", "3", "--equilibrium-window", "20"};
  ASSERT_EQ(RunBatch(grid + Words{"--out", out}).exitCode, 0);
  const Csv summary = ReadCsvFile(out + "/summary.csv"), frames = ReadCsvFile(out + "/frames.csv");
  ASSERT_EQ(summary.rows.size(), 4u);
  bool shortRun = false;
  for (std::size_t r = 0; r < summary.rows.size(); ++r) {
    std::vector<std::size_t> kept;
    for (std::size_t f = 0; f < frames.rows.size(); ++f)
      if (frames.At(f, "run") == summary.At(r, "run") && frames.At(f, "frame") != "0") kept.push_back(f);
    const std::vector<std::size_t> last(kept.end() - std::ptrdiff_t(std::min<std::size_t>(20, kept.size())), kept.end());
    shortRun = shortRun || kept.size() < 20;
    for (const char* measure : {"like_share", "unhappy_share", "clusters", "segregation_coefficient"}) {
      double sum = 0;
      for (std::size_t f : last) sum += std::stod(frames.At(f, measure));
      EXPECT_NEAR(std::stod(summary.At(r, std::string("window_") + measure)), sum / double(last.size()), 1e-6)
          << measure << " of run " << summary.At(r, "run");
    }
    EXPECT_EQ(summary.At(r, "window_like_share_group3"), "");  // no group 3: no value
  }
  EXPECT_TRUE(shortRun);  // threshold 0 settles at once
  // Without a folder, and without a frames table, the same summary.
  ASSERT_EQ(RunBatch(grid + Words{"--summary", dir.File("s.csv")}).exitCode, 0);
  EXPECT_EQ(ReadText(dir.File("s.csv")), ReadText(out + "/summary.csv"));
  EXPECT_TRUE(Contains(ReadText(out + "/metadata.json"), "\"window_like_share\""));
  const Outcome refused = RunBatch({"--seed", "1", "--equilibrium-window", "0", "--summary", "-"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(Contains(refused.err, "--equilibrium-window must be a whole number from 1")) << refused.err;
}

// More block sides at once: each side's columns are the block measures a run measured at
// that block side alone, frame by frame, and the summary's final_ ones its last frame's.
TEST(Measures, SeveralBlockSidesAreEachTheMeasuresAtThatSide) {
  const ScratchFolder dir;
  const Words run = {"--seed", "3", "--width", "60", "--height", "40", "--groups", "3", "--threshold", "40%",
                     "--frames", "4", "--block-side", "10", "--block-sides", "5,10,25", "--stats", dir.File("s.csv"),
                     "--summary", dir.File("summary.csv")};
  ASSERT_EQ(RunBatch(run).exitCode, 0);
  const Csv frames = ReadCsvFile(dir.File("s.csv")), summary = ReadCsvFile(dir.File("summary.csv"));
  ASSERT_EQ(frames.rows.size(), 5u);
  ModelSettings settings;
  ASSERT_EQ(ReadSettings({{"width", "60"}, {"height", "40"}, {"groups", "3"}, {"threshold", "40%"}}, settings), "");
  Model model(settings);
  model.Fill(3);
  model.Seed(3);
  for (std::size_t row = 0; row < frames.rows.size(); ++row) {
    if (row > 0) model.RunFrame();
    for (const int side : {5, 10, 25}) {
      const analysis::Measures m = analysis::MeasureModel(model, {side, false, Neighbourhood::Moore});
      const std::string b = "_b" + std::to_string(side);
      EXPECT_EQ(frames.At(row, "theil_h" + b), Fixed6(m.theilH)) << side << " at frame " << row;
      EXPECT_EQ(frames.At(row, "dissimilarity" + b), Fixed6(m.dissimilarity)) << side;
      EXPECT_EQ(frames.At(row, "block_entropy" + b), Fixed6(m.blockEntropy)) << side;
      if (row + 1 == frames.rows.size()) {
        EXPECT_EQ(summary.At(0, "final_theil_h" + b), Fixed6(m.theilH)) << side;
      }
    }
    EXPECT_EQ(frames.At(row, "theil_h_b10"), frames.At(row, "theil_h"));  // the measures' own side
  }
  for (const auto& [words, refusal] : std::vector<std::pair<Words, std::string>>{
           {{"--block-sides", "5,x"}, "--block-sides must be a list"},
           {{"--block-sides", "5,5"}, "names the side 5 twice"},
           {{"--block-sides", "600", "--width", "100", "--height", "100"}, "--block-sides: the block side must be"}}) {
    const Outcome refused = RunBatch(Words{"--seed", "1", "--summary", "-"} + words);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(Contains(refused.err, refusal)) << refused.err;
  }
}

TEST(Jobs, TheDefaultIsTheCoresTheProcessMayUse) {
  const ScratchFolder dir;
  const Outcome run = RunShell(dir.path, "taskset -c 0,1 \"$B\" --seeds 1-4 --frames 1 --out grid");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> records = Entries(dir.path / "grid" / "shards");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Contains(ReadText(dir.path / "grid" / "shards" / records[0]), "\"jobs\": 2")) << ReadText(dir.path / "grid" / "shards" / records[0]);
}

// Threads for each run by default: the cores the runs at once leave over (the process
// record says how many), and a run's files are the same whatever the number.
TEST(Threads, TheDefaultIsTheCoresLeftOverAndNoFileDependsOnThem) {
  const ScratchFolder dir;
  struct Case {
    const char* command;
    const char* recorded;
  };
  for (const Case c : {Case{"taskset -c 0-3 \"$B\" --seed 1 --frames 1 --width 20 --height 20 --out one", "\"threads\": 4"},
                       Case{"taskset -c 0-3 \"$B\" --seeds 1-4 --frames 1 --width 20 --height 20 --out four", "\"threads\": 1"},
                       Case{"taskset -c 0-3 \"$B\" --seeds 1-4 --jobs 2 --frames 1 --width 20 --height 20 --out two",
                            "\"threads\": 2"}}) {
    SCOPED_TRACE(c.command);
    const Outcome run = RunShell(dir.path, c.command);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string out = std::string(c.command).substr(std::string(c.command).rfind(' ') + 1);
    const std::vector<std::string> records = Entries(dir.path / out / "shards");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(Contains(ReadText(dir.path / out / "shards" / records[0]), c.recorded));
  }
  // A world large enough for its trials to be shared out, on one thread and on four.
  const Words run = {"--seeds", "1-2", "--width", "1500", "--height", "1500", "--groups", "2", "--density", "0.9",
                     "--threshold", "40%", "--red-quadrant", "off", "--frames", "2", "--jobs", "1"};
  ASSERT_EQ(RunBatch(run + Words{"--threads", "1", "--out", dir.File("serial")}).exitCode, 0);
  ASSERT_EQ(RunBatch(run + Words{"--threads", "4", "--out", dir.File("threads")}).exitCode, 0);
  for (const std::string& file : Entries(dir.path / "serial" / "runs"))
    EXPECT_EQ(ReadText(dir.path / "threads" / "runs" / file), ReadText(dir.path / "serial" / "runs" / file)) << file;
  EXPECT_EQ(ReadText(dir.path / "threads" / "summary.csv"), ReadText(dir.path / "serial" / "summary.csv"));
}

TEST(MapOption, EqualsBmpToArrayThenARunWithTheRuleOn) {
  const ScratchFolder dir;
  const std::string mapPath = dir.File("map.bmp");
  // Only red varies, wrapping at 256: column 250, row 10 gives 127 + 10 = 137, and column 499, row
  // 1 gives 256, which wraps to 0.
  const std::string bytes = testing_bmp::BmpBytes({}, [](int column, int row) {
    return testing_bmp::RgbOf((column * 255 / 499 + row) % 256, 0, 0);
  });
  WriteText(mapPath, bytes);
  const Outcome run = RunBatch({"--seed", "12", "--frames", "2", "--map", mapPath, "--image", dir.File("w.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  LoadedBitmap bitmap;
  bitmap.LoadFromBytes(std::string_view(bytes));
  Simulation sim;
  // The map must be filled in before the run, which reads it because the last setting below is
  // true.
  BMPtoArray(bitmap, sim.ThresholdMap);
  RunHeadless(sim, {12, 2, 0, true});
  EXPECT_EQ(PictureOf(dir.File("w.png")), PictureOfWorld(sim.World));

  // The same seed without the map must end in another world; otherwise the match above would not
  // show that the map had any effect.
  Simulation withoutMap;
  RunHeadless(withoutMap, {12, 2, 0, false});
  EXPECT_NE(withoutMap.World, sim.World);
}

TEST(MapOption, BadPicturesFailWithTheWindowsMessagesAndWriteNothing) {
  const ScratchFolder dir;
  const std::string notBmp = dir.File("not.bmp");
  WriteText(notBmp, "this is plain text and not a picture at all");
  const std::string out = dir.File("w.png");
  const std::pair<std::string, std::string> cases[] = {
      {notBmp, "Bitmap image is not valid"},
      {dir.File("absent.bmp"), "Cannot open file " + dir.File("absent.bmp")},
  };
  // Both cases share one output path, so a picture written by the first would also fail the check
  // in the second.
  for (const auto& [map, message] : cases) {
    const Outcome run = RunBatch({"--seed", "1", "--frames", "1", "--map", map, "--image", out});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, message)) << run.err;
    EXPECT_FALSE(Exists(out));
  }
}

}  // namespace
}  // namespace vellorin::experiments

namespace vellorin::experiments {
namespace {

// How far a sweep is: finished runs count whole, however few frames a stop rule let them
// run, and runs going on count by their frames against the frames the finished ones took.
// 551 of 560 runs done, each settled within 50 of its 1,000 frames, is nearly all of it
// (the frames alone would say 5%), and four runs 25 frames in are half way.
TEST(Progress, FinishedRunsCountWholeAndRunsGoingOnByTheFramesRunsTake) {
  struct Case {
    SweepProgress progress;
    double done;
  };
  const Case cases[] = {
      {{551, 560, 551 * 50 + 4 * 25, 551 * 50, 1000}, (551 + 2.0) / 560},  // four going on, half way each
      {{10, 20, 10 * 1000 + 2 * 500, 10 * 1000, 1000}, 11.0 / 20},        // runs that take every frame
      {{0, 10, 3000, 0, 1000}, 0.3},                                        // none done: the frames asked for say
      {{8, 10, 8 * 10 + 2 * 400, 8 * 10, 1000}, 0.999},                     // longer than the rest: not done yet
      {{10, 10, 10 * 7, 10 * 7, 1000}, 1.0},
      {{0, 0, 0, 0, 1000}, 1.0},  // no runs: nothing left
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.progress.Done(), c.done, 1e-12) << c.progress.runsDone << " of " << c.progress.runs;
    EXPECT_NEAR(c.progress.Left(60), c.done > 0 ? 60 * (1 - c.done) / c.done : 0, 1e-9);
  }
}

// Standard error a log, not a terminal: a line at least every 5 seconds while the work
// goes on, and one when it is done; a single short run says nothing.
TEST(Progress, ALogGetsALineEveryFiveSecondsAndOneAtTheEnd) {
  // Two runs of 4000 frames, one at a time, make the 8000 frames named in the progress lines, and
  // must last long enough for at least one timed line.
  const Outcome grid = RunBatch({"--seeds", "1-2", "--frames", "4000", "--jobs", "1", "--summary", "/dev/null"});
  ASSERT_EQ(grid.exitCode, 0) << grid.err;
  const std::vector<std::string> lines = Lines(grid.err);
  ASSERT_GE(lines.size(), 2u) << grid.err;
  // The last line has a different form and is checked on its own after the loop.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(StartsWith(lines[i], "vellorin-batch: ") && Contains(lines[i], " of 2 runs done (frames ") &&
                Contains(lines[i], " of 8000), ") && Contains(lines[i], " runs a second, about "))
        << lines[i];
  }
  EXPECT_TRUE(StartsWith(lines.back(), "vellorin-batch: 2 of 2 runs done in ")) << lines.back();
  EXPECT_FALSE(Contains(grid.err, "\r"));  // no bar redrawn in place

  EXPECT_EQ(RunBatch({"--seed", "1", "--frames", "2", "--summary", "/dev/null"}).err, "");
  // A grid that ends before the first timed line is due still writes its closing line, and nothing
  // else.
  const std::vector<std::string> quick = Lines(RunBatch({"--seeds", "1-3", "--frames", "1", "--summary", "/dev/null"}).err);
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_TRUE(StartsWith(quick[0], "vellorin-batch: 3 of 3 runs done in ")) << quick[0];
}

}  // namespace
}  // namespace vellorin::experiments
