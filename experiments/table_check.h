// SPDX-License-Identifier: Apache-2.0
#pragma once

// The folder's tables (summary.csv, frames.csv) checked against its grid row by row, as
// they stream past: the report and verify read tables larger than memory this way.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiments/grid.h"
#include "experiments/precision.h"
#include "output/csv_reader.h"

namespace vellorin::experiments {

using Row = std::vector<std::string>;

std::size_t ColumnOf(const Row& header, const std::string& name);
// A header line (or any one record) as its fields.
Row HeaderOf(const std::string& headerLine);
// A field as a finite number, when it is one.
std::optional<double> NumberOf(const std::string& text);

// Names the file and line of the first thing wrong: the header the tables write, every row
// as wide, and (for the summary) a row for each run in order, saying the grid's frames, or
// (for the frames) rows of runs of the grid and frames of its runs, each carrying that
// run's settings as the grid gives them (as they started, or as in force during the row's
// frame).
enum class TableKind { Summary, Frames };
class TableCheck {
 public:
  TableCheck(TableKind kind, const GridAxes& grid, std::string file);

  std::string Header(const Row& header);
  std::string Next(const Row& row);
  // After the last row: a read that failed, a file cut inside a row, or a summary without
  // a row for every run.
  std::string End(const output::CsvFileReader& reader) const;
  // A row passed over unchecked (its run's file does not check out, so it cannot be compared).
  void Skip(const Row& row);
  // The line the last row was on.
  std::size_t Line() const { return rows_ + 1; }

 private:
  std::string RowCount() const;
  // The summary's next run: the next of the grid, or of a precision grid the next needed.
  std::size_t NextRun() const;

  TableKind kind_;
  const GridAxes& grid_;
  std::string file_;
  Row header_;
  std::size_t rows_ = 0, framesColumn_ = 0;
  std::pair<std::size_t, std::size_t> parametersOf_{0, 0};  // run, changes in force
  Row parameters_;
  std::optional<PrecisionTracker> tracker_;  // a precision grid's summary: which runs it has
  std::size_t lastRun_ = 0;
};

// Rows of a table the folder holds, each checked before `use` takes it. Empty, or the
// first problem.
std::string StreamTable(output::CsvFileReader& reader, TableCheck& check, const std::function<void(const Row&)>& header,
                        const std::function<void(const Row&)>& use);

}  // namespace vellorin::experiments
