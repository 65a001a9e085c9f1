// SPDX-License-Identifier: Apache-2.0
#include "experiments/table_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "output/result_tables.h"

namespace vellorin::experiments {

// Checks a summary or frames table against its grid one row at a time, keeping a few counters and
// the last settings row, not the table. StreamTable shows the order the calls need: Header first,
// since Next relies on the width and frames column it stores, then Next or Skip once per row, then
// End when the reader has no more. For a precision grid's summary, each accepted row also feeds a
// tracker that decides which run must come next. Problems come back as text and an empty string
// means none. ColumnOf gives the header's size when the name is absent.
std::size_t ColumnOf(const Row& header, const std::string& name) {
  return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
}

Row HeaderOf(const std::string& headerLine) {
  std::size_t at = 0;
  return output::NextCsvRecord(headerLine, at).value_or(Row{});
}

// The whole field must be used up by strtod, so "12x" is refused, and so are "inf" and "nan",
// which strtod itself would read.
std::optional<double> NumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::string TableCheck::Header(const Row& header) {
  header_ = header;
  framesColumn_ = ColumnOf(header, "frames");
  if (header != HeaderOf(kind_ == TableKind::Summary ? output::SummaryHeader(grid_.Shape()) : output::FramesHeader(grid_.Shape())))
    return file_ + ": line 1 is not the header the tables write";
  return {};
}

TableCheck::TableCheck(TableKind kind, const GridAxes& grid, std::string file)
    : kind_(kind), grid_(grid), file_(std::move(file)) {
  if (kind_ == TableKind::Summary && grid_.seedsUntil) tracker_.emplace(grid_);
}

// Worked out afresh from lastRun_ and the tracker at each call; a result of RunCount() + 1 means
// no further run is expected.
std::size_t TableCheck::NextRun() const {
  std::size_t run = lastRun_ + 1;
  if (tracker_)
    while (run <= grid_.RunCount() && !tracker_->Needs(run)) ++run;
  return run;
}

// Assumes the row belongs to the expected run and moves on by one, so the rows after it are still
// matched to the right runs; a precision tracker gets its results too.
void TableCheck::Skip(const Row& row) {
  ++rows_;
  lastRun_ = NextRun();
  if (tracker_ && lastRun_ <= grid_.RunCount()) tracker_->Add(lastRun_, row);
}

std::string TableCheck::Next(const Row& row) {
  const std::size_t r = rows_++;
  const std::size_t runCount = grid_.RunCount();
  const std::string line = file_ + ": line " + std::to_string(r + 2);
  const std::size_t expected = NextRun();
  if (kind_ == TableKind::Summary && expected > runCount) return RowCount();
  // The width is settled before any field is read by index below.
  if (row.size() != header_.size())
    return line + " has " + std::to_string(row.size()) + " fields, not " + std::to_string(header_.size());
  const auto run = NumberOf(row[0]);
  const bool inGrid = run && *run >= 1 && *run <= double(runCount) && *run == std::floor(*run);
  if (!inGrid || (kind_ == TableKind::Summary && *run != double(expected)))
    return line + " is not " + (kind_ == TableKind::Summary ? "run " + std::to_string(expected) : "a run of the grid");
  if (kind_ == TableKind::Summary) {
    lastRun_ = expected;
    if (tracker_) tracker_->Add(expected, row);
  }
  // A summary row has no frame column to check; frame 0 stands in, so its settings are compared as
  // they are at the start.
  const auto frame = kind_ == TableKind::Frames ? NumberOf(row[output::FrameColumn()]) : std::optional<double>(0);
  if (!frame || *frame < 0 || *frame > double(grid_.frames)) return line + " is not a frame of the run";
  if (kind_ == TableKind::Summary && row[framesColumn_] != std::to_string(grid_.frames))
    return line + " says its run had " + row[framesColumn_] + " frames, not the grid's " + std::to_string(grid_.frames);
  // Rows of one run with the same number of changes in force share their settings, so these are
  // rebuilt only when the pair changes. Runs start at 1, so the initial pair {0, 0} matches no
  // row.
  const std::pair<std::size_t, std::size_t> key{std::size_t(*run), ChangesInForce(grid_.changes, int(*frame))};
  if (key != parametersOf_) {
    parametersOf_ = key;
    parameters_ = HeaderOf(grid_.ParameterFieldsDuring(grid_.RunAt(key.first), int(*frame)) + '\n');
  }
  // The settings are the leading columns and are compared as text, so a number written in another
  // way counts as different.
  if (!std::equal(parameters_.begin(), parameters_.end(), row.begin()))
    return line + " carries other settings than the grid's run " + row[0];
  return {};
}

std::string TableCheck::End(const output::CsvFileReader& reader) const {
  if (reader.Failed()) return "cannot read " + file_ + ": " + std::strerror(errno);
  if (reader.Truncated()) return file_ + ": it ends inside line " + std::to_string(rows_ + 2);
  if (kind_ == TableKind::Summary && NextRun() <= grid_.RunCount()) return RowCount();
  return {};
}

std::string TableCheck::RowCount() const {
  const bool more = NextRun() > grid_.RunCount();
  if (tracker_)
    return file_ + ": it has " + (more ? std::string("more rows than the runs needed") :
                                         std::to_string(rows_) + " rows, but run " + std::to_string(NextRun()) + " is needed");
  return file_ + ": it has " + std::string(more ? "more" : std::to_string(rows_)) +
         " rows, not one for each of the grid's " + std::to_string(grid_.RunCount()) + " runs";
}

std::string StreamTable(output::CsvFileReader& reader, TableCheck& check, const std::function<void(const Row&)>& header,
                        const std::function<void(const Row&)>& use) {
  const std::optional<Row> first = reader.Next();
  // An empty table is passed on as an empty row, which the header check turns down, so the
  // dereference below has a row to use.
  if (std::string problem = check.Header(first ? *first : Row{}); !problem.empty()) return problem;
  header(*first);
  while (const std::optional<Row> row = reader.Next()) {
    if (std::string problem = check.Next(*row); !problem.empty()) return problem;
    use(*row);
  }
  return check.End(reader);
}

}  // namespace vellorin::experiments
