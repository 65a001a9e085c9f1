// SPDX-License-Identifier: Apache-2.0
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

// What kind of value a setting takes, for the widgets a front end builds for it.
enum class SettingKind { Count, Fraction, Choice, Switch, PerGroupList, Demand };

struct SettingInfo {
  std::string name;     // as an option (--name) and, with '_' for '-', a Python keyword
  std::string column;   // in the result tables and the metadata
  std::string meaning;  // one line
  std::string range;    // what it accepts, for help texts
  SettingKind kind;
  std::string label;    // for a form: "Width", "Move rule"
  long long lowest = 0, highest = 0;  // a count's (or a fraction's) bounds: the constants the checks use
  // A choice's (or a switch's) values, each with a few words on what it does (or none).
  std::vector<std::pair<std::string, std::string>> choices;
  bool mayVary = true;                // an axis of a grid (--vary)
  bool changesDuringRun = false;      // may take a new value during a run (--at)
  // Reads the setting from text into `settings`; empty, or the reason it is refused.
  std::string (*read)(std::string_view text, ModelSettings& settings);
  // The setting as text that `read` takes back.
  std::string (*write)(const ModelSettings& settings);
  // The default in words when it follows from other settings ("one per cell"); empty when
  // it is simply write(ModelSettings{}).
  std::string defaultInWords = {};
  // One of the literature's variants of the written rule: at its default the rule is today's,
  // and the fast engine can run it; otherwise the general engine's variant trial does.
  bool variant = false;
  // The groups' demands, as one value for every group (threshold) or one per group
  // (group-thresholds): two spellings of one setting, given one or the other.
  bool spellsDemands = false;

  bool PerGroup() const { return kind == SettingKind::PerGroupList; }
};

const std::vector<SettingInfo>& SettingsTable();

// Does any variant of the rule (a row marked so) differ from its default?
bool UsesVariants(const ModelSettings& settings);
// Is this name one of the demands' spellings (threshold, group-thresholds)?
bool SpellsDemands(std::string_view name);

// The table as data for another language: a JSON array of rows, each with its name,
// column, meaning, range, kind ("count", "fraction", "choice", "switch", "per-group list",
// "demand"), label, default (as the setting writes it, or empty with its words when it
// follows from other settings), bounds, choices and flags; the demands' spellings carry the
// neighbours there are by neighbourhood and radius ("neighbours": {"moore": [8, 24, ...]}).
std::string SettingsTableJson();
const SettingInfo* FindSetting(std::string_view name);

// A setting's default as a help text gives it: its words, or its value.
std::string DefaultText(const SettingInfo& setting);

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

// A stop rule's name as the stop-when setting writes it ("settled").
std::string StopRuleName(StopRule rule);

// The first row that shapes the world (may not change during a run) in which two settings
// differ; nullptr when they differ only in what may change during a run.
const SettingInfo* ShapingDifference(const ModelSettings& a, const ModelSettings& b);
inline bool SameButForChangeable(const ModelSettings& a, const ModelSettings& b) { return !ShapingDifference(a, b); }

// The demands as options: --threshold V when every group has the same, else
// --group-thresholds V1,..,VG.
std::vector<std::string> DemandArguments(const ModelSettings& settings);

// A demand as text: a count ("3") or a share in percent with at most 4 decimals ("30%",
// "12.5%"). Empty, or the reason.
std::string ReadDemand(std::string_view text, Demand& demand);
std::string WriteDemand(const Demand& demand);

// A number scaled by 10^decimals as text, trailing zeros dropped (750000, 6 -> "0.75").
std::string WriteScaled(std::int64_t scaled, int decimals);

// A fraction 0..1 with at most 6 decimals, in millionths ("0.75" -> 750000).
std::string ReadMillionths(std::string_view text, std::int64_t& millionths);

}  // namespace vellorin
