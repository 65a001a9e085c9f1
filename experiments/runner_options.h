// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runner's own options, once: the parser reads them and the help shows them from this
// table (the model's settings come from the settings table).
#include <string>
#include <string_view>

namespace vellorin::experiments {

// Holds the runner's command line vocabulary as constant data: one row per option or subcommand,
// tying the typed name to an Option value, a help section and the help's wording. HelpText filters
// the rows by section and prints them in table order, while FormHelpText finds a single row by its
// name. Nothing here changes at run time, so no order of calls is needed. Adding an option takes
// an enumerator and a row, and the help then follows by itself, but acting on the option remains
// the work of the code that reads it.
enum class Option {
  // These, down to ClusterNeighbourhood, have one row each, in the Runs section. The enumerators'
  // order is not the table's and the help does not depend on it, so a new value can stand beside
  // its relatives.
  Seed, Seeds, SeedsUntil, FillSeed, RunSeed, World, Frames, Threshold, Thresholds, Map, Maps, Jobs, Threads, BlockSide,
  BlockSides,
  ClusterNeighbourhood,
  // Switches stands in two rows, --no-red-quadrant and --no-free-zone, so the value alone does not
  // tell which was typed; the row's name does. The rows of all three values have takesValue false,
  // although --at and --vary are followed by one.
  Switches, At, Vary,  // read with the model's settings
  // Shown in the Model section like the line above, but these rows keep takesValue true and so are
  // read with the ordinary options.
  DesignOption, DesignSeed,
  // Files and Folder options are mixed here: CheckpointEvery belongs to Folder while its
  // neighbours belong to Files, and Measures, at the end, belongs to Files. Take an option's
  // section from its row, not from its place in this list.
  Image, SnapshotEvery, Animation, MeasureEvery, EquilibriumWindow, CheckpointEvery, Stats, Plot, ClusterSizes, Summary, Out, ShardOption, Merge, Report, Verify, Measures
};

// Where an option's help stands.
enum class Section { Runs, Model, Files, Folder };

// One of the runner's options: how the help shows it and what it says. The model's
// settings are rows of the settings table, shown with the model's section.
struct RunnerOption {
  // The dashes are part of the name, and merge, report and verify have none because they are
  // subcommands. FormHelpText compares the whole text, so "merge" finds its row and "--merge" does
  // not. Like the other views here it refers to a string literal, which lives as long as the
  // program.
  std::string_view name;   // as typed; empty when the row is another's (shown with it)
  // Not a unique key: two rows may carry the same value, as the two --no- switches do.
  Option option;
  // Decides the heading the row is printed under. Rows of one section need not be adjacent, since
  // HelpText goes through the whole table once for each section.
  Section section;
  // Left empty, it keeps the row out of HelpText while the name stays in the table; the option
  // then has to be mentioned in another row, as --no-free-zone is in that of --no-red-quadrant. Up
  // to 20 characters fit beside the help: with the indent of two they make 22, one short of the
  // help column. Anything longer pushes the help to the line below.
  std::string_view shown;  // the option with its value, as the help shows it
  // Nothing wraps these lines, so each break is placed by hand, and every line is printed 23
  // columns in: a line of 67 characters ends at column 90. Do not end the text with '\n', or the
  // help gains a line of blanks after it.
  std::string_view help;   // its lines, '\n' between them
  // False does not mean that nothing follows the name: --at and --vary take an argument, and
  // merge, report and verify take folders, but these are not read in the common way. The default
  // lets ordinary rows leave the field out, so a new row that needs other handling must say false
  // itself.
  bool takesValue = true;  // read as --name VALUE or --name=VALUE with the others
};

// Within a section the rows' order is the order of the help, so related options are kept together:
// --seeds-until follows --seeds, whose list it stops early. `inline` gives every source file that
// includes this header the same array, and constexpr requires each row to be a compile-time
// constant. Names should stay unique, because FormHelpText stops at the first match. Defaults and
// limits quoted in the texts are plain words that nothing here ties to the code applying them, so
// a change to either has to be made in both.
inline constexpr RunnerOption RunnerOptions[] = {
    {"--seed", Option::Seed, Section::Runs, "--seed S", "Clock reading S (0..4294967295) that seeds both the fill and the run."},
    {"--seeds", Option::Seeds, Section::Runs, "--seeds LIST", "One run per seed: a list such as 1-8 or 3,7,20-25."},
    {"--seeds-until", Option::SeedsUntil, Section::Runs, "--seeds-until MEASURE:HALF_WIDTH",
     "With --out: each combination runs the seeds of --seeds in order,\n"
     "at least 3, until the 95% interval of the measure's final value over\n"
     "them is at most +-HALF_WIDTH (--seeds-until like_share:0.005\n"
     "--seeds 1-1000); --seeds is the cap."},
    {"--fill-seed", Option::FillSeed, Section::Runs, "--fill-seed A --run-seed B",
     "Clock readings for Fill World and for Run apart, as when the\n"
     "two buttons were pressed at different times."},
    {"--run-seed", Option::RunSeed, Section::Runs, "", ""},
    {"--world", Option::World, Section::Runs, "--world WORLD.png",
     "Start from a world saved by the window's Save World instead of\n"
     "Fill World; --seed, --seeds or --run-seed then seed Run alone."},
    {"--frames", Option::Frames, Section::Runs, "--frames N",
     "Frames to run, 1..1000000 (default 999); a frame is one trial per\n"
     "cell (250,000 for today's model) unless --trials-per-frame says."},
    {"--threshold", Option::Threshold, Section::Runs, "--threshold T",
     "What every group demands: like neighbours (0 by default, as the\n"
     "track bar) or their share of the occupied ones, such as 30%."},
    {"--thresholds", Option::Thresholds, Section::Runs, "--thresholds LIST",
     "One set of runs per threshold, such as 0-7, 2,3,5, 10%,20% or\n"
     "0%-100%/10% (FROM-TO/STEP, both ends included)."},
    {"--map", Option::Map, Section::Runs, "--map FILE.bmp",
     "Turn this bitmap's red channel into the threshold map and run\n"
     "with the bitmap rule on."},
    {"--maps", Option::Maps, Section::Runs, "--maps A.bmp,B.bmp", "One set of runs per map."},
    {"--jobs", Option::Jobs, Section::Runs, "--jobs N", "Runs at once (default: one per core this process may use:\n"
     "its CPU affinity, within its control group's CPU quota)."},
    {"--threads", Option::Threads, Section::Runs, "--threads N",
     "Threads for each run's trials, 1..256 (default: the cores left\n"
     "over when fewer runs than cores run at once, else 1). Large worlds\n"
     "without the red quadrant run faster; every result is the same."},
    {"--block-side", Option::BlockSide, Section::Runs, "--block-side N",
     "Side of the square blocks over which theil_h and dissimilarity\n"
     "are measured, 1 up to the world's longer side (default 10). Blocks\n"
     "are tiled from the top-left corner; where N does not divide the\n"
     "world's side, the last column and row of blocks are smaller."},
    {"--block-sides", Option::BlockSides, Section::Runs, "--block-sides LIST",
     "Also those measures (and block_entropy) at each of these sides, at\n"
     "once (--block-sides 5,25,50): columns theil_h_b5, dissimilarity_b5,\n"
     "block_entropy_b5, ... in the frames, final_ ones in the summary."},
    {"--cluster-neighbourhood", Option::ClusterNeighbourhood, Section::Runs, "--cluster-neighbourhood N",
     "Which neighbours join a cluster of one group: moore (the 8 around,\n"
     "the default) or von-neumann (the 4 that share a side)."},

    {"--no-red-quadrant", Option::Switches, Section::Model, "--no-red-quadrant, --no-free-zone",
     "The same as --red-quadrant off, --free-zone off.", false},
    {"--no-free-zone", Option::Switches, Section::Model, "", "", false},
    {"--at", Option::At, Section::Model, "--at F:SETTING=VALUE",
     "After frame F the setting takes the value, from frame F+1 on; the\n"
     "random sequence goes on (repeatable, in the order of the frames).\n"
     "For the demands, move-rule, red-quadrant, free-zone,\n"
     "trials-per-frame and stop-when: --at 300:threshold=5.", false},
    {"--vary", Option::Vary, Section::Model, "--vary SETTING=V1,V2,...",
     "One set of runs per value of a setting (repeatable; the first\n"
     "given varies slowest, within each seed); a range FROM-TO/STEP gives its values, both ends included:\n"
     "--vary density=0.5-0.9/0.1. Values that are lists are separated by ';':\n"
     "--vary group-shares='1,1;3,1'. --thresholds varies the threshold.", false},

    {"--design", Option::DesignOption, Section::Model, "--design lhs:N | sobol:N | morris:R | points:FILE.csv",
     "Run a sampling design's points, each for every seed, in place of\n"
     "every combination of --vary: lhs:N, a Latin hypercube of N points\n"
     "over the --vary ranges (--vary density=0.5-0.95 --vary threshold=0%-90%,\n"
     "whole numbers for counts, choices drawn evenly); sobol:N, Saltelli's\n"
     "N x (settings + 2) points, whose report gives each setting's Sobol\n"
     "indices; morris:R, Morris's R trajectories of settings + 1 points, whose\n"
     "report gives mu*, mu and sigma; points:FILE.csv, the points a CSV file\n"
     "lists, a column per setting."},
    {"--design-seed", Option::DesignSeed, Section::Model, "--design-seed S",
     "A drawn design's own seed (0..4294967295, default 1)."},

    {"--image", Option::Image, Section::Files, "--image OUT.png", "Write the final world as a PNG, one pixel a cell."},
    {"--snapshot-every", Option::SnapshotEvery, Section::Files, "--snapshot-every N",
     "Also the world every N frames and at the last, as\n"
     "snapshots/run-NNNNNN/frame-NNNNNN.png beside --image (or --animation,\n"
     "or inside --out)."},
    {"--animation", Option::Animation, Section::Files, "--animation A.gif",
     "An animated GIF of the run: a picture every --snapshot-every frames\n"
     "(every frame without it) and the last, looping."},
    {"--measure-every", Option::MeasureEvery, Section::Files, "--measure-every N",
     "The tables (--stats, --plot, --out) keep the starting world's (frame\n"
     "0), every Nth frame's and the last's measures; a row's moves are\n"
     "those since the row before."},
    {"--equilibrium-window", Option::EquilibriumWindow, Section::Files, "--equilibrium-window K",
     "The summary gains window_<measure> columns: each measure's mean over\n"
     "the run's last K measured frames (frame 0 left out; all of them when\n"
     "the run kept fewer), an equilibrium's value rather than one frame's."},
    {"--measures", Option::Measures, Section::Files, "--measures LIST",
     "The measures the tables record, by column or family: like_share,\n"
     "isolation, exposure, agents, theil_h, dissimilarity, clusters (all\n"
     "the cluster search makes, the costly one, done only when chosen),\n"
     "and so on; unhappy_share always. The others stay empty. Default:\n"
     "every measure."},
    {"--stats", Option::Stats, Section::Files, "--stats OUT.csv",
     "Write one CSV row of measures per frame, the starting world's first\n"
     "(- for standard output)."},
    {"--plot", Option::Plot, Section::Files, "--plot OUT.svg", "Draw the per-frame measures as a chart (SVG)."},
    {"--cluster-sizes", Option::ClusterSizes, Section::Files, "--cluster-sizes OUT.csv",
     "Write the final world's cluster-size distribution: a row per group and\n"
     "cluster size, with how many clusters of the group have that many agents."},
    {"--summary", Option::Summary, Section::Files, "--summary OUT.csv",
     "Write one CSV row per run (- for standard output; a grid of runs\n"
     "prints it there when this is not given)."},

    {"--out", Option::Out, Section::Folder, "--out DIR",
     "Write each run's per-frame measures to DIR/runs/ as it finishes\n"
     "and, once every run is there, DIR/summary.csv, DIR/frames.csv and\n"
     "DIR/metadata.json describing the experiment. The same command\n"
     "again skips the runs already complete. With it, --image puts each\n"
     "run's final world in DIR/worlds/run-NNNNNN.png, --animation its GIF in\n"
     "DIR/animations/run-NNNNNN.gif, and snapshots go in DIR/snapshots/."},
    {"--checkpoint-every", Option::CheckpointEvery, Section::Folder, "--checkpoint-every N",
     "Keep each run's state every N frames in DIR/checkpoints/ while it runs:\n"
     "resumed, a run cut short goes on from its last checkpoint, and its run\n"
     "file comes out byte for byte as one run in one go (not with\n"
     "--animation or --snapshot-every, whose pictures a checkpoint lacks)."},
    {"--shard", Option::ShardOption, Section::Folder, "--shard I/N",
     "Do only the I-th of N slices of the runs (1 <= I <= N). Without\n"
     "it, a Slurm array task or an MPI rank takes its slice itself."},
    {"merge", Option::Merge, Section::Folder, "merge DIR...",
     "Join the shards' folders into one summary.csv and frames.csv\n"
     "(in the first folder, or --out DIR), checking that every run of\n"
     "the grid is there exactly once.", false},
    {"report", Option::Report, Section::Folder, "report DIR [--x SETTING] [--series MEASURE]",
     "Sum up the folder's runs in DIR/report/: aggregate.csv (mean, sd and\n"
     "95% interval of every final measure over the seeds, for each\n"
     "combination of the varied settings), SVG figures and index.html.\n"
     "--x names the setting along the figures' x axis (default: the numeric\n"
     "one with the most levels); --series the measure drawn frame by frame\n"
     "(default like_share). A grid not yet complete is reported with the\n"
     "runs it has.", false},
    {"verify", Option::Verify, Section::Folder, "verify DIR",
     "Check the folder to the last byte: every run file against its run\n"
     "and the SHA-256 its manifest recorded, summary.csv and frames.csv\n"
     "against the run files, and --sample N runs (3 unless given; --all\n"
     "for every one) made again, their files and pictures compared. One\n"
     "line per problem, then one with the count; exit status 0 when all\n"
     "holds, 1 when a problem was found, 2 when it could not check.", false},
};

// The runner's help, made from its options' table and the settings table.
std::string HelpText();
// The help of one form, "merge", "report" or "verify": its usage and what it does.
std::string FormHelpText(std::string_view form);

}  // namespace vellorin::experiments
