// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <vector>

namespace vellorin::ui {

// The form's column of controls as drawn, fitted into less height: the gaps between its
// rows of controls (and its margins) shrink in proportion to their size, each down to
// LeastGap, while every control keeps its size and its place in the order. Given its drawn
// height or more, nothing moves.
class ColumnSqueeze {
 public:
  static constexpr int LeastGap = 4;
  struct Span {
    int top = 0, bottom = 0;  // a control's rows as drawn: top .. bottom - 1
  };
  ColumnSqueeze() = default;
  ColumnSqueeze(const std::vector<Span>& controls, int drawnHeight);

  // The least height the column fits in whole.
  int LeastHeight() const { return drawnHeight_ - shrinkable_; }
  // How far up a control drawn at `top` stands in a room `height` tall.
  int Lift(int top, int height) const;

 private:
  struct Gap {
    int below = 0;        // the gap ends at this row (the next band of controls starts)
    int shrinkable = 0;   // how much of it may go
  };
  std::vector<Gap> gaps_;  // top to bottom; the bottom margin last
  int drawnHeight_ = 0;
  int shrinkable_ = 0;
};

}  // namespace vellorin::ui
