// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pictures a run of an experiment folder is asked for (--image, --animation,
// --snapshot-every): where they go, and whether a complete run already has them all.
#include <cstddef>
#include <string>
#include <vector>

#include "experiments/batch_options.h"
#include "output/folder.h"

namespace vellorin::experiments {

// run-NNNNNN: a run's name in worlds/, animations/ and snapshots/.
std::string RunName(std::size_t run);

// The frames whose worlds a run that ran `framesRun` frames shows, every `every` frames
// and the last: frame-NNNNNN.png each, in order.
std::vector<std::string> SnapshotNames(int every, int framesRun);

// The pictures that `options` ask of run `run` (which ran `framesRun` frames) and that
// the experiment folder at `root` does not hold as they would be made, by their paths
// inside the folder; empty when there are none.
std::vector<std::string> MissingPictures(const output::Folder& root, const BatchOptions& options, std::size_t run,
                                         int framesRun);

}  // namespace vellorin::experiments
