#include "experiments/run_file.h"

#include "core/settings_table.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "output/result_tables.h"

namespace vellorin::experiments {

namespace {

std::optional<std::uint64_t> Count(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string RunFileName(std::size_t run) {
  char name[40];
  std::snprintf(name, sizeof name, "run-%06zu.csv", run);
  return name;
}

std::optional<std::size_t> RunOfFileName(const std::string& name) {
  constexpr std::string_view Prefix = "run-", Suffix = ".csv";
  if (name.size() <= Prefix.size() + Suffix.size() || name.compare(0, Prefix.size(), Prefix) != 0 ||
      name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
    return std::nullopt;
  const auto run = Count(name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size()));
  if (!run || *run == 0 || *run > (std::uint64_t(1) << 40) || RunFileName(*run) != name) return std::nullopt;
  return std::size_t(*run);
}

RunFileCheck CheckRunFile(std::string_view text, const std::string& parameterFields, int frames, StopRule startRule,
                          int measureEvery, const std::vector<SettingChange>& changes) {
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
  const std::vector<std::string> parameters = *output::NextCsvRecord(parametersLine, parametersAt);
  const std::size_t width = output::FrameColumnCount();

  std::uint64_t totalMoves = 0;
  std::vector<std::string> row;
  int rows = 0, lastFrame = 0;
  const std::size_t unhappyColumn = output::FrameColumnOf("unhappy_share");
  // A row with no move since the one before it (no move in its frame, when every frame is
  // kept), or with no unhappy agent, is where the stop rule ended the run.
  StopRule stopWhen = startRule;
  auto stops = [&](const std::vector<std::string>& fields) {
    return (stopWhen == StopRule::Still && fields[output::MovesColumn()] == "0") ||
           (stopWhen == StopRule::Content && fields[unhappyColumn] == "0.000000");
  };
  // When only every Nth frame is kept, a row's moves cover several frames, so a run that
  // stopped on no move cannot be told from its rows; nor can one that settled.
  auto unseen = [&] { return (stopWhen == StopRule::Still && measureEvery > 1) || stopWhen == StopRule::Settled; };
  bool stopUnseen = unseen();
  bool ended = false, stopped = false;
  while (offset < text.size()) {
    auto record = output::NextCsvRecord(text, offset);
    if (!record) {
      check.problem = "its last row is cut off";
      return check;
    }
    if (ended) {
      check.problem = "it goes on after frame " + std::to_string(lastFrame) +
                      (stopped ? ", where the stop rule ended the run" : ", its last");
      return check;
    }
    row = std::move(*record);
    ++rows;
    if (row.size() != width) {
      check.problem = "row " + std::to_string(rows) + " has " + std::to_string(row.size()) + " fields, not " +
                      std::to_string(width);
      return check;
    }
    if (!std::equal(parameters.begin(), parameters.end(), row.begin())) {
      check.problem = "row " + std::to_string(rows) + " carries another run's parameters (run " + row[0] + ")";
      return check;
    }
    // Rows are every Nth frame, then the last frame run: the one asked for, or an earlier
    // one where the stop rule ended the run.
    const int expected = std::min(lastFrame + measureEvery, frames);
    const auto moves = Count(row[output::MovesColumn()]);
    // The frame as the tables write it: no leading zeros, nothing past the frames asked for.
    std::optional<std::uint64_t> frame = Count(row[output::FrameColumn()]);
    if (frame && (*frame > std::uint64_t(frames) || row[output::FrameColumn()] != std::to_string(*frame))) frame.reset();
    const bool early = frame && int(*frame) > lastFrame && int(*frame) < expected;
    if (!moves || !frame || (int(*frame) != expected && !early)) {
      check.problem = "row " + std::to_string(rows) + " is not frame " + std::to_string(expected) + " with its moves";
      return check;
    }
    lastFrame = int(*frame);
    totalMoves += *moves;
    stopWhen = StopRuleDuring(startRule, changes, lastFrame);
    stopUnseen = unseen();
    stopped = stops(row);
    if (early && !stopped && !stopUnseen) {
      check.problem = "row " + std::to_string(rows) + " is frame " + std::to_string(lastFrame) +
                      ", which is neither every " + std::to_string(measureEvery) +
                      "th nor one where the stop rule ended the run";
      return check;
    }
    ended = stopped || early || lastFrame == frames;
  }
  // A run runs at least one frame, and its last is always kept: a file of no row was cut
  // off before its first, whatever the stop rule.
  if (rows == 0) {
    check.problem = "it holds no row";
    return check;
  }
  if (lastFrame < frames && !stopped && !stopUnseen) {
    check.problem = "it ends at frame " + std::to_string(lastFrame) + ", not at frame " + std::to_string(frames) +
                    (stopWhen == StopRule::Never ? "" : " or where the stop rule says");
    return check;
  }
  check.summaryRow = output::SummaryRowFromLastFrame(
      row, frames, lastFrame, totalMoves,
      output::EndedBy(stopWhen, frames, lastFrame, measureEvery, *Count(row[output::MovesColumn()]), row[unhappyColumn]));
  check.framesRun = lastFrame;
  return check;
}

}  // namespace vellorin::experiments
