// SPDX-License-Identifier: Apache-2.0
#pragma once

// Replication by precision (--seeds-until MEASURE:HALF_WIDTH): each combination of a grid
// runs its seeds in order until the 95% interval of the measure's final value over them is
// that narrow, or the seeds run out. Whether a combination's next seed runs follows from
// its earlier seeds' results alone, so every process that reads the same run files (the
// runner resuming, merge, verify, the report) finds the same runs needed, however many
// ran at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/statistics.h"

namespace vellorin::experiments {

struct Precision {
  std::string measure;    // a frames table column, such as like_share
  double halfWidth = 0;   // the 95% interval's half width wanted
  std::string given;      // the half width as typed, kept for the text

  std::string Text() const { return measure + ":" + given; }
  bool operator==(const Precision& other) const { return measure == other.measure && halfWidth == other.halfWidth; }
};

// Fewer seeds than this say too little of a spread to stop on.
inline constexpr std::size_t PrecisionMinimumSeeds = 3;

// "like_share:0.005" read; empty, or the reason.
std::string ParsePrecision(const std::string& text, Precision& precision);

struct GridAxes;

// Which runs of a precision grid are needed, from its runs' results added seed by seed.
class PrecisionTracker {
 public:
  explicit PrecisionTracker(const GridAxes& grid);

  // Run `run` is needed: every earlier seed of its combination was added, and their
  // interval is not yet narrow enough.
  bool Needs(std::size_t run) const;
  // Run `run`'s summary row (a row of SummaryHeader()'s columns); a run whose row is
  // missing leaves the later seeds of its combination unjudged.
  void Add(std::size_t run, const std::string& summaryRow);
  void Add(std::size_t run, const std::vector<std::string>& summaryFields);
  void Missing(std::size_t run);

  // Combinations whose interval reached the width, and how many runs were needed.
  std::size_t Reached() const;
  std::size_t Combinations() const { return states_.size(); }
  std::string Text() const;  // "seeds until like_share's 95% interval is +-0.01: 7 of 8 combinations reached it"

 private:
  struct State {
    std::uint32_t seedsAdded = 0;
    bool blocked = false;  // a seed missing: nothing after it can be judged
    analysis::RunningSpread values;
  };
  bool Precise(const State& state) const;

  const GridAxes& grid_;
  Precision precision_;
  std::size_t column_ = 0;  // the measure's column in a summary row
  std::vector<State> states_;
};

}  // namespace vellorin::experiments
