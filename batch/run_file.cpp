/*
 * Names the per-run CSV files and checks whether an existing one is a complete record of a given
 * run. CheckRunFile walks the rows once, comparing each with the expected parameters and frame
 * number, and adds up the moves. If all rows fit, it rebuilds the run's summary row from the last
 * one, so the run need not be repeated; otherwise it returns the first problem found.
 */
#include "batch/run_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "output/result_tables.h"

namespace vellorin::batch {

namespace {

std::optional<std::uint64_t> Count(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x", "-1", an empty field and a value beyond 64 bits all give
  // nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string RunFileName(std::size_t run) {
  char name[40];
  // Six digits are a minimum, not a limit: run 1000000 gets seven.
  std::snprintf(name, sizeof name, "run-%06zu.csv", run);
  return name;
}

std::optional<std::size_t> RunOfFileName(const std::string& name) {
  constexpr std::string_view Prefix = "run-", Suffix = ".csv";
  if (name.size() <= Prefix.size() + Suffix.size() || name.compare(0, Prefix.size(), Prefix) != 0 ||
      name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
    return std::nullopt;
  const auto run = Count(name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size()));
  // Rebuilding the name admits one spelling per run: "run-7.csv" parses as 7 but is refused, since
  // run 7 is "run-000007.csv".
  if (!run || *run == 0 || *run > (std::uint64_t(1) << 40) || RunFileName(*run) != name) return std::nullopt;
  return std::size_t(*run);
}

RunFileCheck CheckRunFile(std::string_view text, const std::string& parameterFields, int frames, StopRule stopWhen) {
  RunFileCheck check;
  std::size_t offset = 0;
  const std::string header = output::FramesHeader();
  if (text.substr(0, header.size()) != header) {
    check.problem = "it does not start with the frames table's header";
    return check;
  }
  offset = check.rowsStart = header.size();
  std::size_t parametersAt = 0;
  const std::string parametersLine = parameterFields + '\n';
  // Split by the same CSV reader as the rows, so quoted fields compare by content. The caller must
  // pass one well-formed record, as the result is used unchecked.
  const std::vector<std::string> parameters = *output::NextCsvRecord(parametersLine, parametersAt);
  const std::size_t width = output::FrameColumnCount();

  std::uint64_t totalMoves = 0;
  std::vector<std::string> row;
  int rows = 0;
  const std::size_t unhappyColumn = output::FrameColumnOf("unhappy_share");
  // Compares the written text, so it depends on the tables' format: six decimals for the share.
  auto stops = [&](const std::vector<std::string>& fields) {
    return (stopWhen == StopRule::Still && fields[output::MovesColumn()] == "0") ||
           (stopWhen == StopRule::Content && fields[unhappyColumn] == "0.000000");
  };
  bool stopped = false;
  while (offset < text.size()) {
    auto record = output::NextCsvRecord(text, offset);
    if (!record) {
      check.problem = "its last row is cut off";
      return check;
    }
    if (stopped) {
      check.problem = "it goes on after frame " + std::to_string(rows) + ", where the stop rule ended the run";
      return check;
    }
    row = std::move(*record);
    // One row too many settles it; the rest is not read, and the test after the loop reports the
    // problem.
    if (++rows > frames) break;
    // Must precede the comparisons below, which index into the row.
    if (row.size() != width) {
      check.problem = "row " + std::to_string(rows) + " has " + std::to_string(row.size()) + " fields, not " +
                      std::to_string(width);
      return check;
    }
    if (!std::equal(parameters.begin(), parameters.end(), row.begin())) {
      check.problem = "row " + std::to_string(rows) + " carries another run's parameters (run " + row[0] + ")";
      return check;
    }
    const auto moves = Count(row[output::MovesColumn()]);
    if (row[output::FrameColumn()] != std::to_string(rows) || !moves) {
      check.problem = "row " + std::to_string(rows) + " is not frame " + std::to_string(rows) + " with its moves";
      return check;
    }
    totalMoves += *moves;
    stopped = stops(row);
  }
  // With 10 frames asked for, 4 rows pass only if the fourth meets the stop rule.
  if (rows > frames || (rows < frames && !stopped)) {
    check.problem = "it has " + std::to_string(rows) + " frame rows, not " + std::to_string(frames) +
                    (stopWhen == StopRule::Never ? "" : " or fewer ending where the stop rule says");
    return check;
  }
  check.summaryRow = output::SummaryRowFromLastFrame(row, frames, rows, totalMoves);
  return check;
}

}  // namespace vellorin::batch
