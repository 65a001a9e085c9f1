// SPDX-License-Identifier: Apache-2.0
#include "output/result_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>


#include "analysis/model_measures.h"
#include "analysis/measure_columns.h"
#include "core/settings_table.h"

namespace vellorin::output {

namespace {

// Writes the CSV headers and rows for frames and for run summaries, and reads frame rows back.
// Rows begin with a parameter text such as ParameterFields makes; after it, headers and rows walk
// the same lists in the same order: measure columns, block sides, reporters. An absent value
// leaves its field empty but keeps its comma, so positions hold. WindowFields and
// SummaryRowFromLastFrame work from the fields of frame rows already written, and JoinSummary puts
// both kinds of summary row together.
bool IsLikeShare(const analysis::MeasureColumn& column) { return std::string_view(column.name) == "like_share"; }

}  // namespace

// Quotes the field only when a comma, quote or line break would be misread, doubling inner quotes:
// a "b" becomes "a ""b""".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Returns the record starting at offset and moves offset past its newline. Text that ends before a
// newline outside quotes gives nullopt with offset unchanged, so an incomplete last record is not
// handed out. An empty line yields one empty field.
std::optional<std::vector<std::string>> NextCsvRecord(std::string_view text, std::size_t& offset) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = offset; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, or "a""b" would end at its
      // second quote instead of giving a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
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
    } else if (c == '\n') {
      offset = i + 1;
      return fields;
    } else {
      fields.back() += c;
    }
  }
  return std::nullopt;
}

// Keeps well-formed UTF-8 as it is and writes each other byte as \x and two hex digits: C3 A9
// passes unchanged, FF becomes \xFF.
std::string NameAsText(std::string_view bytes) {
  static const char* const Hex = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The length of a well-formed UTF-8 character starting here, or 0.
    std::size_t length = 0;
    if (byte < 0x80) {
      length = 1;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      if (i + length > bytes.size()) length = 0;
      for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) length = 0;
      if (length > 0) {
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) || (byte == 0xF0 && second < 0x90) ||
            (byte == 0xF4 && second > 0x8F))
          length = 0;
      }
    }
    if (length == 0) {
      text += "\\x";
      text += Hex[byte >> 4];
      text += Hex[byte & 15];
      // Only the bad byte is passed over, so E2 41 gives \xE2 and then a plain A.
      ++i;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

namespace {

// The model settings that have a column of their own, in the settings table's order.
std::vector<const SettingInfo*> SettingColumns() {
  std::vector<const SettingInfo*> columns;
  for (const SettingInfo& setting : SettingsTable())
    if (!setting.column.empty()) columns.push_back(&setting);
  return columns;
}

}  // namespace

std::string ParameterHeader() {
  std::string header = "run,seed,run_seed,threshold,map,map_sha256";
  for (const SettingInfo* setting : SettingColumns()) header += "," + setting->column;
  return header;
}

std::size_t ParameterColumnCount() {
  // 6 is the number of fixed names that open ParameterHeader, run to map_sha256, and has to change
  // with them.
  static const std::size_t count = 6 + SettingColumns().size();
  return count;
}

// Writes the fields in ParameterHeader's order. With a named map the threshold field is left empty
// and the name and hash follow; otherwise the threshold is written, or left empty for an unnamed
// map, and both map fields stay empty. The seed is empty when fromWorld is set.
std::string ParameterFields(const RunSpec& run, const MapIdentity* map) {
  std::string fields = std::to_string(run.run);
  fields += ',';
  if (!run.fromWorld) fields += std::to_string(run.seed);
  fields += ',';
  fields += std::to_string(run.runSeed);
  fields += ',';
  if (run.map && map != nullptr) {
    fields += ',';
    fields += CsvField(map->name);
    fields += ',';
    fields += map->sha256;
  } else {
    if (!run.unnamedMap) fields += CsvField(run.threshold);
    fields += ",,";
  }
  // Under the bitmap rule the map demands, whatever the settings hold.
  const bool mapDemands = run.map || run.unnamedMap;
  for (const SettingInfo* setting : SettingColumns()) {
    fields += ',';
    fields += mapDemands && setting->column == "demands" ? std::string("map") : CsvField(setting->write(run.settings));
  }
  return fields;
}

namespace {

// The one demand every group has, as the threshold setting writes it; empty when they differ.
std::string CommonThreshold(const ModelSettings& settings) {
  // Only the first settings.groups entries count, so what the rest of the array holds cannot make
  // the demands differ.
  const auto demands = settings.demands.begin(), end = demands + settings.groups;
  return std::all_of(demands, end, [&](const Demand& d) { return d == *demands; }) ? FindSetting("threshold")->write(settings)
                                                                                    : std::string();
}

}  // namespace

RunSpec SingleRun(const ModelSettings& settings, std::uint32_t fillSeed, std::uint32_t runSeed) {
  RunSpec run;
  run.run = 1;
  run.seed = fillSeed;
  run.runSeed = runSeed;
  run.threshold = CommonThreshold(settings);
  run.settings = settings;
  return run;
}

// The start's parameters with other settings. The threshold text is worked out again only if the
// demands differ from the start's, so otherwise the run keeps the text it began with; with a map
// it is left alone, since the map sets the demands.
RunSpec InForce(const RunSpec& start, const ModelSettings& inForce) {
  RunSpec run = start;
  run.settings = inForce;
  if (inForce.demands != start.settings.demands && !start.map && !start.unnamedMap) run.threshold = CommonThreshold(inForce);
  return run;
}

// Builds the text again only when the settings differ from those of the previous call, so calling
// it for each frame mostly costs one comparison. The reference is to fields_, whose content
// changes at the next call with other settings, so copy it to keep it.
const std::string& RowParameters::During(const ModelSettings& inForce) {
  if (!last_ || !(*last_ == inForce)) {
    last_ = inForce;
    fields_ = ParameterFields(InForce(start_, inForce), map_ ? &*map_ : nullptr);
  }
  return fields_;
}

std::string EndReasonName(RunEnd end, StopRule inForce) {
  switch (end) {
    case RunEnd::Frames:
      return "frames";
    case RunEnd::StopRule:
      return StopRuleName(inForce);
    case RunEnd::Stopped:
      break;
  }
  return "stopped";
}

namespace {

// SideFields lists the member pointers in this same order; the length of this array also enters
// the column counts.
constexpr const char* SideColumns[] = {"theil_h", "dissimilarity", "block_entropy"};

// ",theil_h_b5,dissimilarity_b5,block_entropy_b5,...", each name after `prefix`.
std::string SideHeader(const TableShape& shape, const char* prefix) {
  std::string header;
  for (const int side : shape.blockSides)
    for (const char* name : SideColumns) {
      header += ',';
      header += prefix;
      header += name;
      header += "_b" + std::to_string(side);
    }
  return header;
}

// to_chars ignores the locale, so the decimal mark is a point and cannot split a field: 0.25 gives
// 0.250000.
std::string Fixed6(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr);
}

// ",h,d,e" for each of the shape's sides, then a field for each reporter: empty where the
// record has no value.
std::string SideFields(const std::vector<SideMeasures>& sides, const TableShape& shape,
                       const std::vector<double>& reported = {}) {
  // The shape decides how many fields there are, not the data: two sides and one reporter give
  // seven, even with both vectors empty. A reported value that is not finite is left empty too.
  std::string fields;
  for (std::size_t s = 0; s < shape.blockSides.size(); ++s)
    for (const double SideMeasures::*value : {&SideMeasures::theilH, &SideMeasures::dissimilarity, &SideMeasures::blockEntropy}) {
      fields += ',';
      if (s < sides.size()) fields += Fixed6(sides[s].*value);
    }
  for (std::size_t r = 0; r < shape.reporters.size(); ++r) {
    fields += ',';
    if (r < reported.size() && std::isfinite(reported[r])) fields += Fixed6(reported[r]);
  }
  return fields;
}

// ",NAME,..." of the reporters, each after `prefix`.
std::string ReporterHeader(const TableShape& shape, const char* prefix) {
  std::string header;
  for (const std::string& name : shape.reporters) header += ',' + std::string(prefix) + name;
  return header;
}

}  // namespace

std::vector<SideMeasures> SideMeasuresOf(const Model& model, const std::vector<int>& sides) {
  std::vector<SideMeasures> measured;
  for (const int side : sides) {
    const analysis::Measures m = analysis::MeasureModel(model, {side, false, Neighbourhood::Moore});
    measured.push_back({m.theilH, m.dissimilarity, m.blockEntropy});
  }
  return measured;
}

std::string FramesHeader(const TableShape& shape) {
  std::string header = ParameterHeader() + ",frame,moves";
  for (const auto& column : analysis::MeasureColumns()) {
    header += ',';
    header += column.name;
  }
  return header + SideHeader(shape, "") + ReporterHeader(shape, "") + ",ended_by\n";
}

namespace {

// A name picks its own column and those starting with it and _group; exposure and clusters are
// families, the first found by prefix and the second by fromClusters, whatever its columns are
// called.
bool Chooses(const std::string& name, const analysis::MeasureColumn& column) {
  return column.name == name || column.name.starts_with(name + "_group") ||
         (name == "exposure" && column.name.starts_with("exposure_")) || (name == "clusters" && column.fromClusters);
}

}  // namespace

bool MeasureChoice::Records(const analysis::MeasureColumn& column) const {
  // No names means every measure, and unhappy_share is recorded whatever was chosen.
  if (names.empty() || column.name == "unhappy_share") return true;
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return Chooses(name, column); });
}

bool MeasureChoice::NeedsClusters() const {
  const auto& columns = analysis::MeasureColumns();
  return std::any_of(columns.begin(), columns.end(),
                     [&](const analysis::MeasureColumn& column) { return column.fromClusters && Records(column); });
}

// Checks names with the same Chooses that Records uses, so an accepted name selects at least one
// column. The first unknown name is reported, with the families listed by their short names and
// their member columns left out.
std::string MeasureChoiceProblem(const std::vector<std::string>& names) {
  const auto& columns = analysis::MeasureColumns();
  for (const std::string& name : names)
    if (std::none_of(columns.begin(), columns.end(), [&](const analysis::MeasureColumn& c) { return Chooses(name, c); })) {
      std::string known = "like_share, isolation, exposure, agents, clusters";
      for (const analysis::MeasureColumn& column : columns)
        if (!column.name.starts_with("like_share") && !column.name.starts_with("isolation_") &&
            !column.name.starts_with("exposure_") && !column.name.starts_with("agents_") && column.name != "clusters")
          known += ", " + column.name;
      return "'" + name + "' is no measure: choose from " + known;
    }
  return {};
}

std::string FrameRows(const std::vector<FrameRecord>& frames, const MeasureChoice& choice, const TableShape& shape) {
  std::string rows;
  for (const FrameRecord& r : frames) {
    rows += r.parameters;
    rows += ',';
    rows += std::to_string(r.frame);
    rows += ',';
    rows += std::to_string(r.moves);
    for (const auto& column : analysis::MeasureColumns()) {
      rows += ',';
      // A cluster column stays empty in frames where clusters were not measured, even if the
      // choice records it.
      if ((r.clustersMeasured || !column.fromClusters) && choice.Records(column))
        rows += analysis::FormatValue(column, r.measures);
    }
    rows += SideFields(r.sides, shape, r.reported);
    rows += ',';
    rows += r.endedBy;
    rows += '\n';
  }
  return rows;
}

std::string SummaryHeader(const TableShape& shape) {
  std::string header = ParameterHeader() + ",frames,frames_run,final_like_share,total_moves";
  for (const auto& column : analysis::MeasureColumns()) {
    // like_share already stands before total_moves. The window part below keeps it in its usual
    // place, the order WindowFields uses.
    if (IsLikeShare(column)) continue;
    header += ",final_";
    header += column.name;
  }
  header += SideHeader(shape, "final_") + ReporterHeader(shape, "final_");
  if (shape.window > 0) {
    for (const auto& column : analysis::MeasureColumns()) {
      header += ",window_";
      header += column.name;
    }
    header += SideHeader(shape, "window_") + ReporterHeader(shape, "window_");
  }
  return header + ",ended_by\n";
}

namespace {

// A number as the tables write it: an optional '-', digits, and an optional '.' and digits
// (read here, not by from_chars, which not every standard library has for doubles).
std::optional<double> TableNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  double value = 0, scale = 1;
  bool digits = false, point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      // scale shrinks before it is used: for 12.5 the value goes 1, 12, then 12 + 0.1 * 5.
      if (point) value += (scale /= 10) * (c - '0');
      else value = value * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// Averages each column over the rows that hold a number there, so empty fields do not count as 0:
// 0.2, empty and 0.4 give 0.300000. Fields are reached by position, so each row must be a whole
// frame row of this shape.
std::string WindowFields(const std::vector<std::vector<std::string>>& rows, const TableShape& shape) {
  const std::size_t measures =
      analysis::MeasureColumns().size() + std::size(SideColumns) * shape.blockSides.size() + shape.reporters.size();
  std::string fields;
  for (std::size_t i = 0; i < measures; ++i) {
    double sum = 0;
    std::size_t values = 0;
    for (const std::vector<std::string>& row : rows) {
      if (const std::optional<double> value = TableNumber(row[MovesColumn() + 1 + i])) {
        sum += *value;
        ++values;
      }
    }
    fields += ',';
    if (values > 0) fields += Fixed6(sum / double(values));
  }
  return fields;
}

namespace {

// parameters, frames, frames run, final like share, total moves, then the other measures in order.
std::string JoinSummary(const std::string& parameters, int frames, int framesRun, std::uint64_t totalMoves,
                        const std::vector<std::string>& measureFields, std::string_view endedBy,
                        const std::string& sides, const std::string& window) {
  // measureFields has one field per measure column, in that order. sides and window bring their
  // own leading commas, or are empty.
  const auto& columns = analysis::MeasureColumns();
  std::string row = parameters;
  row += ',';
  row += std::to_string(frames);
  row += ',';
  row += std::to_string(framesRun);
  row += ',';
  // like_share is looked up and written here, ahead of total_moves, as SummaryHeader has it, and
  // the second loop skips it.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (IsLikeShare(columns[i])) row += measureFields[i];
  row += ',';
  row += std::to_string(totalMoves);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (IsLikeShare(columns[i])) continue;
    row += ',';
    row += measureFields[i];
  }
  row += sides;
  row += window;
  row += ',';
  row += endedBy;
  return row + '\n';
}

}  // namespace

std::string SummaryRow(const std::string& parameters, int frames, int framesRun, std::uint64_t totalMoves,
                       const analysis::Measures& final, std::string_view endedBy, const MeasureChoice& choice,
                       const std::vector<SideMeasures>& sides, const TableShape& shape, const std::string& window,
                       const std::vector<double>& reported) {
  std::vector<std::string> fields;
  for (const auto& column : analysis::MeasureColumns())
    fields.push_back(choice.Records(column) ? analysis::FormatValue(column, final) : std::string());
  return JoinSummary(parameters, frames, framesRun, totalMoves, fields, endedBy, SideFields(sides, shape, reported), window);
}

// Reuses the text of the last frame's fields, so the summary repeats the table's digits exactly
// and needs no model. lastRow has to be a whole frame row of the same shape: measures start after
// moves, and the sides and reporters run up to ended_by.
std::string SummaryRowFromLastFrame(const std::string& parameters, const std::vector<std::string>& lastRow, int frames,
                                    int framesRun, std::uint64_t totalMoves, std::string_view endedBy,
                                    const TableShape& shape, const std::string& window) {
  const auto first = lastRow.begin() + std::ptrdiff_t(MovesColumn() + 1);
  const auto sidesAt = first + std::ptrdiff_t(analysis::MeasureColumns().size());
  const std::vector<std::string> measureFields(first, sidesAt);
  std::string sides;
  for (auto field = sidesAt; field != lastRow.begin() + std::ptrdiff_t(EndedByColumn(shape)); ++field) sides += ',' + *field;
  return JoinSummary(parameters, frames, framesRun, totalMoves, measureFields, endedBy, sides, window);
}

std::size_t FrameColumnCount(const TableShape& shape) {
  // Everything up to moves, the measures, three fields per side, the reporters, and one for
  // ended_by.
  return MovesColumn() + 1 + analysis::MeasureColumns().size() + std::size(SideColumns) * shape.blockSides.size() +
         shape.reporters.size() + 1;
}

std::size_t FrameColumnOf(std::string_view measure) {
  const auto& columns = analysis::MeasureColumns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == measure) return MovesColumn() + 1 + i;
  // A name that no column bears gives this count in place of an index, so compare with it before
  // using the result.
  return FrameColumnCount();
}

}  // namespace vellorin::output
