// SPDX-License-Identifier: Apache-2.0
#pragma once

// Ranges of values, FROM-TO/STEP, inclusive: 0.5-0.9/0.1, 1-3/1, 0%-100%/10%. Worked out
// in exact decimals, so that 0.1 steps land on 0.9 and not beside it.
#include <string>
#include <string_view>
#include <vector>

namespace vellorin::experiments {

inline constexpr std::size_t MaxRangeValues = 10'000;

// Whether `text` is written as a range FROM-TO/STEP (a '/' after a '-'; a share k/n has none).
inline bool IsRange(std::string_view text) {
  const std::size_t slash = text.find('/'), dash = text.find('-', 1);
  return slash != std::string_view::npos && dash != std::string_view::npos && dash < slash;
}

// The values of a range, each written as the settings read it ("0.5", "10%"), appended to
// `values`. Empty, or the reason, naming the range.
std::string ExpandRange(std::string_view text, std::vector<std::string>& values);

}  // namespace vellorin::experiments
