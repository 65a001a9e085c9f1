// SPDX-License-Identifier: Apache-2.0
#pragma once

// Sampling designs over the model's settings: a Latin hypercube sample of ranges, or the
// points listed in a CSV file. Each point is one combination of the designed settings (the
// axes are read side by side, point by point, not crossed), run for every seed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiments/batch_options.h"

namespace vellorin::experiments {

// "lhs:N" (N samples) or "points:FILE.csv". Empty, or the reason.
std::string ParseDesign(std::string_view text, Design& design);

// The design's points as axes of equal length, point i the i-th value of each. For lhs, each
// axis comes given as one range FROM-TO (whole numbers for a count or a count threshold, 6
// decimals for a fraction, shares such as 0%-90% to 4 decimals of a percent) or a list of
// choices; for points, the axes are the file's columns, named as the settings are (the
// threshold too). Empty, or the reason.
std::string MakeDesign(const Design& design, std::vector<VaryAxis>& axes);

}  // namespace vellorin::experiments
