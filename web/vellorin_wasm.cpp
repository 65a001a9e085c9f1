// The C functions the page's worker calls: one model at a time, its world as bytes, its
// measures and settings as text. Everything the model does is the core's and the
// measures' own code, so a seed gives the same world here as in the window, the runner
// and Python.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/measure_columns.h"
#include "analysis/model_measures.h"
#include "core/model.h"
#include "core/run_command.h"
#include "core/run_loop.h"
#include "core/scaled_view.h"
#include "core/settings_table.h"

#define VELLORIN_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))

namespace {

using namespace vellorin;

std::optional<Model> model;
std::optional<RunLoop> run;         // the run going on, over `model`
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
  run.reset();
  model.emplace(settings);
  return Out("");
}

// Settings for the world as it stands, which goes on (between frames of a run, or before
// the next Run): only what may change during a run may differ. Returns "" or the reason
// (nothing changed then).
VELLORIN_EXPORT(vl_adopt) const char* vl_adopt(const char* text) {
  if (!model) return Out("there is no world yet: press Fill");
  ModelSettings settings;
  if (std::string why = ReadLines(text, settings); !why.empty()) return Out(why);
  for (const SettingInfo& row : SettingsTable())
    if (!row.changesDuringRun && row.write(settings) != row.write(model->Settings()))
      return Out(row.label + " shapes the world: press Fill to make a world with the new value");
  model->ChangeSettings(settings);
  return Out("");
}

// A setting changed between frames of the run on the world (a control moved on the page):
// "SETTING=VALUE", only what may change during a run; the rest stays exactly as it is.
// Returns "" or the reason (nothing changed then).
VELLORIN_EXPORT(vl_change) const char* vl_change(const char* text) {
  if (!model) return Out("there is no world yet: press Fill");
  const std::string line = text;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return Out("'" + line + "' is not name=value");
  const SettingChange change{0, line.substr(0, equals), line.substr(equals + 1)};
  if (std::string why = ChangeableDuringRun(change.setting); !why.empty()) return Out(why);
  ModelSettings settings = model->Settings();
  if (std::string why = ChangeSetting(settings, change); !why.empty()) return Out(why);
  model->ChangeSettings(settings);
  return Out("");
}

VELLORIN_EXPORT(vl_width) int vl_width() { return model ? model->Width() : 0; }
VELLORIN_EXPORT(vl_height) int vl_height() { return model ? model->Height() : 0; }

// Fill World with this seed.
VELLORIN_EXPORT(vl_fill) void vl_fill(std::uint32_t seed) {
  run.reset();
  if (model) model->Fill(seed);
}

// Run pressed with this seed: the random sequence starts again from it.
VELLORIN_EXPORT(vl_seed) void vl_seed(std::uint32_t seed) {
  if (model) model->Seed(seed);
}

// A run of up to `frames` frames on the world as it stands, continuing the random
// sequence (vl_seed first for Run; not for Step).
// `changes`: "F:SETTING=VALUE" lines, settings that change during the run (as --at).
// Returns "" or the reason the run cannot start.
VELLORIN_EXPORT(vl_run) const char* vl_run(int frames, const char* changes) {
  if (!model) return Out("there is no world yet: press Fill");
  RunPlan plan{frames, {}};
  for (const std::string& line : LinesOf(changes)) {
    SettingChange change;
    if (std::string why = ReadSettingChange(line, change); !why.empty()) return Out(why);
    plan.changes.push_back(change);
  }
  if (std::string why = CheckSettingChanges(model->Settings(), plan.changes, frames); !why.empty()) return Out(why);
  run.emplace(*model, plan);
  return Out("");
}

// The run's next frame: the moves it made; -1 when the run had already ended.
VELLORIN_EXPORT(vl_frame) double vl_frame() {
  if (!model || !run) return -1;
  RunObserver quiet;
  const std::optional<FrameDone> done = run->Step(quiet);
  return done ? double(done->moves) : -1;
}

// How the run stands: 0 going on, 1 its frames done, 2 ended by the settings' stop rule.
VELLORIN_EXPORT(vl_run_end) int vl_run_end() {
  if (!run || !run->End()) return 0;
  return *run->End() == RunEnd::StopRule ? 2 : 1;
}

// The world, height rows of width bytes: 0 empty, 1..groups.
VELLORIN_EXPORT(vl_world) const std::uint8_t* vl_world() {
  if (!model) return nullptr;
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
  if (!model || room < 1) return nullptr;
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
  if (!model) return Out("");
  const analysis::Measures measures = analysis::MeasureModel(
      *model, {analysis::DefaultBlockSide, clusters != 0, fourNeighbours ? Neighbourhood::VonNeumann : Neighbourhood::Moore});
  std::string text;
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns())
    if (column.AppliesTo(measures.groups) && (clusters || !column.fromClusters))
      text += column.name + " " + analysis::FormatValue(column, measures) + "\n";
  return Out(text);
}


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
  run.outputs = {"--image", "world.png"};
  return Out(ShellCommand(RunCommandWords(run)));
}
