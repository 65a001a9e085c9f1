#include "batch/metadata.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include "analysis/measure_columns.h"
#include "output/whole_file.h"

namespace vellorin::batch {

namespace {

QString Text(const std::string& bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

QJsonObject Column(const char* name, const char* meaning, const char* unit) {
  return {{"name", name}, {"meaning", meaning}, {"unit", unit}};
}

QJsonArray ParameterColumns() {
  return {Column("run", "the run's number in the grid's order (maps or thresholds outermost, seeds innermost)", "id"),
          Column("seed", "the clock's reading, in whole seconds, when Fill World was pressed; empty for a saved world", "seconds"),
          Column("run_seed", "the clock's reading when Run was pressed", "seconds"),
          Column("threshold", "like neighbours a destination needs (the track bar); empty when a map is used", "count 0..7"),
          Column("map", "file name of the bitmap whose red channel / 35 is the threshold map; empty without one", "name"),
          Column("map_sha256", "SHA-256 of that file's bytes", "hex")};
}

}  // namespace

QString NowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

QJsonObject GridJson(const BatchOptions& options, const RunInputs& inputs, const std::vector<RunSpec>& runs) {
  const std::vector<LoadedMap>& maps = inputs.maps;
  QJsonArray seeds, thresholds, mapList, runList;
  for (std::uint32_t seed : options.seeds) seeds.append(qint64(seed));
  for (int threshold : options.thresholds) thresholds.append(threshold);
  for (const LoadedMap& map : maps) mapList.append(QJsonObject{{"file", Text(map.name)}, {"sha256", Text(map.sha256)}});
  for (const RunSpec& run : runs) {
    QJsonObject entry{{"run", run.run}, {"run_seed", qint64(run.runSeed)}};
    entry["seed"] = run.fromWorld ? QJsonValue() : QJsonValue(qint64(run.seed));
    entry["threshold"] = run.map ? QJsonValue() : QJsonValue(run.threshold);
    entry["map"] = run.map ? QJsonValue(Text(maps[std::size_t(*run.map)].name)) : QJsonValue();
    runList.append(entry);
  }
  return {{"frames", options.frames},
          {"seeds", seeds},
          {"run_seed", options.runSeed ? QJsonValue(qint64(*options.runSeed)) : QJsonValue()},
          {"thresholds", maps.empty() ? QJsonValue(thresholds) : QJsonValue()},
          {"maps", maps.empty() ? QJsonValue() : QJsonValue(mapList)},
          {"block_side", options.blockSide},
          {"world", inputs.world ? QJsonValue(QJsonObject{{"file", Text(inputs.worldName)}, {"sha256", Text(inputs.worldSha256)}})
                                 : QJsonValue()},
          {"order", "maps (or thresholds) outermost, then seeds, each in the order given"},
          {"run_count", int(runs.size())},
          {"runs", runList}};
}

QJsonObject FilesJson() {
  QJsonArray frames = ParameterColumns();
  frames.append(Column("frame", "the frame, from 1", "frame"));
  frames.append(Column("moves", "agents that moved during the frame", "count"));
  QJsonArray summary = ParameterColumns();
  summary.append(Column("frames", "frames run", "count"));
  summary.append(Column("final_like_share", "like_share after the last frame", "share 0..1"));
  summary.append(Column("total_moves", "agents that moved during the whole run", "count"));
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    frames.append(Column(column.name, column.meaning, column.unit));
    if (std::string_view(column.name) != "like_share")
      summary.append(Column(("final_" + std::string(column.name)).c_str(), column.meaning, column.unit));
  }
  return {{"frames.csv", QJsonObject{{"rows", "one per frame of every run, in run order"}, {"columns", frames}}},
          {"summary.csv", QJsonObject{{"rows", "one per run, in run order; final_ values are after the last frame"},
                                      {"columns", summary}}},
          {"runs/run-NNNNNN.csv", QJsonObject{{"rows", "one run's frames, with the columns of frames.csv"}}}};
}

QJsonObject ProcessJson(const BatchOptions& options, const std::optional<Shard>& shard, const std::string& shardSource,
                        std::size_t runsDone, std::size_t runsSkipped, const QString& started, const QString& finished) {
  QJsonArray commandLine{"vellorin-batch"};
  for (const std::string& argument : options.arguments) commandLine.append(Text(argument));
  QJsonObject process{{"program", "vellorin-batch"},
                      {"version", VELLORIN_VERSION},
                      {"source_commit", VELLORIN_SOURCE_COMMIT},
                      {"command_line", commandLine},
                      {"host", QSysInfo::machineHostName()},
                      {"started", started},
                      {"finished", finished.isEmpty() ? QJsonValue() : QJsonValue(finished)},
                      {"runs_done", qint64(runsDone)},
                      {"runs_skipped_as_complete", qint64(runsSkipped)}};
  process["shard"] = shard ? QJsonValue(QJsonObject{{"index", shard->index}, {"count", shard->count},
                                                    {"from", Text(shardSource)}})
                           : QJsonValue();
  return process;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, std::size_t(got));
  ::close(fd);
  if (got < 0) return std::nullopt;
  return bytes;
}

std::optional<QJsonObject> ReadJsonObject(const std::string& path) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size())));
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

std::string WriteJsonObject(const std::string& path, const QJsonObject& object) {
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
  return output::WriteWhole(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace vellorin::batch
