#pragma once

// The measures written the plainest way, straight from their definitions, to check the
// fast one against.
#include "analysis/measures.h"

namespace vellorin::analysis {

Measures PlainMeasure(const WorldGrid& world, const MeasureSettings& settings);

}  // namespace vellorin::analysis
