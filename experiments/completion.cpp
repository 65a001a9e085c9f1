// SPDX-License-Identifier: Apache-2.0
#include "experiments/completion.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/settings_table.h"
#include "experiments/runner_options.h"

namespace vellorin::experiments {

namespace {

// The separator goes in only once text is non-empty, so no words give an empty string and one word
// comes back bare.
std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

}  // namespace

// Sorts the option names into lists, then pastes them into a bash function whose branches return
// early, so the first that matches the words typed so far decides what is offered.
std::string BashCompletion() {
  std::vector<std::string> options{"--help", "--version", "--settings-table"}, files, folders, forms;
  for (const RunnerOption& option : RunnerOptions) {
    const std::string name(option.name);
    // A nameless row would otherwise fall through to forms, as it lacks the leading dashes, and
    // leave an empty pattern in the script.
    if (name.empty()) continue;
    if (name.rfind("--", 0) != 0) {
      forms.push_back(name);  // merge, report, verify: a folder follows
      continue;
    }
    options.push_back(name);
    // What a value names: a folder (--out), a file (--image OUT.png, --map A.bmp), or neither.
    const std::string_view value = option.shown.substr(std::min(option.shown.size(), option.shown.find(' ') + 1));
    // Out is tested first, so it completes to directories whatever its value looks like. For the
    // rest a dot suggests a file name, unless an equals sign shows the value is an assignment.
    if (option.option == Option::Out) folders.push_back(name);
    else if (value.find('.') != std::string_view::npos && value.find('=') == std::string_view::npos) files.push_back(name);
  }
  std::string choices;  // a choice's values after its option: --move-rule <TAB> offers the rules
  for (const SettingInfo& setting : SettingsTable()) {
    // A setting may already be listed from the runner's table; its name is then not added twice,
    // but its choices below are still written.
    if (std::find(options.begin(), options.end(), "--" + setting.name) == options.end()) options.push_back("--" + setting.name);
    if (setting.choices.empty()) continue;
    std::vector<std::string> values;
    for (const auto& [value, meaning] : setting.choices) values.push_back(value);
    // Values a and b become compgen -W "a b", which splits on spaces, so a value must not contain
    // one.
    choices += "    --" + setting.name + ") COMPREPLY=($(compgen -W \"" + Joined(values, " ") + "\" -- \"$cur\")); return ;;\n";
  }
  // The files, folders and forms lists must each hold a name, since a case arm without a pattern
  // is a bash syntax error. The setting choices come first in the case, so they win over file
  // completion for the same option.
  return "# bash completion for vellorin-batch, made from its own options' table\n"
         "_vellorin_batch() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case \"$prev\" in\n" +
         choices + "    " + Joined(files, "|") + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n" + "    " +
         Joined(folders, "|") + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n" +
         "  esac\n"
         "  case \"${COMP_WORDS[1]}\" in\n"
         "    " + Joined(forms, "|") + ")\n"
         "      if [ \"$COMP_CWORD\" -gt 1 ] && [[ \"$cur\" != -* ]]; then COMPREPLY=($(compgen -d -- \"$cur\")); return; fi ;;\n"
         "  esac\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ] && [[ \"$cur\" != -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + Joined(forms, " ") + "\" -- \"$cur\")); return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W \"" + Joined(options, " ") + "\" -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F _vellorin_batch vellorin-batch\n";
}

}  // namespace vellorin::experiments
