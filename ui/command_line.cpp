#include "ui/command_line.h"

#include "core/settings_table.h"

namespace vellorin::ui {

std::string ReadWindowOptions(std::vector<std::string> arguments, int todaysThreshold, WindowOptions& options) {
  std::vector<std::pair<std::string, std::string>> given;
  if (std::string why = TakeSettingArguments(arguments, given, true); !why.empty()) return why;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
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
        path = argument.rfind("--world=", 0) == 0 ? argument.substr(8) : argument;
      }
      if (options.world) return "one world at a time: " + *options.world + " and " + path;
      options.world = path;
    } else {
      return "unknown option " + argument + " (see --help)";
    }
  }
  if (!given.empty()) {
    ModelSettings settings;
    settings.DemandForAll(Demand::Count(todaysThreshold));
    if (std::string why = ReadSettings(given, settings); !why.empty()) return why;
    options.settings = settings;
  }
  return {};
}

std::string WindowUsage() {
  std::string usage =
      "Usage: vellorin [MODEL OPTIONS] [--world FILE.png | FILE.png]\n"
      "Opens the window with these model settings (today's model without any) and, when given,\n"
      "the world a picture saved by Save World or vellorin-batch --image shows.\n\n"
      "Model options, as vellorin-batch takes them:\n";
  for (const SettingInfo& setting : SettingsTable()) {
    std::string line = "  --" + setting.name + " V";
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    usage += line + setting.meaning + " (" + setting.range + ")\n";
  }
  usage +=
      "  --no-red-quadrant, --no-free-zone\n"
      "  --help                print this and exit\n"
      "  --version             print the version and exit\n";
  return usage;
}

}  // namespace vellorin::ui
