/*
 * Builds the JSON that describes an experiment: the columns of its tables, the process that ran it
 * and the claimant of a folder. FilesJson assembles the column lists from the shared parameter
 * columns, the settings table and the measure columns, so a new setting or measure appears without
 * a change here. ProcessJson and ClaimantJson record the command line, host and times passed in by
 * the caller. Nothing here writes a file; the objects are returned.
 */
#include "batch/metadata.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include "analysis/measure_columns.h"
#include "core/settings_table.h"
#include "output/result_tables.h"
#include "source_commit.h"

namespace vellorin::batch {

using output::NameAsText;

namespace {

QString Text(const std::string& bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

QJsonObject Column(const char* name, const char* meaning, const char* unit) {
  return {{"name", name}, {"meaning", meaning}, {"unit", unit}};
}

// Both tables begin with these columns, in this order. The text is documentation for readers of
// the tables, so it has to change together with the code that writes the fields.
QJsonArray ParameterColumns() {
  return {Column("run", "the run's number in the grid's order (varied settings outermost, then maps or thresholds, "
                        "seeds innermost)", "id"),
          Column("seed", "the clock's reading, in whole seconds, when Fill World was pressed; empty for a saved world", "seconds"),
          Column("run_seed", "the clock's reading when Run was pressed", "seconds"),
          Column("threshold", "every group's demand as given: like neighbours (the track bar's count) or their share of the "
                              "occupied ones (30%); empty with a map or a demand per group", "count or share"),
          Column("map", "file name of the bitmap whose red channel / 35 is the threshold map (bytes that are not UTF-8 as \\xHH); empty without one",
                 "name"),
          Column("map_sha256", "SHA-256 of that file's bytes", "hex")};
}

// The model settings' columns, from the settings table.
void AppendSettingColumns(QJsonArray& columns) {
  // A setting with an empty column name has no column of its own in the tables and is skipped.
  for (const SettingInfo& setting : SettingsTable())
    if (!setting.column.empty())
      columns.append(Column(setting.column.c_str(), setting.meaning.c_str(), setting.range.c_str()));
}

}  // namespace

// UTC in whole seconds with a trailing Z, so times from hosts in different zones compare directly.
QString NowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// The arrays keep the order of the appends: parameters, settings, the table's own columns, then
// the measures. Moving an append changes the documented column order.
QJsonObject FilesJson() {
  QJsonArray frames = ParameterColumns();
  AppendSettingColumns(frames);
  frames.append(Column("frame", "the frame, from 1", "frame"));
  frames.append(Column("moves", "agents that moved since the row before: during the frame, when every frame is kept "
                                "(see the grid's measure_every)", "count"));
  QJsonArray summary = ParameterColumns();
  AppendSettingColumns(summary);
  summary.append(Column("frames", "frames asked for", "count"));
  summary.append(Column("frames_run", "frames run: fewer than asked when the stop rule ended the run", "count"));
  summary.append(Column("final_like_share", "like_share after the last frame", "share 0..1"));
  summary.append(Column("total_moves", "agents that moved during the whole run", "count"));
  // One pass extends both tables: a measure keeps its name in frames.csv and gets the prefix
  // final_ in summary.csv. like_share is left out of the second because final_like_share was
  // appended above; without the test it would be listed twice.
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    frames.append(Column(column.name.c_str(), column.meaning.c_str(), column.unit.c_str()));
    if (column.name != "like_share")
      summary.append(Column(("final_" + column.name).c_str(), column.meaning.c_str(), column.unit.c_str()));
  }
  return {{"frames.csv", QJsonObject{{"rows", "one per kept frame of every run (every measure_every-th and the last), in run order"}, {"columns", frames}}},
          {"summary.csv", QJsonObject{{"rows", "one per run, in run order; final_ values are after the last frame"},
                                      {"columns", summary}}},
          {"runs/run-NNNNNN.csv", QJsonObject{{"rows", "one run's frames, with the columns of frames.csv"}}}};
}

QJsonObject ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                        std::size_t runsDone, std::size_t runsSkipped, const QString& started, const QString& finished) {
  QJsonArray commandLine{"vellorin-batch"};
  // Arguments are raw bytes and need not be UTF-8. NameAsText comes first because fromUtf8 would
  // replace invalid bytes and lose what was typed.
  for (const std::string& argument : options.arguments) commandLine.append(Text(NameAsText(argument)));
  QJsonObject process{{"program", "vellorin-batch"},
                      {"version", VELLORIN_VERSION},
                      {"source_commit", VELLORIN_SOURCE_COMMIT},
                      {"command_line", commandLine},
                      {"host", QSysInfo::machineHostName()},
                      {"started", started},
                      {"finished", finished.isEmpty() ? QJsonValue() : QJsonValue(finished)},
                      {"runs_done", qint64(runsDone)},
                      {"runs_skipped_as_complete", qint64(runsSkipped)}};
  // Null when the process ran without a shard; otherwise the index, the count and where they came
  // from.
  process["shard"] = shard ? QJsonValue(QJsonObject{{"index", shard->index}, {"count", shard->count},
                                                    {"from", Text(shardSource)}})
                           : QJsonValue();
  return process;
}

// The words must already begin with the program's name, unlike the arguments in ProcessJson, which
// adds the name itself.
QJsonObject ClaimantJson(const std::vector<std::string>& commandLine, const QString& started) {
  QJsonArray words;
  for (const std::string& word : commandLine) words.append(Text(NameAsText(word)));
  return {{"command_line", words}, {"host", QSysInfo::machineHostName()}, {"started", started}};
}

}  // namespace vellorin::batch
