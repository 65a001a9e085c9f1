// SPDX-License-Identifier: Apache-2.0
#pragma once

// One run's file in an experiment folder (runs/run-NNNNNN.csv) and the check that it holds
// that run's whole result: a file counts only when every row is the run its name says.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "output/result_tables.h"

namespace vellorin::experiments {

std::string RunFileName(std::size_t run);

// The run a file's name stands for, when it is a run file's name.
std::optional<std::size_t> RunOfFileName(const std::string& name);

struct GridAxes;

struct RunFileCheck {
  std::string problem;        // empty when the file is the run's whole result
  std::size_t rowsStart = 0;  // where its rows begin, after the header
  std::string summaryRow;     // the run's summary row
  int framesRun = 0;          // the last row's frame
  std::string endedBy;        // how the run ended, as its last row says
};

// Checks a run file's text against run `spec` of the grid: the frames table's header, then
// a row for every Nth frame and the last, in order, each carrying the run's settings as in
// force during its frame, every row complete; the last, and only the last, saying how the
// run ended (the frames asked for, or the stop rule in force then), and nothing it shows
// belying that. A row's moves are those since the row before, so that they add up to the
// run's.
RunFileCheck CheckRunFile(std::string_view text, const GridAxes& grid, const output::RunSpec& spec);

}  // namespace vellorin::experiments
