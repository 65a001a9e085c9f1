// SPDX-License-Identifier: Apache-2.0
#include "session/run_command.h"

#include "core/settings_table.h"

namespace vellorin {

// Turns the record of a run into an argument list, which ShellCommand then joins into one line of
// shell text. A world file wins over a fill seed, and a run with neither gets seed 0.
std::vector<std::string> RunCommandWords(const RunToRepeat& run) {
  std::vector<std::string> words{"vellorin-batch"};
  if (run.worldFile) words.insert(words.end(), {"--world", *run.worldFile});
  else words.insert(words.end(), {"--fill-seed", std::to_string(run.fillSeed.value_or(0))});
  words.insert(words.end(), {"--run-seed", std::to_string(run.runSeed), "--frames", std::to_string(run.frames)});
  for (std::string& word : SettingsAsArguments(run.settings)) words.push_back(std::move(word));
  if (run.mapFile) {
    words.insert(words.end(), {"--map", *run.mapFile});
  } else {
    for (std::string& word : DemandArguments(run.settings)) words.push_back(std::move(word));
    for (const SettingChange& change : run.changes) words.insert(words.end(), {"--at", WriteSettingChange(change)});
  }
  words.insert(words.end(), run.outputs.begin(), run.outputs.end());
  return words;
}

std::string ShellCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    if (!command.empty()) command += ' ';
    // The empty test matters: an empty word must reach the quoting below and come out as '', or
    // the shell would drop that argument.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=%,:") ==
                             std::string::npos) {
      command += word;
      continue;
    }
    command += '\'';
    // No escape works inside single quotes, so a quote closes the string, adds \' and reopens it:
    // it's becomes 'it'\''s'.
    for (const char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

}  // namespace vellorin
