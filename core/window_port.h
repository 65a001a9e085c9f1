// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

#include "core/cell_state.h"

namespace vellorin {

// Where painted cells go: pixel (x, y) is pixels[y * stride + x]. A null buffer paints nothing.
struct PixelBuffer {
  Pixel* pixels = nullptr;
  std::ptrdiff_t stride = 0;  // in pixels
  int width = 0;
  int height = 0;

  bool Contains(int x, int y) const {
    return pixels != nullptr && x >= 0 && y >= 0 && x < width && y < height;
  }
  Pixel& At(int x, int y) const { return pixels[y * stride + x]; }
};

// The two switches a relocation trial consults.
struct TrialSwitches {
  bool enableBmpRule = false;
  bool renderEachChange = false;
};

// Everything the simulation needs from the window, and nothing more. The run loop reads
// the controls once per frame: no event is handled inside a frame, so none can change.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual int TrackBarPosition() = 0;         // 0..7
  virtual int TrackBarMaximum() { return 7; }
  // A run's planned demand moves the track bar (the window's controls follow the run).
  virtual void MoveTrackBar(int) {}
  virtual TrialSwitches Switches() = 0;        // Enable BMP Rule, Render Each Change
  virtual void ShowFrameNumber(int frame) = 0;  // the Frames edit box
  virtual void ShowDesiredNeighbors(int desired) = 0;
  virtual PixelBuffer Surface() = 0;           // where moves are painted
  virtual void PumpEvents() = 0;               // handle every pending event, then return
};

}  // namespace vellorin
