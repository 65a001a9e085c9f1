/*
 * Drives a model frame by frame and returns the number of the frame that ended the run, or the
 * full count when nothing stopped it.
 */
#include "core/model.h"

namespace vellorin {

int RunFrames(Model& model, int frames, StopRule stopWhen,
              const std::function<bool(int frame, std::uint64_t moves)>& afterFrame) {
  for (int frame = 1; frame <= frames; ++frame) {
    const std::uint64_t moves = model.RunFrame();
    const bool goOn = !afterFrame || afterFrame(frame, moves);
    if (!goOn || (stopWhen == StopRule::Still && moves == 0) ||
        (stopWhen == StopRule::Content && model.AllContent()))
      return frame;
  }
  return frames;
}

}  // namespace vellorin
