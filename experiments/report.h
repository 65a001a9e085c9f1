// SPDX-License-Identifier: Apache-2.0
#pragma once

// `vellorin-batch report DIR`: an experiment folder's runs summed up as a study reports
// them. DIR/report/ gets aggregate.csv (each combination of the varied settings over its
// seeds: mean, sample sd and 95% interval of every final measure, and why the runs
// ended), figures as SVG (a measure against one varied setting with its band, a heat map
// over two, panels for more; the mean time series when the folder holds frames) and an
// index.html that shows them offline.
#include <string>

namespace vellorin::experiments {

struct ReportResult {
  std::string error;    // why there is no report (nothing written then)
  std::string message;  // what was written, and how many runs are missing
};

struct ReportRequest {
  std::string folder;
  std::string x;                       // --x: the varied setting along the figures' x axis
  std::string series = "like_share";   // --series: the measure drawn frame by frame
};

ReportResult WriteReport(const ReportRequest& request);

}  // namespace vellorin::experiments
