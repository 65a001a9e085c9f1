#include "output/result_tables.h"

#include <charconv>

#include "analysis/measure_columns.h"

namespace vellorin::output {

namespace {

constexpr int ParameterCount = 6;

bool IsLikeShare(const analysis::MeasureColumn& column) { return std::string_view(column.name) == "like_share"; }

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::vector<std::string> SplitCsvLine(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string ParameterHeader() { return "run,seed,run_seed,threshold,map,map_sha256"; }

std::string ParameterFields(const RunSpec& run, const std::vector<LoadedMap>& maps) {
  std::string fields = std::to_string(run.run);
  fields += ',';
  if (!run.fromWorld) fields += std::to_string(run.seed);
  fields += ',';
  fields += std::to_string(run.runSeed);
  fields += ',';
  if (run.map) {
    const LoadedMap& map = maps[std::size_t(*run.map)];
    fields += ',';
    fields += CsvField(map.name);
    fields += ',';
    fields += map.sha256;
  } else {
    if (!run.unnamedMap) fields += std::to_string(run.threshold);
    fields += ",,";
  }
  return fields;
}

std::string FramesHeader() {
  std::string header = ParameterHeader() + ",frame,moves";
  for (const auto& column : analysis::MeasureColumns()) {
    header += ',';
    header += column.name;
  }
  return header + '\n';
}

std::string FrameRows(const std::string& parameters, const std::vector<FrameRecord>& frames) {
  std::string rows;
  for (const FrameRecord& r : frames) {
    rows += parameters;
    rows += ',';
    rows += std::to_string(r.frame);
    rows += ',';
    rows += std::to_string(r.moves);
    for (const auto& column : analysis::MeasureColumns()) {
      rows += ',';
      if (r.clustersMeasured || !column.fromClusters) rows += analysis::FormatValue(column, r.measures);
    }
    rows += '\n';
  }
  return rows;
}

std::string SummaryHeader() {
  std::string header = ParameterHeader() + ",frames,final_like_share,total_moves";
  for (const auto& column : analysis::MeasureColumns()) {
    if (IsLikeShare(column)) continue;
    header += ",final_";
    header += column.name;
  }
  return header + '\n';
}

namespace {

// parameters, frames, final like share, total moves, then the other measures in order.
std::string JoinSummary(const std::string& parameters, int frames, std::uint64_t totalMoves,
                        const std::vector<std::string>& measureFields) {
  const auto& columns = analysis::MeasureColumns();
  std::string row = parameters;
  row += ',';
  row += std::to_string(frames);
  row += ',';
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (IsLikeShare(columns[i])) row += measureFields[i];
  row += ',';
  row += std::to_string(totalMoves);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (IsLikeShare(columns[i])) continue;
    row += ',';
    row += measureFields[i];
  }
  return row + '\n';
}

}  // namespace

std::string SummaryRow(const std::string& parameters, int frames, std::uint64_t totalMoves,
                       const analysis::Measures& final) {
  std::vector<std::string> fields;
  for (const auto& column : analysis::MeasureColumns()) fields.push_back(analysis::FormatValue(column, final));
  return JoinSummary(parameters, frames, totalMoves, fields);
}

std::string SummaryRowFromFrameRows(const std::vector<std::string_view>& rows) {
  const std::size_t measures = analysis::MeasureColumns().size();
  const std::size_t width = ParameterCount + 2 + measures;
  if (rows.empty()) return {};
  std::uint64_t totalMoves = 0;
  std::vector<std::string> last;
  for (std::string_view row : rows) {
    last = SplitCsvLine(row);
    if (last.size() != width) return {};
    const std::string& moves = last[ParameterCount + 1];
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(moves.data(), moves.data() + moves.size(), value);
    if (moves.empty() || error != std::errc() || end != moves.data() + moves.size()) return {};
    totalMoves += value;
  }
  std::string parameters;
  for (int i = 0; i < ParameterCount; ++i) {
    if (i > 0) parameters += ',';
    parameters += CsvField(last[std::size_t(i)]);
  }
  const std::vector<std::string> measureFields(last.begin() + ParameterCount + 2, last.end());
  return JoinSummary(parameters, int(rows.size()), totalMoves, measureFields);
}

}  // namespace vellorin::output
