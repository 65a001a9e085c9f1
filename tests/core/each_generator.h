// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs `body` with each way of making positions this processor runs (AVX-512, AVX2,
// plain) forced in turn, then leaves the choice automatic again.
#include <gtest/gtest.h>

#include "core/trial_engine.h"

namespace vellorin {

template <typename Body>
void ForEachPositionGenerator(Body body) {
  for (const PositionGenerator generator :
       {PositionGenerator::Vector512, PositionGenerator::Vector256, PositionGenerator::Scalar}) {
    if (!Supported(generator)) continue;
    SCOPED_TRACE(int(generator));
    ForcePositionGenerator(generator);
    body();
  }
  ForcePositionGenerator(PositionGenerator::Automatic);
}

}  // namespace vellorin
