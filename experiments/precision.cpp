// SPDX-License-Identifier: Apache-2.0
#include "experiments/precision.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/measure_columns.h"
#include "experiments/grid.h"
#include "output/result_tables.h"

namespace vellorin::experiments {

namespace {

// The summary's column of a measure's final value; none when it has no such column.
std::optional<std::size_t> FinalColumnOf(const std::string& measure) {
  std::size_t at = 0;
  // The header goes through the same CSV reader as the rows, so the index found here counts fields
  // as the reader does. It is the header without a grid's extra columns: a measure at a further
  // block side is not found.
  const std::optional<std::vector<std::string>> header = output::NextCsvRecord(output::SummaryHeader(), at);
  const auto found = std::find(header->begin(), header->end(), "final_" + measure);
  if (found == header->end()) return std::nullopt;
  return std::size_t(found - header->begin());
}

}  // namespace

// The last colon splits the text: like_share:0.005 gives the measure like_share, `given` 0.005 and
// the same as a number. `precision` is filled in as the text is read, so after a failure it may
// hold a part and must not be used.
std::string ParsePrecision(const std::string& text, Precision& precision) {
  const std::size_t colon = text.rfind(':');
  const std::string usage = "--seeds-until takes MEASURE:HALF_WIDTH, such as like_share:0.01, not '" + text + "'";
  if (colon == std::string::npos || colon == 0) return usage;
  precision.measure = text.substr(0, colon);
  precision.given = text.substr(colon + 1);
  const auto& columns = analysis::MeasureColumns();
  if (std::none_of(columns.begin(), columns.end(), [&](const analysis::MeasureColumn& c) { return c.name == precision.measure; }))
    return "--seeds-until: '" + precision.measure + "' is no measure of the frames table (like_share, "
           "segregation_coefficient, morans_i_group1, ...)";
  const char* begin = precision.given.data();
  const char* end = begin + precision.given.size();
  const auto [stop, error] = std::from_chars(begin, end, precision.halfWidth);
  // Comparing `stop` with the end refuses trailing text such as 0.01x, and isfinite refuses inf
  // and nan, which from_chars reads as numbers.
  if (precision.given.empty() || error != std::errc() || stop != end || !std::isfinite(precision.halfWidth) ||
      precision.halfWidth <= 0)
    return "--seeds-until: the half width must be a number above 0, not '" + precision.given + "'";
  return {};
}

// `grid` must have seedsUntil set, with a measure that has a final_ column, as both are
// dereferenced unchecked. The grid is kept by reference and must outlive the tracker. precision_
// is declared before column_, which is worked out from it.
PrecisionTracker::PrecisionTracker(const GridAxes& grid)
    : grid_(grid), precision_(*grid.seedsUntil), column_(*FinalColumnOf(precision_.measure)),
      states_(grid.Combinations()) {}

// An interval from 0.70 to 0.74 has a half width of 0.02. Count() is of usable values, not of
// seeds run.
bool PrecisionTracker::Precise(const State& state) const {
  if (state.values.Count() < PrecisionMinimumSeeds) return false;
  const analysis::Spread spread = state.values.Get();
  return (spread.ci95High - spread.ci95Low) / 2 <= precision_.halfWidth;
}

// Seed index 2 is needed only once exactly two seeds were added, so ask about runs in order and
// before adding them; a run already added is no longer needed.
bool PrecisionTracker::Needs(std::size_t run) const {
  const State& state = states_[grid_.CombinationOf(run)];
  return !state.blocked && state.seedsAdded == grid_.SeedIndexOf(run) && !Precise(state);
}

void PrecisionTracker::Add(std::size_t run, const std::string& summaryRow) {
  std::size_t at = 0;
  Add(run, output::NextCsvRecord(summaryRow, at).value_or(std::vector<std::string>{}));
}

void PrecisionTracker::Add(std::size_t run, const std::vector<std::string>& fields) {
  State& state = states_[grid_.CombinationOf(run)];
  // Counted before the value is looked at: a seed without a usable value must still move the count
  // on, or Needs would refuse every later seed.
  ++state.seedsAdded;
  if (column_ >= fields.size() || fields[column_].empty()) return;  // no value: the next seed runs
  const std::string& text = fields[column_];
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && stop == text.data() + text.size() && std::isfinite(value)) state.values.Add(value);
}

void PrecisionTracker::Missing(std::size_t run) { states_[grid_.CombinationOf(run)].blocked = true; }

std::size_t PrecisionTracker::Reached() const {
  return std::size_t(std::count_if(states_.begin(), states_.end(), [this](const State& state) { return Precise(state); }));
}

std::string PrecisionTracker::Text() const {
  return "seeds until " + precision_.measure + "'s 95% interval is +-" + precision_.given + ": " +
         std::to_string(Reached()) + " of " + std::to_string(Combinations()) + " combinations reached it";
}

}  // namespace vellorin::experiments
