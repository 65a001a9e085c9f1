#pragma once

// The measures as named columns, in the order every table of them uses: the runner's
// CSV files, the window's export and Python's data frames.
#include <string>
#include <vector>

#include "analysis/measures.h"

namespace vellorin::analysis {

struct MeasureColumn {
  const char* name;
  const char* meaning;
  const char* unit;
  bool whole;  // a count, written without decimals
  double (*value)(const Measures&);
  bool fromClusters = false;  // needs the cluster search, the one costly measure
};

const std::vector<MeasureColumn>& MeasureColumns();

// A value as the CSV files write it: counts whole, shares with six decimals.
std::string FormatValue(const MeasureColumn& column, const Measures& measures);

}  // namespace vellorin::analysis
