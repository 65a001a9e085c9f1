// SPDX-License-Identifier: Apache-2.0
#include "experiments/metadata.h"

#include <unistd.h>

#include <array>
#include <ctime>

#include "analysis/measure_columns.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "source_commit.h"

namespace vellorin::experiments {

using output::NameAsText;

namespace {

// The buffer starts zeroed and gethostname is told of one byte less than it has, so a name cut
// short still ends in a null. A failed call gives an empty host, so the metadata can be written
// without one.
std::string HostName() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// `unit` is free text for a reader: besides real units it takes a setting's range or the list of
// words a column may hold.
Json Column(const char* name, const char* meaning, const char* unit) {
  // Each inner pair begins with a string, so the list becomes a JSON object with three keys and
  // not an array of pairs.
  return {{"name", name}, {"meaning", meaning}, {"unit", unit}};
}

// The six columns that say which run a row belongs to. FilesJson starts both tables with them, so
// a column added here is described for frames.csv and summary.csv alike.
Json ParameterColumns() {
  return Json::array({Column("run", "the run's number in the grid's order (seeds outermost, then varied settings, then maps or "
                        "thresholds)", "id"),
          Column("seed", "the clock's reading, in whole seconds, when Fill World was pressed; empty for a saved world", "seconds"),
          Column("run_seed", "the clock's reading when Run was pressed", "seconds"),
          Column("threshold", "every group's demand as given: like neighbours (the track bar's count) or their share of the "
                              "occupied ones (30%); empty with a map or a demand per group", "count or share"),
          Column("map", "file name of the bitmap whose red channel / 35 is the threshold map (bytes that are not UTF-8 as \\xHH); empty without one",
                 "name"),
          Column("map_sha256", "SHA-256 of that file's bytes", "hex")});
}

// The model settings' columns, from the settings table.
void AppendSettingColumns(Json& columns) {
  // A setting with an empty column name has no place in the tables and is passed over. The
  // setting's range goes in as the unit.
  for (const SettingInfo& setting : SettingsTable())
    if (!setting.column.empty())
      columns.push_back(Column(setting.column.c_str(), setting.meaning.c_str(), setting.range.c_str()));
}

}  // namespace

// The time in whole seconds, as ISO 8601. The Z is a literal in the format, true only because
// gmtime_r breaks the time down in UTC; with local time it would be wrong. The text is 20
// characters and its null, which the 32 bytes hold.
std::string NowIso() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Both column lists grow side by side: the run's parameters, the settings, the table's own
// columns, the measures, the block sides, then ended_by. The lists are built from `shape` and the
// measures table, not read from a written table's header, so a column added to the tables needs
// its description here too.
Json FilesJson(const output::TableShape& shape) {
  const int window = shape.window;
  // A frame's row carries the settings in force during that frame (after any change of the
  // grid's changes), a summary's row those the run started with.
  Json frames = ParameterColumns();
  AppendSettingColumns(frames);
  frames.push_back(Column("frame", "the frame: 0 for the world the run started from, then from 1", "frame"));
  frames.push_back(Column("moves", "agents that moved since the row before: during the frame, when every frame is kept "
                                "(see the grid's measure_every)", "count"));
  Json summary = ParameterColumns();
  AppendSettingColumns(summary);
  summary.push_back(Column("frames", "frames asked for", "count"));
  summary.push_back(Column("frames_run", "frames run: fewer than asked when the stop rule ended the run", "count"));
  summary.push_back(Column("final_like_share", "like_share after the last frame", "share 0..1"));
  summary.push_back(Column("total_moves", "agents that moved during the whole run", "count"));
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    frames.push_back(Column(column.name.c_str(), column.meaning.c_str(), column.unit.c_str()));
    // final_like_share was put in by hand above, ahead of total_moves; without this test the
    // summary would describe it twice.
    if (column.name != "like_share")
      summary.push_back(Column(("final_" + column.name).c_str(), column.meaning.c_str(), column.unit.c_str()));
  }
  // The block measures at each more block side, in the frames and as final_ in the summary.
  const std::vector<std::pair<std::string, std::string>> sideColumns = {
      {"theil_h", "Theil's multigroup information index H over square blocks"},
      {"dissimilarity", "multigroup dissimilarity D over square blocks"},
      {"block_entropy", "the agents' mean entropy of their block's groups"}};
  // The side is the outer loop: sides 5 and 20 give theil_h_b5, dissimilarity_b5,
  // block_entropy_b5, then the same three with _b20. The summary gets each of them as
  // final_theil_h_b5 and so on.
  for (const int side : shape.blockSides)
    for (const auto& [name, meaning] : sideColumns) {
      const std::string named = name + "_b" + std::to_string(side), of = meaning + " of side " + std::to_string(side);
      frames.push_back(Column(named.c_str(), of.c_str(), "index"));
      summary.push_back(Column(("final_" + named).c_str(), of.c_str(), "index"));
    }
  // Each of those measures' mean over an equilibrium window.
  std::vector<std::array<std::string, 3>> windowed;  // name, meaning, unit
  // Here like_share stays in, unlike in the loop for the final_ columns, since no window column of
  // it was added by hand.
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) windowed.push_back({column.name, column.meaning, column.unit});
  for (const int side : shape.blockSides)
    for (const auto& [name, meaning] : sideColumns)
      windowed.push_back({name + "_b" + std::to_string(side), meaning + " of side " + std::to_string(side), "index"});
  // A window of 0 means the grid asked for none, and no window_ column is described. The window
  // counts kept frames, not frames run: with measure_every 10, a window of 50 reaches back over
  // about 500 frames.
  if (window > 0)
    for (const auto& [name, meaning, unit] : windowed)
      summary.push_back(Column(("window_" + name).c_str(),
                               ("the mean over the run's last " + std::to_string(window) + " kept frames (frame 0 left out) of: " +
                                meaning).c_str(),
                               unit.c_str()));
  // How the run ended, as the run loop says: a stop rule that holds on the last frame asked
  // for ended the run there.
  const char* const EndedBy = "why the run ended: frames (all asked for ran, and no stop rule held on the last), or the "
                              "stop rule in force that ended it (still, content, settled)";
  frames.push_back(Column("ended_by", (std::string(EndedBy) + "; on the run's last row only, empty on the others").c_str(),
                          "frames, still, content, settled"));
  summary.push_back(Column("ended_by", EndedBy, "frames, still, content, settled"));
  // The tables are keyed by their path in the folder. A run file's entry has no column list of its
  // own and points to that of frames.csv, so the two cannot drift apart.
  return {{"frames.csv", Json{{"rows", "one per kept frame of every run (every measure_every-th and the last), in run order"}, {"columns", frames}}},
          {"summary.csv", Json{{"rows", "one per run, in run order; final_ values are after the last frame"},
                                      {"columns", summary}}},
          {"runs/run-NNNNNN.csv", Json{{"rows", "one run's frames, with the columns of frames.csv"}}}};
}

// `finished` is empty while the process still runs, and `shardSource` is used only when there is a
// shard.
Json ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                 std::size_t runsDone, std::size_t runsSkipped, const std::string& started, const std::string& finished) {
  // The program's name is put first by hand, so `options.arguments` must not hold it. ClaimantJson
  // differs: its caller passes the name as the first word.
  Json commandLine = Json::array({"vellorin-batch"});
  // An argument may hold any bytes, while JSON text must be UTF-8, so each goes through NameAsText
  // first.
  for (const std::string& argument : options.arguments) commandLine.push_back(NameAsText(argument));
  Json process{{"program", "vellorin-batch"},
                      {"version", VELLORIN_VERSION},
                      {"source_commit", VELLORIN_SOURCE_COMMIT},
                      {"command_line", commandLine},
                      {"host", HostName()},
                      {"started", started},
                      {"finished", finished.empty() ? Json() : Json(finished)},
                      {"runs_done", runsDone},
                      {"runs_skipped_as_complete", runsSkipped},
                      {"jobs", options.jobs},
                      {"threads", options.threads}};
  // A process that takes no shard writes null here, so the key is there either way.
  process["shard"] = shard ? Json{{"index", shard->index}, {"count", shard->count}, {"from", shardSource}} : Json();
  return process;
}

Json ClaimantJson(const std::vector<std::string>& commandLine, const std::string& started) {
  Json words = Json::array();
  for (const std::string& word : commandLine) words.push_back(NameAsText(word));
  return {{"command_line", words}, {"host", HostName()}, {"started", started}};
}

}  // namespace vellorin::experiments
