// SPDX-License-Identifier: Apache-2.0
#include "core/run_options.h"

#include <algorithm>
#include <cstdlib>

#include "core/model_settings.h"

namespace vellorin {

// Keeps the run options and their bounds in one table and serves them from there. RunOptionsTable
// hands out the rows, RunOptionNamed picks one by name, and RunOptionsTableJson writes them out as
// text. A refusal quotes the bounds of its own row, so changing a row changes the message with it.
std::string RunOption::Refusal(const std::string& named, const std::string& text) const {
  return named + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not '" +
         text + "'";
}

// Built on the first call and kept until the program ends, so references to the rows stay valid.
const std::vector<RunOption>& RunOptionsTable() {
  static const std::vector<RunOption> rows = {
      {"seed", 0, 4294967295LL, "the clock reading that seeds both the fill and the run"},
      {"fill-seed", 0, 4294967295LL, "the clock reading Fill World starts from"},
      {"run-seed", 0, 4294967295LL, "the clock reading Run starts the random sequence from"},
      {"frames", 1, MaxRunFrames, "frames in a run at most"},
      {"measure-every", 1, MaxRunFrames, "the tables keep every Nth frame and the last"},
      {"snapshot-every", 1, MaxRunFrames, "a picture of the world every Nth frame and the last"},
      {"checkpoint-every", 1, MaxRunFrames, "a run's checkpoint every Nth frame"},
      {"equilibrium-window", 1, MaxRunFrames, "the summary's window_ means are over the last K measured frames"},
      {"block-side", 1, MaxSide, "the side of the square blocks of Theil's H and dissimilarity"},
      {"jobs", 1, 256, "runs at once"},
      {"threads", 1, 256, "threads for each run's trials"},
  };
  return rows;
}

// The name must match exactly, without dashes; an unknown one ends the program.
const RunOption& RunOptionNamed(std::string_view name) {
  const auto& rows = RunOptionsTable();
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const RunOption& row) { return row.name == name; });
  if (found == rows.end()) std::abort();  // every caller names a row of the table
  return *found;
}

// Names and meanings go in unescaped, so a row's text must hold no double quote or backslash.
std::string RunOptionsTableJson() {
  std::string json = "[";
  for (const RunOption& row : RunOptionsTable()) {
    // Past the opening bracket, a longer text means a row came before.
    if (json.size() > 1) json += ",";
    json += "{\"name\":\"" + row.name + "\",\"lowest\":" + std::to_string(row.lowest) + ",\"highest\":" +
            std::to_string(row.highest) + ",\"meaning\":\"" + row.meaning + "\"}";
  }
  return json + "]";
}

}  // namespace vellorin
