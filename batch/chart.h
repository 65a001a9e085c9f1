#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "batch/seed_run.h"

namespace vellorin::batch {

// A report-ready line chart of like share (left axis) and moves per frame (right axis)
// against frame.
QImage DrawChart(const std::vector<FrameRecord>& frames, const QString& title);

}  // namespace vellorin::batch
