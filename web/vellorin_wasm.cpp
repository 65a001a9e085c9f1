// SPDX-License-Identifier: Apache-2.0
// The C functions the page's worker calls: one session (a world and its runs) at a time,
// its world as bytes, its measures and settings as text. Everything the model does is the
// core's, the session's and the measures' own code, so a seed gives the same world here as
// in the window, the runner and Python, and the run's command and measures table are the
// session's answers, the runner's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cell_account.h"
#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "core/model.h"
#include "output/result_tables.h"
#include "session/run_command.h"
#include "core/run_loop.h"
#include "core/rule_in_words.h"
#include "core/run_options.h"
#include "core/scaled_view.h"
#include "core/settings_table.h"
#include "session/run_session.h"

#define VELLORIN_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))

namespace {

using namespace vellorin;

RunSession session;
std::vector<char> input;            // text coming in from JavaScript
std::string output;                 // text going out, valid until the next call
std::vector<std::uint8_t> picture;  // the world, row by row
std::vector<Pixel> painted;          // the world's picture as the view paints it
std::vector<std::uint8_t> codes;     // that picture as state codes
int pictureWidth = 0, pictureHeight = 0;

const char* Out(std::string text) {
  output = std::move(text);
  return output.c_str();
}

}  // namespace

// Room for `size` bytes of text from JavaScript (and a terminating zero).
VELLORIN_EXPORT(vl_input) char* vl_input(int size) {
  input.assign(std::size_t(size) + 1, '\0');
  return input.data();
}

namespace {

// Makes a new model, its world empty, from "name=value" lines as the runner's options name
// them. Returns "" or the reason the settings make no model (nothing changed then).
// The lines of a text from JavaScript, empty ones left out.
std::vector<std::string> LinesOf(const char* text) {
  std::vector<std::string> lines;
  const std::string all = text;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "name=value" lines into settings; empty, or the reason.
std::string ReadLines(const char* text, ModelSettings& settings) {
  std::vector<std::pair<std::string, std::string>> given;
  for (const std::string& line : LinesOf(text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return "'" + line + "' is not name=value";
    const std::string name = line.substr(0, equals);
    if (!FindSetting(name)) return "there is no setting called " + name;
    given.emplace_back(name, line.substr(equals + 1));
  }
  return ReadSettings(given, settings);
}

}  // namespace

VELLORIN_EXPORT(vl_configure) const char* vl_configure(const char* text) {
  ModelSettings settings;
  if (std::string why = ReadLines(text, settings); !why.empty()) return Out(why);
  return Out(session.Configure(settings));
}

// A setting changed now, during the run (a control moved on the page): "SETTING=VALUE",
// from the next frame on, written into the run's plan. Returns "" or the reason.
VELLORIN_EXPORT(vl_change) const char* vl_change(const char* text) {
  const std::string line = text;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return Out("'" + line + "' is not name=value");
  return Out(session.ChangeNow(line.substr(0, equals), line.substr(equals + 1)));
}

VELLORIN_EXPORT(vl_width) int vl_width() { return session.HasWorld() ? session.World().Width() : 0; }
VELLORIN_EXPORT(vl_height) int vl_height() { return session.HasWorld() ? session.World().Height() : 0; }

// Fill World with this seed.
VELLORIN_EXPORT(vl_fill) void vl_fill(std::uint32_t seed) { session.Fill(seed); }

// A run begins, from "name=value" lines: the settings (only what may change during a run
// may differ from the fill's) and any number of at=F:SETTING=VALUE, the changes planned (as
// --at); the random sequence from `runSeed`, up to `frames` frames. After a run on the world
// it starts from the world as filled. Returns "" or the reason the run cannot start
// (nothing changed then).
VELLORIN_EXPORT(vl_begin) const char* vl_begin(const char* text, std::uint32_t runSeed, int frames) {
  std::string settingLines;
  std::vector<SettingChange> changes;
  for (const std::string& line : LinesOf(text)) {
    if (line.rfind("at=", 0) != 0) {
      settingLines += line + "\n";
      continue;
    }
    SettingChange change;
    if (std::string why = ReadSettingChange(line.substr(3), change); !why.empty()) return Out(why);
    changes.push_back(change);
  }
  ModelSettings settings;
  if (std::string why = ReadLines(settingLines.c_str(), settings); !why.empty()) return Out(why);
  return Out(session.Begin(settings, runSeed, frames, std::move(changes)));
}

// The run's next frame: the moves it made; -1 when no run is open.
VELLORIN_EXPORT(vl_frame) double vl_frame() {
  RunObserver quiet;
  const std::optional<FrameDone> done = session.NextFrame(quiet);
  return done ? double(done->moves) : -1;
}

// How the run stands: 0 going on, 1 its frames done, 2 ended by the settings' stop rule.
VELLORIN_EXPORT(vl_run_end) int vl_run_end() {
  const std::optional<RunEnd> end = session.End();
  if (!end) return 0;
  return *end == RunEnd::StopRule ? 2 : 1;
}

// How the run ended, as the tables say it ("frames", a stop rule's name); "" while open.
VELLORIN_EXPORT(vl_ended_by) const char* vl_ended_by() { return Out(session.EndedBy()); }

// The run's plan: "F:SETTING=VALUE" lines, the changes made during it included.
VELLORIN_EXPORT(vl_run_changes) const char* vl_run_changes() {
  std::string text;
  for (const SettingChange& change : session.Changes()) text += WriteSettingChange(change) + "\n";
  return Out(text);
}

// The plan's changes in force from frame `frame` on, as "SETTING=VALUE" lines.
VELLORIN_EXPORT(vl_changes_from) const char* vl_changes_from(int frame) {
  std::string text;
  for (const SettingChange& change : session.ChangesFrom(frame)) text += change.setting + "=" + change.value + "\n";
  return Out(text);
}

// The vellorin-batch command that repeats the run on the world; "" when none was begun.
VELLORIN_EXPORT(vl_run_command) const char* vl_run_command() {
  const std::vector<std::string> words = session.CommandWords(RepeatOutputs());
  return Out(words.empty() ? std::string() : ShellCommand(words));
}

// The runner's chart (--plot) of the run so far, byte for byte.
VELLORIN_EXPORT(vl_chart_svg) const char* vl_chart_svg() { return Out(session.ChartSvg()); }

// The runner's frames table (--stats) for the run so far, byte for byte.
VELLORIN_EXPORT(vl_measures_table) const char* vl_measures_table(int fourNeighbours) {
  return Out(session.MeasuresTable({analysis::DefaultBlockSide, true, fourNeighbours ? Neighbourhood::VonNeumann : Neighbourhood::Moore}));
}

// The world, height rows of width bytes: 0 empty, 1..groups.
VELLORIN_EXPORT(vl_world) const std::uint8_t* vl_world() {
  if (!session.HasWorld()) return nullptr;
  const Model* model = &session.World();
  const int w = model->Width(), h = model->Height();
  picture.resize(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(model->Cell(x, y));
  return picture.data();
}

// The world's picture for a square of `room` pixels a side: a cell a pixel when the world
// fits, else scaled to fit, its aspect kept, each pixel the cell nearest its centre. Each
// byte is the cell's state, plus 8 for an agent marked unhappy (with `markUnhappy`); the
// page colours them. Far less to hand over than the world when the world is large.
VELLORIN_EXPORT(vl_picture) const std::uint8_t* vl_picture(int room, int markUnhappy) {
  if (!session.HasWorld() || room < 1) return nullptr;
  const Model* model = &session.World();
  const int w = model->Width(), h = model->Height();
  pictureWidth = w;
  pictureHeight = h;
  if (w > room || h > room) {
    if (w >= h) pictureWidth = room, pictureHeight = std::max(1, int(std::int64_t(room) * h / w));
    else pictureHeight = room, pictureWidth = std::max(1, int(std::int64_t(room) * w / h));
  }
  const std::size_t size = std::size_t(pictureWidth) * std::size_t(pictureHeight);
  painted.assign(size, 0);
  model->PaintWorld(ScaledView(w, h, PixelBuffer{painted.data(), pictureWidth, pictureWidth, pictureHeight}), markUnhappy != 0);
  codes.resize(size);
  Pixel lastColour = 0;
  std::uint8_t lastCode = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (painted[i] != lastColour) {
      lastColour = painted[i];
      for (std::uint8_t state = 0; state < GroupColours.size(); ++state) {
        if (lastColour == GroupColours[state]) lastCode = state;
        else if (lastColour == Darker(GroupColours[state])) lastCode = std::uint8_t(state + 8);
      }
    }
    codes[i] = lastCode;
  }
  return codes.data();
}
VELLORIN_EXPORT(vl_picture_width) int vl_picture_width() { return pictureWidth; }
VELLORIN_EXPORT(vl_picture_height) int vl_picture_height() { return pictureHeight; }

// The measures as "column value" lines, as the runner's tables write them (empty for
// groups the model does not have); clusters joining 4 neighbours or 8.
VELLORIN_EXPORT(vl_measures) const char* vl_measures(int clusters, int fourNeighbours) {
  if (!session.HasWorld()) return Out("");
  const Model* model = &session.World();
  const analysis::Measures measures = analysis::MeasureModel(
      *model, {analysis::DefaultBlockSide, clusters != 0, fourNeighbours ? Neighbourhood::VonNeumann : Neighbourhood::Moore});
  std::string text;
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns())
    if (column.AppliesTo(measures.groups) && (clusters || !column.fromClusters))
      text += column.name + " " + analysis::FormatValue(column, measures) + "\n";
  return Out(text);
}

// The cell at (x, y) looked at closely: its account in words on the first line, then
// "group like occupied content", then its neighbours' cells as "x,y" separated by spaces.
// Empty outside the world.
VELLORIN_EXPORT(vl_cell) const char* vl_cell(int x, int y) {
  if (!session.HasWorld()) return Out("");
  const Model& model = session.World();
  if (x < 0 || y < 0 || x >= model.Width() || y >= model.Height()) return Out("");
  const analysis::CellAccount account = analysis::AccountOfCell(model, x, y);
  std::string text = analysis::CellAccountInWords(account) + "\n" + std::to_string(account.group) + " " +
                     std::to_string(account.like) + " " + std::to_string(account.occupied) + " " +
                     (account.content ? "1" : "0") + "\n";
  for (const auto& [cx, cy] : account.neighbourhood) text += std::to_string(cx) + "," + std::to_string(cy) + " ";
  return Out(text + "\n");
}

// The rule of these settings ("name=value" lines: the form's, which during a run follow
// it), in plain words: five lines (the world, when content, who moves where, a frame, when
// the run stops); or "error: " and the reason the settings make no model.
VELLORIN_EXPORT(vl_rule_words) const char* vl_rule_words(const char* text) {
  ModelSettings settings;
  if (std::string why = ReadLines(text, settings); !why.empty()) return Out("error: " + why);
  if (std::string why = SettingsProblem(settings); !why.empty()) return Out("error: " + why);
  const RuleInWords words = DescribeRule(settings);
  return Out(words.world + "\n" + words.content + "\n" + words.moves + "\n" + words.frame + "\n" + words.stops + "\n");
}


// One run of a class experiment, whole and at once (no picture, no pacing): the settings
// as "name=value" lines, filled and run with `seed` (as the runner's --seeds gives both),
// up to `frames` frames or its stop rule; its row of the runner's summary.csv, numbered
// `run`. Or "error: " and the reason. The session on the page is not touched.
VELLORIN_EXPORT(vl_experiment_run) const char* vl_experiment_run(const char* text, int run, std::uint32_t seed, int frames) {
  ModelSettings settings;
  if (std::string why = ReadLines(text, settings); !why.empty()) return Out("error: " + why);
  if (std::string why = SettingsProblem(settings); !why.empty()) return Out("error: " + why);
  output::RunSpec spec = output::SingleRun(settings, seed, seed);
  spec.run = run;
  Model model(settings);
  model.Fill(seed);
  model.Seed(seed);
  std::uint64_t totalMoves = 0;
  int framesRun = 0;
  AfterEachFrame observer([&](const FrameDone& done, const Model&) {
    totalMoves += done.moves;
    return true;
  });
  const RunEnd end = RunToEnd(model, {frames, {}}, observer, &framesRun);
  const analysis::Measures final = analysis::MeasureModel(model, {});
  return Out(output::SummaryRow(output::ParameterFields(spec, nullptr), frames, framesRun, totalMoves, final,
                                output::EndReasonName(end, model.Settings().stopWhen)));
}

// The runner's summary.csv header.
VELLORIN_EXPORT(vl_summary_header) const char* vl_summary_header() { return Out(output::SummaryHeader()); }

// The colour of each state (empty, then groups 1..6) as "#rrggbb" lines: the window's and
// the runner's pictures', the page's classic palette.
VELLORIN_EXPORT(vl_group_colours) const char* vl_group_colours() {
  std::string text;
  for (const Pixel colour : GroupColours) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%06x\n", unsigned(colour & 0xFFFFFFu));
    text += hex;
  }
  return Out(text);
}

// The measures the readout shows, in order: "column<TAB>label" lines (the window's own).
VELLORIN_EXPORT(vl_readout_rows) const char* vl_readout_rows() {
  std::string text;
  for (const analysis::ReadoutRow& row : analysis::ReadoutRows()) text += row.column + "\t" + row.label + "\t" + row.meaning + "\n";
  return Out(text);
}

// The run's own options (seeds, frames...) and their bounds, as JSON.
VELLORIN_EXPORT(vl_run_options) const char* vl_run_options() { return Out(RunOptionsTableJson()); }

// The settings table as JSON: every setting's name, label, kind, bounds, default, choices
// and whether it may change during a run. The page builds its form and address from it.
VELLORIN_EXPORT(vl_settings_table) const char* vl_settings_table() { return Out(SettingsTableJson()); }

// The vellorin-batch command that repeats a run, from "name=value" lines: the settings the
// run started with, and fill-seed, run-seed, frames and any number of at (a change during
// the run, as --at takes it). The command, or "error: " and the reason.
VELLORIN_EXPORT(vl_command) const char* vl_command(const char* text) {
  RunToRepeat run;
  std::string settings;
  for (const std::string& line : LinesOf(text)) {
    const std::size_t equals = line.find('=');
    const std::string name = line.substr(0, equals), value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (name == "fill-seed") run.fillSeed = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    else if (name == "run-seed") run.runSeed = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    else if (name == "frames") run.frames = int(std::strtol(value.c_str(), nullptr, 10));
    else if (name == "at") {
      SettingChange change;
      if (std::string why = ReadSettingChange(value, change); !why.empty()) return Out("error: " + why);
      run.changes.push_back(change);
    } else {
      settings += line + "\n";
    }
  }
  if (std::string why = ReadLines(settings.c_str(), run.settings); !why.empty()) return Out("error: " + why);
  run.outputs = RepeatOutputs();
  return Out(ShellCommand(RunCommandWords(run)));
}
