// SPDX-License-Identifier: Apache-2.0
#pragma once

// One run's chart as the runner writes it (--plot): like share, unhappy share and moves per
// frame against frame, titled with the run's seed and its threshold or map. The page's Save
// chart gives the same bytes for the same run.
#include <string>
#include <vector>

#include "output/result_tables.h"

namespace vellorin::output {

// `frames` as the tables keep them: a thinned table's row holds the moves since the row before.
std::string RunChartSvg(const RunSpec& run, const std::vector<FrameRecord>& frames);

}  // namespace vellorin::output
