// SPDX-License-Identifier: Apache-2.0
// The rows of the result tables, as the runner and the window both write them.
#include <gtest/gtest.h>

#include <algorithm>

#include "output/result_tables.h"

namespace vellorin::output {
namespace {

// Builds two rows for one frame that differ in a single flag and reads them by column name: with
// it set an empty cluster list counts as 0, without it the cluster fields are empty while theil_h
// keeps its number.
TEST(ResultTables, FramesWithoutClustersLeaveThoseColumnsEmpty) {
  const std::string header = FramesHeader();
  RunSpec spec;
  spec.run = 1;
  spec.seed = spec.runSeed = 2;
  spec.threshold = "3";
  const std::string parameters = ParameterFields(spec, nullptr);
  const std::string measured = FrameRows({{1, 10, {}, true, parameters, {}, {}, {}}});
  const std::string unmeasured = FrameRows({{1, 10, {}, false, parameters, {}, {}, {}}});
  // The name's place in the header is its place in the row, so it has to be a name the header
  // holds.
  auto field = [&](const std::string& row, const std::string& name) {
    std::size_t at = 0, rowAt = 0;
    const std::vector<std::string> names = *NextCsvRecord(header, at), fields = *NextCsvRecord(row, rowAt);
    return fields[std::size_t(std::find(names.begin(), names.end(), name) - names.begin())];
  };
  EXPECT_EQ(field(measured, "clusters"), "0");
  EXPECT_EQ(field(unmeasured, "clusters"), "");
  EXPECT_EQ(field(unmeasured, "largest_cluster_share"), "");
  EXPECT_EQ(field(unmeasured, "theil_h"), "0.000000");
}

}  // namespace
}  // namespace vellorin::output
