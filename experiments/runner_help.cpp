// SPDX-License-Identifier: Apache-2.0
#include "experiments/runner_options.h"

#include <algorithm>

#include "core/settings_table.h"

namespace vellorin::experiments {

namespace {

// What the help says before, between and after the options.
const char* const HelpHead =
    "Usage: vellorin-batch (--seed S | --seeds LIST | --fill-seed A --run-seed B) [options]\n"
    "  or:  vellorin-batch merge DIR... [--out DIR]\n"
    "  or:  vellorin-batch report DIR [--x SETTING] [--series MEASURE]\n"
    "  or:  vellorin-batch verify DIR [--sample N | --all]\n"
    "\n"
    "Runs the Vellorin segregation model without a window: Fill World, then Run, with the\n"
    "clock reading the seed, Render Each Change off, for the given number of frames. Several\n"
    "seeds, thresholds or maps make a grid of runs: seeds outermost, then maps (or\n"
    "thresholds), numbered from 1 in that order.\n";
// Builds the text of --help, and the shorter help of merge, report and verify, as strings for the
// caller to print. HelpText puts HelpHead first, then walks Sections in order, drawing rows from
// the settings table and from RunnerOptions, and ends with HelpTail. HelpRow and SettingRow lay
// out one row each and share HelpColumn, so both kinds of row line up. FormHelpText picks one row
// of the same table and falls back to the whole help.
struct SectionText {
  Section section;
  const char* title;
  const char* after;
};
// The order here is the order of the help. An option whose section has no entry here would not be
// shown.
const SectionText Sections[] = {
    {Section::Runs, "Runs:", ""},
    {Section::Model, "Model settings (today's model by default):", ""},
    {Section::Files, "Results in files of your naming:",
     "  With several runs every output but the summary gets one file per run: world.png\n"
     "  becomes world-seed7.png (world-t3-seed7.png, world-map2-seed7.png).\n"},
    {Section::Folder, "Results in an experiment folder:", ""},
};
const char* const HelpTail =
    "Every CSV row starts with its run's parameters: run, seed, run_seed, threshold (empty\n"
    "with a map), map, map_sha256. Every file is written whole or not at all; an existing\n"
    "device or FIFO is written into, never replaced. Errors give one line and exit status 2.\n"
    "--help prints this, --version the version and the source commit, --settings-table every\n"
    "model setting as JSON (name, kind, label, bounds, default, choices), for other front ends.\n"
    "\n"
    "Examples:\n"
    "  vellorin-batch --seed 42 --frames 200 --threshold 3 --image world.png --plot chart.svg\n"
    "  vellorin-batch --seeds 1-100 --thresholds 0-7 --out sweep\n"
    "  vellorin-batch --seed 42 --frames 300 --threshold 3 --animation run.gif --snapshot-every 10\n"
    "  vellorin-batch merge sweep\n";

constexpr std::size_t HelpColumn = 23;  // where an option's help starts

// "  --option VALUE       help", the help's further lines under its first; an option too
// long for the column has its help on the lines below.
std::string HelpRow(std::string_view shown, std::string_view help) {
  std::string row = "  ";
  row += shown;
  const std::string indent(HelpColumn, ' ');
  // "--seed S" makes 10 characters and is padded to 23; "--cluster-neighbourhood N" makes 27, so
  // its help starts on a new line. A row of exactly 23 also breaks, having no space left before
  // the help.
  if (row.size() < HelpColumn) row.resize(HelpColumn, ' ');
  else row += "\n" + indent;
  for (std::size_t start = 0;;) {
    const std::size_t end = help.find('\n', start);
    // For the last line `end` is npos, and substr cuts the oversized count at the end of the text.
    // Every line gets its newline here, so the table's texts end without one.
    row += std::string(help.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) return row;
    row += indent;
    start = end + 1;
  }
}

// A setting of the settings table, as the help shows it.
std::string SettingRow(const SettingInfo& setting) {
  std::string option = "  --";
  option += setting.name;
  option += " V";
  // Unlike HelpRow, a long name does not break the line: it gets one space and its meaning follows
  // at once.
  option.resize(std::max<std::size_t>(option.size() + 1, HelpColumn), ' ');
  const std::string values = setting.range + " (default " + DefaultText(setting) + ").";
  const std::string line = option + setting.meaning + ": " + values;
  // The 90 characters are counted without the newline; a longer row moves its range and default to
  // a second line at the help column.
  return line.size() <= 90 ? line + "\n" : option + setting.meaning + ":\n" + std::string(HelpColumn, ' ') + values + "\n";
}

}  // namespace

std::string FormHelpText(std::string_view form) {
  for (const RunnerOption& option : RunnerOptions)
    if (option.name == form) {
      std::string usage = "Usage: vellorin-batch ";
      // The last branch serves every table name other than merge and report, so callers should
      // pass only the three forms.
      usage += form == "merge"    ? "merge DIR... [--out DIR]"
               : form == "report" ? "report DIR [--x SETTING] [--series MEASURE]"
                                  : "verify DIR [--sample N | --all]";
      return usage + "\n\n" + HelpRow(option.shown, option.help) + "\nvellorin-batch --help tells the rest.\n";
    }
  return HelpText();
}

std::string HelpText() {
  std::string text = HelpHead;
  for (const SectionText& section : Sections) {
    text += '\n';
    text += section.title;
    text += '\n';
    // The model's settings come before the runner's own options of that section, such as --at and
    // --vary.
    if (section.section == Section::Model)
      for (const SettingInfo& setting : SettingsTable())
        if (setting.name != "threshold") text += SettingRow(setting);  // a grid axis, with the runs
    // A row with nothing to show is described by another: --run-seed appears within --fill-seed's
    // row.
    for (const RunnerOption& option : RunnerOptions)
      if (option.section == section.section && !option.shown.empty()) text += HelpRow(option.shown, option.help);
    text += section.after;
  }
  // The bug address is joined to its neighbours as adjacent literals, so the macro must expand to
  // a string literal.
  return text + "\n" + HelpTail + "\nReport bugs to " VELLORIN_BUG_ADDRESS ".\n";
}

}  // namespace vellorin::experiments
