#pragma once

// Every model setting once: its name, its column in the result tables, its meaning, and
// how it reads from text and writes back. The runner's options, the tables' parameter
// columns, the metadata and Python's keywords all go through this table, so that each
// front end takes the same values and refuses the same ones with the same reason.
#include <string>
#include <string_view>
#include <vector>

#include "core/model_settings.h"

namespace vellorin {

struct SettingInfo {
  std::string name;     // as an option (--name) and, with '_' for '-', a Python keyword
  std::string column;   // in the result tables and the metadata
  std::string meaning;  // one line
  std::string range;    // what it accepts, for help texts
  // Reads the setting from text into `settings`; empty, or the reason it is refused.
  std::string (*read)(std::string_view text, ModelSettings& settings);
  // The setting as text that `read` takes back.
  std::string (*write)(const ModelSettings& settings);
};

const std::vector<SettingInfo>& SettingsTable();
const SettingInfo* FindSetting(std::string_view name);

// Reads the settings given by name ("width" -> "200") into `settings`, in the table's
// order whatever the order given, then checks them as a whole: per-group lists as long as
// the groups, threshold and group-thresholds not both, no name twice, and SettingsProblem.
// Empty, or the reason, naming the setting.
std::string ReadSettings(const std::vector<std::pair<std::string, std::string>>& given, ModelSettings& settings);

// Takes the model's options out of a command line's arguments: --SETTING VALUE or
// --SETTING=VALUE for each setting of the table (the threshold too when `withThreshold`),
// and the switches --no-red-quadrant and --no-free-zone. They are appended to `given`, to
// be read by ReadSettings; the other arguments stay, in order. Empty, or the reason.
std::string TakeSettingArguments(std::vector<std::string>& arguments,
                                 std::vector<std::pair<std::string, std::string>>& given, bool withThreshold);

// The options that make these settings from the defaults, in the table's order: only the
// settings that differ, the demands left out (the caller words the threshold).
std::vector<std::string> SettingsAsArguments(const ModelSettings& settings);

// The demands as options: --threshold V when every group has the same, else
// --group-thresholds V1,..,VG.
std::vector<std::string> DemandArguments(const ModelSettings& settings);

// A demand as text: a count ("3") or a share in percent with at most 4 decimals ("30%",
// "12.5%"). Empty, or the reason.
std::string ReadDemand(std::string_view text, Demand& demand);
std::string WriteDemand(const Demand& demand);

// A fraction 0..1 with at most 6 decimals, in millionths ("0.75" -> 750000).
std::string ReadMillionths(std::string_view text, std::int64_t& millionths);

}  // namespace vellorin
