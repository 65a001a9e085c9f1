// SPDX-License-Identifier: Apache-2.0
#include "ui/command_line.h"

#include <algorithm>
#include <iterator>

#include "core/run_options.h"
#include "experiments/batch_options.h"
#include "core/settings_table.h"
#include "core/simulation.h"

namespace vellorin::ui {

namespace {

// A whole number lowest..highest, as the option's value; or why not.
std::string ReadWhole(const std::string& option, const std::string& text, long long lowest, long long highest,
                      long long& value) {
  // Bare digits pass; an empty text, a sign or a space is refused. The limit of 12 characters
  // keeps std::stoll from overflowing, and it counts leading zeros, so thirteen zeros are refused
  // too.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 12;
  if (digits) value = std::stoll(text);
  if (digits && value >= lowest && value <= highest) return {};
  return option + " must be a whole number " + std::to_string(lowest) + ".." + std::to_string(highest) + ", not '" +
         text + "'";
}


// The runner's options that name a file it writes: accepted from a copied command, and
// not written by the window.
constexpr const char* RunnerOutputs[] = {"--image", "--stats", "--plot", "--animation", "--summary", "--snapshot-every"};

}  // namespace

std::string IgnoredOutputsText(const std::vector<std::string>& outputs) {
  if (outputs.empty()) return {};
  std::string text;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Three names join as "A, B and C": nothing before the first, a comma before the second, "and"
    // before the last. Two give "A and B".
    text += i == 0 ? "" : i + 1 == outputs.size() ? " and " : ", ";
    text += outputs[i];
  }
  return text + (outputs.size() == 1 ? " is" : " are") + " the runner's: not written";
}

// Fields of `options` are set while the arguments are read, so after a non-empty answer some may
// already be filled. The checks that weigh different options against each other wait until the
// loop is over, so that the order of the arguments does not matter to them.
std::string ReadWindowOptions(std::vector<std::string> arguments, int todaysThreshold, WindowOptions& options) {
  std::vector<std::pair<std::string, std::string>> given;
  if (std::string why = TakeSettingArguments(arguments, given, true); !why.empty()) return why;
  bool oneSeed = false, separateSeeds = false;  // --seed, and --fill-seed or --run-seed
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The seeds and frames of a copied command: --name VALUE or --name=VALUE.
    const std::string name = argument.substr(0, argument.find('='));
    if (name == "--seed" || name == "--fill-seed" || name == "--run-seed" || name == "--frames") {
      std::string text;
      // A name shorter than the argument means an '=' ended it: "--frames=20" leaves "20", and
      // "--frames=" an empty text that ReadWhole refuses. Without '=' the next argument is the
      // value whatever it looks like, so "--seed --frames" is refused as no whole number.
      if (name.size() < argument.size()) text = argument.substr(name.size() + 1);
      else if (i + 1 < arguments.size()) text = arguments[++i];
      else return name + " needs a value";
      long long value = 0;
      const bool frames = name == "--frames";
      const RunOption& seed = RunOptionNamed("seed");
      if (std::string why = ReadWhole(name, text, frames ? 1 : seed.lowest, frames ? MaxFrames : seed.highest, value);
          !why.empty())
        return why;
      if (frames) options.frames = int(value);
      // ReadWhole can pass up to twelve digits, more than 32 bits hold, so the seed option's own
      // highest is what bounds this cast. A repeated option overwrites the earlier value.
      if (name == "--seed" || name == "--fill-seed") options.fillSeed = std::uint32_t(value);
      if (name == "--seed" || name == "--run-seed") options.runSeed = std::uint32_t(value);
      // --seed fills the same two fields as the separate options, so the fields alone could not
      // show that both forms were given.
      oneSeed = oneSeed || name == "--seed";
      separateSeeds = separateSeeds || name == "--fill-seed" || name == "--run-seed";
      continue;
    }
    // A copied command's --at and its outputs: the changes are made again, the files are
    // the runner's to write.
    if (name == "--at" || std::find(std::begin(RunnerOutputs), std::end(RunnerOutputs), name) != std::end(RunnerOutputs)) {
      // The value is taken even for an output that is not written: left in place, the file name
      // after --image would be read as a world to open.
      std::string text;
      if (name.size() < argument.size()) text = argument.substr(name.size() + 1);
      else if (i + 1 < arguments.size()) text = arguments[++i];
      else return name + " needs a value";
      if (name == "--at") {
        SettingChange change;
        // Just the text is read here. Whether the change fits the settings and the frame limit is
        // checked after the loop, since --frames may still follow.
        if (std::string why = ReadSettingChange(text, change); !why.empty()) return "--at: " + why;
        PlaceChange(options.changes, change);
      } else if (std::find(options.runnerOutputs.begin(), options.runnerOutputs.end(), name) == options.runnerOutputs.end()) {
        options.runnerOutputs.push_back(name);
      }
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      // Reading goes on, so a wrong argument beside --help or --version is still reported.
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--world" || argument.rfind("--world=", 0) == 0 ||
               (!argument.empty() && argument[0] != '-')) {
      std::string path;
      if (argument == "--world") {
        if (i + 1 >= arguments.size()) return "--world needs a file";
        path = arguments[++i];
      } else {
        // 8 is the length of "--world=". A bare path cannot start with '-'; such a file has to be
        // given with --world.
        path = argument.rfind("--world=", 0) == 0 ? argument.substr(8) : argument;
      }
      if (options.world) return "one world at a time: " + *options.world + " and " + path;
      options.world = path;
    } else if (experiments::IsRunnerOption(name)) {  // one the window does not take itself
      return name + " is vellorin-batch's option, not the window's (see --help)";
    } else {
      return "unknown option " + argument + " (see --help)";
    }
  }
  if (oneSeed && separateSeeds)
    return "give --seed S, or --fill-seed A with --run-seed B, not both";
  // --seed sets fillSeed as well, so it is refused beside a world just as --fill-seed is.
  if (options.world && options.fillSeed)
    return "a saved world takes Fill World's place: give --run-seed alone with --world";
  ModelSettings settings;
  // The track bar's demand goes in before the given options are read over it. Without model
  // options `options.settings` stays unset, yet the changes are still checked against this default
  // model.
  settings.DemandForAll(Demand::Count(todaysThreshold));
  if (!given.empty()) {
    if (std::string why = ReadSettings(given, settings); !why.empty()) return why;
    options.settings = settings;
  }
  if (std::string why = CheckSettingChanges(settings, options.changes, options.frames.value_or(MaxFrames)); !why.empty())
    return "--at: " + why;
  return {};
}

std::string WindowUsage() {
  std::string usage =
      "Usage: vellorin [MODEL OPTIONS] [RUN OPTIONS] [--world FILE.png | FILE.png]\n"
      "Opens the window with these model settings (today's model without any) and, when given,\n"
      "the world a picture saved by Save World or vellorin-batch --image shows.\n\n"
      "Model options, as vellorin-batch takes them:\n";
  for (const SettingInfo& setting : SettingsTable()) {
    std::string line = "  --" + setting.name + " V";
    // Meanings start after 24 characters: "  --width V" has 11 and is padded with 13 spaces. A
    // line already that long gets one space, so that the two never touch.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    usage += line + setting.meaning + " (" + setting.range + ")\n";
  }
  usage +=
      "  --no-red-quadrant, --no-free-zone\n"
      "\nRun options, as a copied command (Copy as Command) gives them with vellorin for\nvellorin-batch:\n"
      "  --fill-seed A         fill the world at once, as Fill World at clock reading A\n"
      "  --run-seed B          Run seeds itself with B (until Seeds... says otherwise)\n"
      "  --seed S              both\n"
      "  --frames N            a Run ends after N frames (1..999; 999 without it)\n"
      "  --at F:SETTING=VALUE  each Run changes SETTING after frame F, as the copied run did\n"
      "  --image, --stats, --plot, --animation, --summary, --snapshot-every V\n"
      "                        the runner's outputs: accepted from a copied command, not written\n"
      "\n"
      "  --help                print this and exit\n"
      "  --version             print the version and exit\n"
      "\nReport bugs to " VELLORIN_BUG_ADDRESS ".\n";
  return usage;
}

}  // namespace vellorin::ui
