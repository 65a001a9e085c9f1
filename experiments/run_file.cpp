// SPDX-License-Identifier: Apache-2.0
#include "experiments/run_file.h"

#include "core/settings_table.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cstdio>
#include <vector>

#include "experiments/grid.h"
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

RunFileCheck CheckRunFile(std::string_view text, const GridAxes& grid, const output::RunSpec& spec) {
  RunFileCheck check;
  const int frames = grid.frames, measureEvery = grid.measureEvery;
  std::size_t offset = 0;
  const std::string header = output::FramesHeader(grid.Shape());
  if (text.substr(0, header.size()) != header) {
    check.problem = "it does not start with the frames table's header";
    return check;
  }
  offset = check.rowsStart = header.size();
  // Each row carries the run's settings as in force during its frame.
  std::size_t changesInForce = grid.changes.size() + 1;
  std::vector<std::string> parameters;
  auto parametersDuring = [&](int frame) -> const std::vector<std::string>& {
    if (const std::size_t count = ChangesInForce(grid.changes, frame); count != changesInForce) {
      changesInForce = count;
      std::size_t at = 0;
      parameters = *output::NextCsvRecord(grid.ParameterFieldsDuring(spec, frame) + '\n', at);
    }
    return parameters;
  };
  const std::size_t width = output::FrameColumnCount(grid.Shape());

  std::uint64_t totalMoves = 0;
  std::vector<std::string> row;
  int rows = 0, lastFrame = 0;
  const std::size_t unhappyColumn = output::FrameColumnOf("unhappy_share");
  bool ended = false, zeroToCome = grid.frameZero;
  std::deque<std::vector<std::string>> window;
  while (offset < text.size()) {
    auto record = output::NextCsvRecord(text, offset);
    if (!record) {
      check.problem = "its last row is cut off";
      return check;
    }
    if (ended) {
      check.problem = "it goes on after frame " + std::to_string(lastFrame) + ", where the run ended";
      return check;
    }
    row = std::move(*record);
    ++rows;
    const std::string named = "row " + std::to_string(rows);
    if (row.size() != width) {
      check.problem = named + " has " + std::to_string(row.size()) + " fields, not " + std::to_string(width);
      return check;
    }
    // The world the run started from first (in folders that keep it), then every Nth frame,
    // then the last frame run: the one asked for, or an earlier one where the stop rule
    // ended the run.
    if (zeroToCome) {
      zeroToCome = false;
      if (row[output::FrameColumn()] != "0" || row[output::MovesColumn()] != "0" || !row[output::EndedByColumn(grid.Shape())].empty()) {
        check.problem = named + " is not frame 0, the world the run started from";
        return check;
      }
      if (const std::vector<std::string>& during = parametersDuring(0); !std::equal(during.begin(), during.end(), row.begin())) {
        check.problem = named + " carries other settings than run " + std::to_string(spec.run) + "'s at its start (run " +
                        row[0] + ")";
        return check;
      }
      --rows;  // a file of that row alone holds no frame run
      continue;
    }
    const int expected = std::min(lastFrame + measureEvery, frames);
    const auto moves = Count(row[output::MovesColumn()]);
    // The frame as the tables write it: no leading zeros, nothing past the frames asked for.
    std::optional<std::uint64_t> frame = Count(row[output::FrameColumn()]);
    if (frame && (*frame > std::uint64_t(frames) || row[output::FrameColumn()] != std::to_string(*frame))) frame.reset();
    const bool early = frame && int(*frame) > lastFrame && int(*frame) < expected;
    if (!moves || !frame || (int(*frame) != expected && !early)) {
      check.problem = named + " is not frame " + std::to_string(expected) + " with its moves";
      return check;
    }
    lastFrame = int(*frame);
    const std::vector<std::string>& during = parametersDuring(lastFrame);
    if (!std::equal(during.begin(), during.end(), row.begin())) {
      check.problem = named + " carries other settings than run " + std::to_string(spec.run) + "'s during frame " +
                      std::to_string(lastFrame) + " (run " + row[0] + ")";
      return check;
    }
    totalMoves += *moves;
    if (grid.equilibriumWindow > 0) {  // the rows the summary's window means are of
      window.push_back(row);
      if (window.size() > std::size_t(grid.equilibriumWindow)) window.pop_front();
    }
    // The row that says how the run ended is its last, and what it says must be what its
    // rows show: the frames asked for all run, or the stop rule in force then held.
    const std::string& endedBy = row[output::EndedByColumn(grid.Shape())];
    const StopRule stopWhen = StopRuleDuring(spec.settings.stopWhen, grid.changes, lastFrame);
    const bool shownStill = stopWhen == StopRule::Still && measureEvery == 1 && *moves == 0;
    const bool shownContent = stopWhen == StopRule::Content && row[unhappyColumn] == "0.000000";
    const bool shownNot = (stopWhen == StopRule::Still && measureEvery == 1 && *moves != 0) ||
                          (stopWhen == StopRule::Content && row[unhappyColumn] != "0.000000");
    if (endedBy.empty()) {
      if (early || lastFrame == frames || shownStill || shownContent) {
        check.problem = named + " is frame " + std::to_string(lastFrame) + ", where the run ended, but does not say how";
        return check;
      }
      continue;
    }
    const bool byFrames = endedBy == "frames" && lastFrame == frames && !shownStill && !shownContent;
    const bool byRule = stopWhen != StopRule::Never && endedBy == StopRuleName(stopWhen) && !shownNot;
    if (!byFrames && !byRule) {
      check.problem = named + " says the run ended by '" + endedBy + "' at frame " + std::to_string(lastFrame) +
                      ", which its rows and stop rule (" + StopRuleName(stopWhen) + ") do not bear out";
      return check;
    }
    ended = true;
    check.endedBy = endedBy;
  }
  // A run runs at least one frame, and its last is always kept: a file of no row was cut
  // off before its first, whatever the stop rule.
  if (rows == 0) {
    check.problem = "it holds no row";
    return check;
  }
  if (!ended) {
    check.problem = "it ends at frame " + std::to_string(lastFrame) + ", before the run ended";
    return check;
  }
  check.summaryRow = output::SummaryRowFromLastFrame(
      grid.ParameterFieldsOf(spec), row, frames, lastFrame, totalMoves, check.endedBy,
      grid.Shape(), grid.equilibriumWindow > 0 ? output::WindowFields({window.begin(), window.end()}, grid.Shape()) : std::string());
  check.framesRun = lastFrame;
  return check;
}

}  // namespace vellorin::experiments
