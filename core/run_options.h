// SPDX-License-Identifier: Apache-2.0
#pragma once

// The run's own options, beside the model's settings table: the seeds, the frames, the
// cadence of what is kept, the measures' block side, the jobs. One row each with its
// bounds, read by the runner, the window's command line and seeds dialog, Python and the
// page (as JSON), so a range is written once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellorin {

struct RunOption {
  std::string name;  // as the runner's option, without its dashes: "fill-seed"
  std::int64_t lowest = 0, highest = 0;
  std::string meaning;

  bool Holds(std::int64_t value) const { return value >= lowest && value <= highest; }
  // "`named` must be a whole number from L to H, not 'TEXT'": one refusal for every front end.
  std::string Refusal(const std::string& named, const std::string& text) const;
};

const std::vector<RunOption>& RunOptionsTable();
// The row of that name (the table has it: a name not in it is a fault of the caller's).
const RunOption& RunOptionNamed(std::string_view name);
// The table as JSON: [{"name", "lowest", "highest", "meaning"}], for the page.
std::string RunOptionsTableJson();

}  // namespace vellorin
