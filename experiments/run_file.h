#pragma once

// One run's file in an experiment folder (runs/run-NNNNNN.csv) and the check that it holds
// that run's whole result: a file counts only when every row is the run its name says.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model_settings.h"
#include "core/run_loop.h"

namespace vellorin::experiments {

std::string RunFileName(std::size_t run);

// The run a file's name stands for, when it is a run file's name.
std::optional<std::size_t> RunOfFileName(const std::string& name);

struct RunFileCheck {
  std::string problem;        // empty when the file is the run's whole result
  std::size_t rowsStart = 0;  // where its rows begin, after the header
  std::string summaryRow;     // the run's summary row
  int framesRun = 0;          // the last row's frame
};

// Checks a run file's text against the run's parameter fields (as the tables write them),
// frame count, stop rule and cadence: the frames table's header, then a row for every Nth
// frame and the last, in order, each carrying those parameters, every row complete; up to
// the last frame asked for, or fewer when the last row, and only the last, meets the stop
// rule (no move since the row before; no unhappy agent). A row's moves are those since
// the row before, so that they add up to the run's.
// With `changes`, the stop rule is the one in force at each row's frame.
RunFileCheck CheckRunFile(std::string_view text, const std::string& parameterFields, int frames, StopRule stopWhen,
                          int measureEvery = 1, const std::vector<SettingChange>& changes = {});

}  // namespace vellorin::experiments
