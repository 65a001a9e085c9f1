// SPDX-License-Identifier: Apache-2.0
#include "ui/column_squeeze.h"

#include <algorithm>
#include <cmath>

namespace vellorin::ui {

ColumnSqueeze::ColumnSqueeze(const std::vector<Span>& controls, int drawnHeight) : drawnHeight_(drawnHeight) {
  std::vector<Span> sorted = controls;
  std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.top < b.top; });
  // Controls that share rows make one band; between bands, and above the first, a gap.
  int bandBottom = 0;
  for (const Span& control : sorted) {
    if (control.top > bandBottom) {
      const int size = control.top - bandBottom;
      gaps_.push_back({control.top, std::max(0, size - LeastGap)});
    }
    bandBottom = std::max(bandBottom, control.bottom);
  }
  if (drawnHeight > bandBottom) gaps_.push_back({drawnHeight, std::max(0, drawnHeight - bandBottom - LeastGap)});
  for (const Gap& gap : gaps_) shrinkable_ += gap.shrinkable;
}

int ColumnSqueeze::Lift(int top, int height) const {
  const int squeeze = std::clamp(drawnHeight_ - height, 0, shrinkable_);
  if (squeeze == 0) return 0;
  // The gaps above the control give up their share of the squeeze, rounded as a whole so
  // that each band moves by a whole number of rows and none overtakes the next.
  int above = 0;
  for (const Gap& gap : gaps_) {
    if (gap.below > top) break;
    above += gap.shrinkable;
  }
  return int(std::lround(double(squeeze) * above / shrinkable_));
}

}  // namespace vellorin::ui
