// SPDX-License-Identifier: Apache-2.0
#pragma once

// The measures as named columns, in the order every table of them uses: the runner's
// CSV files, the window's export and Python's data frames.
#include <functional>
#include <string>
#include <vector>

#include "analysis/measures.h"

namespace vellorin::analysis {

struct MeasureColumn {
  std::string name;
  std::string meaning;
  std::string unit;
  bool whole;  // a count, written without decimals
  std::function<double(const Measures&)> value;
  bool fromClusters = false;  // needs the cluster search, the one costly measure
  int highestGroup = 0;       // the column speaks of this group (and lower ones): empty without it

  // Whether a model of `groups` groups has this column's value.
  bool AppliesTo(int groups) const { return highestGroup <= groups; }
};

// Every column, for up to six groups, so that one header fits every model.
const std::vector<MeasureColumn>& MeasureColumns();

// The measures a readout shows, in this order, each with its label: the window's panel and
// the page's readout alike (a front end may add a group's colour to its agents' label).
struct ReadoutRow {
  std::string column;
  std::string label;
  int group = 0;        // the group an agents row counts, else 0
  std::string meaning;  // the measure in one line of plain words, for a newcomer
};
const std::vector<ReadoutRow>& ReadoutRows();

// A value as the CSV files write it: counts whole, shares with six decimals; empty for a
// group the model does not have.
std::string FormatValue(const MeasureColumn& column, const Measures& measures);

}  // namespace vellorin::analysis
