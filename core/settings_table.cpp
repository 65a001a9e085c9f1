// SPDX-License-Identifier: Apache-2.0
#include "core/settings_table.h"

#include <charconv>

namespace vellorin {

namespace {

// Turns the model's settings into text and back, driven by one table whose rows carry a reader and
// a writer. ReadSettings takes name and value pairs, often gathered by TakeSettingArguments, and
// runs the readers in table order; SettingsAsArguments and DemandArguments go the other way.
// Readers return an empty string on success and the reason for a refusal otherwise. Comparisons of
// settings are made on the written text, so a writer must give different texts for values that
// differ in meaning. Shares and fractions are held as whole millionths, which keeps reading and
// writing exact.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be the number: from_chars stops at the first character it can't use,
// so the end is checked too. "12x" is refused, yet value already holds 12 by then, so use value
// only after true. A leading plus is refused.
template <typename Number>
bool ReadWhole(std::string_view text, Number& value) {
  text = Trimmed(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Gives one part more than there are commas: "3,,1" gives three parts, the middle one empty, and
// an empty text gives one empty part. The parts are views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1))
    parts.push_back(text.substr(0, comma));
  parts.push_back(text);
  return parts;
}

// A decimal number with at most `decimals` digits after the point, scaled by 10^decimals.
bool ReadScaled(std::string_view text, int decimals, std::int64_t& scaled) {
  // Works on digits alone, without floating point, so that no rounding creeps in. With 4 decimals
  // "30.5" becomes 305000: 30 times 10000 plus 5000.
  text = Trimmed(text);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Either side of the point may be missing, as in ".5" or "5.", but not both.
  if (whole.empty() && fraction.empty()) return false;
  // A digit too many is refused rather than rounded away. A second point lands in the fraction and
  // is refused here as a character that is no digit.
  if (int(fraction.size()) > decimals || fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::int64_t units = 0;
  // The digit test also turns away a minus sign. Nine digits at most keep units times scale well
  // inside 64 bits for the 4 and 6 decimals used here.
  if (!whole.empty() && (whole.find_first_not_of("0123456789") != std::string_view::npos || whole.size() > 9 ||
                         !ReadWhole(whole, units)))
    return false;
  std::int64_t parts = 0;
  // Missing digits count as zeros: with 6 decimals, "25" after the point becomes 250000.
  for (int i = 0; i < decimals; ++i) parts = parts * 10 + (i < int(fraction.size()) ? fraction[std::size_t(i)] - '0' : 0);
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  scaled = units * scale + parts;
  return true;
}

// Digits, perhaps after a minus: a whole number, however large.
bool LooksWhole(std::string_view text) {
  // Tells a number too large for ReadWhole from text that is no number, so ReadInt can word its
  // refusal to suit. A minus alone does not pass.
  text = Trimmed(text);
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole number within [lowest, highest]; a number outside is named as out of range,
// however many digits it has.
template <typename Field>
std::string ReadInt(std::string_view text, Field& field, const char* what, long long lowest, long long highest) {
  // Read at full width and narrowed to the field's type after the range test, so the bounds passed
  // in must fit that type. A refusal leaves the field as it was.
  long long value = 0;
  if (ReadWhole(text, value) && value >= lowest && value <= highest) {
    field = Field(value);
    return {};
  }
  const std::string range = std::to_string(lowest) + ".." + std::to_string(highest);
  // A number with too many digits for long long fails in ReadWhole but still gets the range
  // message here; "12x" or an empty text gets the one below.
  if (LooksWhole(text)) return std::string(what) + " must be " + range + ", not " + std::string(Trimmed(text));
  return std::string(what) + " must be a whole number " + range + ", not '" + std::string(Trimmed(text)) + "'";
}

template <typename Choice, std::size_t N>
std::string ReadChoice(std::string_view text, Choice& choice, const std::pair<const char*, Choice> (&names)[N],
                       const char* what) {
  // The list of known names grows during the search, so it is complete just when no name matched
  // and the refusal needs it. Names match exactly, capitals included.
  std::string known;
  for (const auto& [name, value] : names) {
    if (Trimmed(text) == name) {
      choice = value;
      return {};
    }
    known += (known.empty() ? "" : ", ") + std::string(name);
  }
  return std::string(what) + " must be one of " + known + ", not '" + std::string(text) + "'";
}

// The inverse of ReadChoice over the same array. A value missing from the array gives an empty
// text, which ReadChoice would refuse, so a new enum value needs its entry there.
template <typename Choice, std::size_t N>
std::string WriteChoice(Choice choice, const std::pair<const char*, Choice> (&names)[N]) {
  for (const auto& [name, value] : names)
    if (value == choice) return name;
  return {};
}

// One value per group, comma-separated, group 1 first.
template <typename Value>
std::string PerGroup(const ModelSettings& s, const Value& value) {
  // Calls value(g) with g from 0 and stops at the settings' own number of groups; entries beyond
  // that are not written.
  std::string text;
  for (int g = 0; g < s.groups; ++g) {
    if (g > 0) text += ',';
    text += value(g);
  }
  return text;
}

// The arrays from here on join each spelling to its value for reading and writing alike. The table
// rows spell the same names again in their range and choices, so a change of name has to be made
// in both places.
const std::pair<const char*, Neighbourhood> Neighbourhoods[] = {{"moore", Neighbourhood::Moore},
                                                                 {"von-neumann", Neighbourhood::VonNeumann}};
const std::pair<const char*, MoveRule> MoveRules[] = {
    {"destination", MoveRule::Destination}, {"unhappy", MoveRule::Unhappy}, {"unhappy-any", MoveRule::UnhappyAny}};
const std::pair<const char*, StopRule> StopRules[] = {
    {"never", StopRule::Never}, {"still", StopRule::Still}, {"content", StopRule::Content},
    {"settled", StopRule::Settled}};
const std::pair<const char*, bool> Switch[] = {{"on", true}, {"off", false}};
const std::pair<const char*, Schedule> Schedules[] = {{"trials", Schedule::Trials}, {"sweeps", Schedule::Sweeps}};
const std::pair<const char*, Edges> EdgeKinds[] = {{"wrap", Edges::Wrap}, {"bounded", Edges::Bounded}};
const std::pair<const char*, Relocation> Relocations[] = {
    {"jump", Relocation::Jump},       {"walk", Relocation::Walk},     {"nearest", Relocation::Nearest},
    {"best", Relocation::Best},       {"choose", Relocation::Choose}, {"swap", Relocation::Swap}};
const std::pair<const char*, Judging> Judgings[] = {{"trial", Judging::Trial}, {"frame", Judging::Frame}};
const std::pair<const char*, Start> Starts[] = {{"random", Start::Random}, {"checkerboard", Start::Checkerboard}};

}  // namespace

// The inverse of ReadScaled, without trailing zeros: 250000 with 6 decimals gives "0.25", and
// 1000000 gives "1". Needs a scaled number of zero or more and at least one decimal.
std::string WriteScaled(std::int64_t scaled, int decimals) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string fraction = std::to_string(scaled % scale);
  // The remainder has lost its leading zeros, and they count: 5000 with 6 decimals must become
  // "005000" to end as "0.005", not "0.5".
  fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return std::to_string(scaled / scale) + (fraction.empty() ? "" : "." + fraction);
}

// "0.3" becomes 300000. The refusal starts at "must be", so that the caller can put the setting's
// name before it. A number above 1 has already been stored when it is refused, so millionths must
// not be used after a refusal.
std::string ReadMillionths(std::string_view text, std::int64_t& millionths) {
  if (!ReadScaled(text, 6, millionths) || millionths > Million)
    return "must be a number from 0 to 1 with at most 6 decimals, not '" + std::string(text) + "'";
  return {};
}

// Tries three spellings in turn: a slash means a fraction, a percent sign at the end a share, and
// what is left must be a count. The demand is assigned after its checks, so a refusal leaves it
// untouched.
std::string ReadDemand(std::string_view text, Demand& demand) {
  text = Trimmed(text);
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    // Both sides may have spaces around them. With n at least 1 there is no division by zero
    // later, and k no larger than n keeps the share within 0 to 1.
    long long k = 0, n = 0;
    if (!ReadWhole(text.substr(0, slash), k) || !ReadWhole(text.substr(slash + 1), n) || n < 1 ||
        n > MaxShareDenominator || k < 0 || k > n)
      return "a share as a fraction must be k/n with 0 <= k <= n and n from 1 to " + std::to_string(MaxShareDenominator) +
             ", not '" + std::string(text) + "'";
    demand = Demand::Fraction(k, n);
    return {};
  }
  if (!text.empty() && text.back() == '%') {
    // "30%" is read as 300000 ten-thousandths of a percent, which is 0.3 in millionths, so the
    // number needs no conversion. The top, 100%, is 1000000.
    std::int64_t tenThousandths = 0;  // of a percent
    if (!ReadScaled(text.substr(0, text.size() - 1), 4, tenThousandths) || tenThousandths > 100 * 10'000)
      return "a share must be 0% to 100% with at most 4 decimals, not '" + std::string(text) + "'";
    demand = Demand::Share(tenThousandths);  // a ten-thousandth of a percent is a millionth
    return {};
  }
  long long count = 0;
  if (!ReadWhole(text, count) || count < 0 || count > 1000)
    return "a demand must be a count such as 3 or a share such as 30% or 2/3, not '" + std::string(text) + "'";
  demand = Demand::Count(count);
  return {};
}

// Gives back the spelling ReadDemand took, fraction, percentage or count. For 2/3 the value is
// 666666; times 3 that is 1999998, which rounds up to 2 whole millions, so k is 2 again. The
// rounding recovers k for n up to a million.
std::string WriteDemand(const Demand& demand) {
  // k/n's value is floor(k 10^6 / n), so k = ceil(value n / 10^6).
  if (demand.isShare && demand.over > 0)
    return std::to_string((demand.value * demand.over + Million - 1) / Million) + "/" + std::to_string(demand.over);
  // Four decimals of a percent are the same step as a millionth, so the share is written exactly:
  // 300000 gives "30%".
  return demand.isShare ? WriteScaled(demand.value, 4) + "%" : std::to_string(demand.value);
}

namespace {

// Marks a row as one of the variants that UsesVariants looks for. It takes and returns a copy, so
// it can wrap a row inside the table's initializer.
SettingInfo Variant(SettingInfo row) {
  row.variant = true;
  return row;
}
// Marks a row that holds the groups' demands. SettingsAsArguments leaves such rows to
// DemandArguments, and the JSON adds the neighbour counts to them.
SettingInfo Demands(SettingInfo row) {
  row.spellsDemands = true;
  return row;
}

}  // namespace

// The order of the rows matters. ReadSettings reads in this order whatever the order given, and
// SettingsAsArguments needs width, height and groups before the rows whose defaults depend on
// them. The table is built once and stays unchanged, so pointers from FindSetting remain valid.
const std::vector<SettingInfo>& SettingsTable() {
  static const std::vector<SettingInfo> table = {
      {"width", "width", "cells across the world", std::to_string(MinSide) + ".." + std::to_string(MaxSide),
       SettingKind::Count, "Width", MinSide, MaxSide, {}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.width, "the width", MinSide, MaxSide); },
       [](const ModelSettings& s) { return std::to_string(s.width); }},
      {"height", "height", "cells down the world", std::to_string(MinSide) + ".." + std::to_string(MaxSide),
       SettingKind::Count, "Height", MinSide, MaxSide, {}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.height, "the height", MinSide, MaxSide); },
       [](const ModelSettings& s) { return std::to_string(s.height); }},
      {"groups", "groups", "groups of agents", std::to_string(1) + ".." + std::to_string(MaxGroups),
       SettingKind::Count, "Groups", 1, MaxGroups, {}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.groups, "groups", 1, MaxGroups); },
       [](const ModelSettings& s) { return std::to_string(s.groups); }},
      {"density", "density", "share of cells that hold an agent when the world is filled", "0..1, 6 decimals",
       SettingKind::Fraction, "Density", 0, 1, {}, true, false,
       [](std::string_view t, ModelSettings& s) {
         // An empty reason means success and is passed on as it is; otherwise the setting's name
         // goes in front of the bare "must be".
         const std::string why = ReadMillionths(t, s.density);
         return why.empty() ? why : "the density " + why;
       },
       [](const ModelSettings& s) { return WriteScaled(s.density, 6); }},
      {"group-shares", "group_shares", "each group's weight among the agents, group 1 first", "whole numbers, sum 1..2000",
       SettingKind::PerGroupList, "Group shares", 0, MaxShareSum, {}, true, false,
       [](std::string_view t, ModelSettings& s) {
         // The length is checked before anything is stored, since the shares go into an array of
         // fixed size. Whether it matches the number of groups is left to ReadSettings.
         const std::vector<std::string_view> parts = Split(t);
         if (parts.size() > std::size_t(MaxGroups)) return std::string("at most 6 group shares");
         // Clears the earlier weights, so that a shorter list leaves none behind: "3,1" gives 3
         // and 1, then zeros.
         s.shares.fill(0);
         for (std::size_t g = 0; g < parts.size(); ++g)
           if (std::string why = ReadInt(parts[g], s.shares[g], "a group share", 0, MaxShareSum); !why.empty()) return why;
         return std::string();
       },
       [](const ModelSettings& s) { return PerGroup(s, [&s](int g) { return std::to_string(s.shares[std::size_t(g)]); }); }, "1 each"},
      {"neighbourhood", "neighbourhood", "which cells around a cell are its neighbours", "moore, von-neumann",
       SettingKind::Choice, "Neighbourhood", 0, 0, {{"moore", "the 8 cells around, at radius 1"}, {"von-neumann", "the 4 cells beside, at radius 1"}}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.neighbourhood, Neighbourhoods, "the neighbourhood"); },
       [](const ModelSettings& s) { return WriteChoice(s.neighbourhood, Neighbourhoods); }},
      {"radius", "radius", "how far the neighbourhood reaches", std::to_string(1) + ".." + std::to_string(MaxRadius),
       SettingKind::Count, "Radius", 1, MaxRadius, {}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.radius, "the radius", 1, MaxRadius); },
       [](const ModelSettings& s) { return std::to_string(s.radius); }},
      Demands({"threshold", "", "what every group demands: like neighbours (3) or their share of the occupied ones (30%)", "a count or a share",
       SettingKind::Demand, "Threshold", 0, 0, {}, false, true,
       [](std::string_view t, ModelSettings& s) {
         // Read into a local first, so that a refusal changes no group's demand. The writer below
         // shows group 1's demand, which speaks for the rest just when they agree; DemandArguments
         // tests that.
         Demand demand;
         if (std::string why = ReadDemand(t, demand); !why.empty()) return why;
         s.DemandForAll(demand);
         return std::string();
       },
       [](const ModelSettings& s) { return WriteDemand(s.demands[0]); }}),
      Demands({"group-thresholds", "demands", "what each group demands, group 1 first", "a count or a share per group",
       SettingKind::PerGroupList, "Group thresholds", 0, 0, {}, true, true,
       [](std::string_view t, ModelSettings& s) {
         // Unlike the shares, nothing is cleared first: groups beyond the list keep the demands
         // they had. A refusal halfway leaves the earlier groups already changed.
         const std::vector<std::string_view> parts = Split(t);
         if (parts.size() > std::size_t(MaxGroups)) return std::string("at most 6 group thresholds");
         for (std::size_t g = 0; g < parts.size(); ++g)
           if (std::string why = ReadDemand(parts[g], s.demands[g]); !why.empty()) return why;
         return std::string();
       },
       [](const ModelSettings& s) { return PerGroup(s, [&s](int g) { return WriteDemand(s.demands[std::size_t(g)]); }); }, "the threshold"}),
      {"move-rule", "move_rule", "who moves where", "destination, unhappy, unhappy-any",
       SettingKind::Choice, "Move rule", 0, 0, {{"destination", "moves where it would be satisfied"}, {"unhappy", "only the unhappy move, where satisfied"}, {"unhappy-any", "the unhappy move anywhere empty"}}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.moveRule, MoveRules, "the move rule"); },
       [](const ModelSettings& s) { return WriteChoice(s.moveRule, MoveRules); }},
      {"red-quadrant", "red_quadrant", "group 1 draws its destinations in the top-left quarter", "on, off",
       SettingKind::Switch, "Red quadrant", 0, 0, {{"on", ""}, {"off", ""}}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.redQuadrant, Switch, "the red quadrant"); },
       [](const ModelSettings& s) { return WriteChoice(s.redQuadrant, Switch); }},
      {"free-zone", "free_zone", "the central square accepts any mover and contents anyone in it", "on, off",
       SettingKind::Switch, "Free zone", 0, 0, {{"on", ""}, {"off", ""}}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.freeZone, Switch, "the free zone"); },
       [](const ModelSettings& s) { return WriteChoice(s.freeZone, Switch); }},
      {"trials-per-frame", "trials_per_frame", "relocation trials in a frame", std::to_string(1) + ".." + std::to_string(MaxTrialsPerFrame),
       SettingKind::Count, "Trials per frame", 1, MaxTrialsPerFrame, {}, true, true,
       [](std::string_view t, ModelSettings& s) {
         // The writer gives TrialsInFrame() rather than this field, so the text can depend on the
         // size of the world while no number has been set.
         return ReadInt(t, s.trialsPerFrame, "trials per frame", 1, MaxTrialsPerFrame);
       },
       [](const ModelSettings& s) { return std::to_string(s.TrialsInFrame()); }, "one per cell"},
      {"stop-when", "stop_when", "when a run ends before its frames are done", "never, still, content, settled",
       SettingKind::Choice, "Stop when", 0, 0,
       {{"never", "runs all its frames"}, {"still", "after a frame with no move"}, {"content", "once everyone is content"},
        {"settled", "once no trial could move anyone"}},
       true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.stopWhen, StopRules, "stop-when"); },
       [](const ModelSettings& s) { return WriteChoice(s.stopWhen, StopRules); }},
      // The literature's variants of the rule.
      Variant({"move-distance", "move_distance", "how far a destination may be along each axis (0: anywhere)",
       "0..(shorter side - 1) / 2", SettingKind::Count, "Move distance", 0, (MaxSide - 1) / 2, {}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.moveDistance, "the move distance", 0, (MaxSide - 1) / 2); },
       [](const ModelSettings& s) { return std::to_string(s.moveDistance); }}),
      Variant({"attempts", "attempts", "destinations a mover draws until one is empty", "1.." + std::to_string(MaxAttempts),
       SettingKind::Count, "Attempts", 1, MaxAttempts, {}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadInt(t, s.attempts, "attempts", 1, MaxAttempts); },
       [](const ModelSettings& s) { return std::to_string(s.attempts); }}),
      Variant({"schedule", "schedule", "how a frame picks its movers", "trials, sweeps", SettingKind::Choice, "Schedule", 0, 0,
       {{"trials", "random cells, trials-per-frame of them"}, {"sweeps", "every agent once, in shuffled order"}}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.schedule, Schedules, "the schedule"); },
       [](const ModelSettings& s) { return WriteChoice(s.schedule, Schedules); }}),
      Variant({"max-like-share", "max_like_share", "satisfied only while like neighbours are at most this share of the occupied",
       "0%..100%, 4 decimals", SettingKind::Demand, "Upper like share", 0, 0, {}, true, true,
       [](std::string_view t, ModelSettings& s) {
         // Read as a demand to get the percent and fraction spellings for free; a plain count such
         // as 3 is then turned away. The refusal is worded here, since ReadDemand's own would
         // offer counts as well.
         Demand share;
         if (ReadDemand(t, share).empty() && share.isShare) {
           // At most k/n: ceil(k 10^6 / n) allows exactly what k/n allows.
           s.maxLikeShareOver = share.over;
           s.maxLikeShare = share.value;
           if (share.over > 0) {
             // The share arrives rounded down, which suits a least share but not an upper limit.
             // For 2/3 the value 666666 gives k = 2, and the next line rounds 2000000 / 3 up to
             // 666667, so that two of three still pass.
             const std::int64_t k = (share.value * share.over + Million - 1) / Million;
             s.maxLikeShare = (k * Million + share.over - 1) / share.over;
           }
           return std::string();
         }
         return "the upper like share must be a share 0% to 100% with at most 4 decimals, or k/n, not '" + std::string(t) + "'";
       },
       [](const ModelSettings& s) {
         // WriteDemand can't write this fraction, because it expects a value rounded down: from
         // 666667 and 3 it would make 3/3. The numerator therefore comes from MaxLikeFraction.
         if (s.maxLikeShareOver > 0)
           return std::to_string(s.MaxLikeFraction().first) + "/" + std::to_string(s.maxLikeShareOver);
         return WriteDemand(Demand::Share(s.maxLikeShare));
       }}),
      Variant({"threshold-spread", "threshold_spread", "each agent's demand differs from its group's by up to this, drawn at Fill",
       "a count or a share, as the demands", SettingKind::Demand, "Threshold spread", 0, 0, {}, true, false,
       [](std::string_view t, ModelSettings& s) {
         // ReadDemand stores on success alone, so reading straight into the settings leaves the
         // old spread in place after a refusal.
         const std::string why = ReadDemand(t, s.thresholdSpread);
         return why.empty() ? why : "the threshold spread: " + why;
       },
       [](const ModelSettings& s) { return WriteDemand(s.thresholdSpread); }}),
      Variant({"noise", "noise", "chance that an agent takes an empty destination whatever the rule says", "0..1, 6 decimals",
       SettingKind::Fraction, "Noise", 0, 1, {}, true, true,
       [](std::string_view t, ModelSettings& s) {
         // As for the density, the reason comes back without a subject and gets it here.
         const std::string why = ReadMillionths(t, s.noise);
         return why.empty() ? why : "the noise " + why;
       },
       [](const ModelSettings& s) { return WriteScaled(s.noise, 6); }}),
      // The literature's rules of where a mover goes and what it sees.
      Variant({"edges", "edges", "whether the world wraps round at its edges", "wrap, bounded", SettingKind::Choice, "Edges", 0, 0,
       {{"wrap", "a torus: the far side is a neighbour"}, {"bounded", "a board: nothing beyond an edge"}}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.edges, EdgeKinds, "the edges"); },
       [](const ModelSettings& s) { return WriteChoice(s.edges, EdgeKinds); }}),
      Variant({"relocation", "relocation", "where a mover goes", "jump, walk, nearest, best, choose, swap", SettingKind::Choice,
       "Relocation", 0, 0,
       {{"jump", "to a drawn destination"}, {"walk", "to the first empty cell of a random walk"},
        {"nearest", "to the nearest empty cell it accepts"}, {"best", "to the likest of the attempts' empty cells"},
        {"choose", "to one of every empty cell it accepts"}, {"swap", "exchanges cells with another group's agent"}},
       true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.relocation, Relocations, "the relocation"); },
       [](const ModelSettings& s) { return WriteChoice(s.relocation, Relocations); }}),
      Variant({"count-mover", "count_mover", "whether a mover counts itself among a cell's neighbours where it looks", "on, off",
       SettingKind::Switch, "Count the mover", 0, 0, {{"on", ""}, {"off", ""}}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.countMover, Switch, "count-mover"); },
       [](const ModelSettings& s) { return WriteChoice(s.countMover, Switch); }}),
      Variant({"judge", "judge", "when an agent is judged unhappy", "trial, frame", SettingKind::Choice, "Judging", 0, 0,
       {{"trial", "at its own trial"}, {"frame", "once, at the frame's start (the unhappy then move)"}}, true, true,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.judge, Judgings, "judging"); },
       [](const ModelSettings& s) { return WriteChoice(s.judge, Judgings); }}),
      Variant({"start", "start", "how Fill lays the agents out", "random, checkerboard", SettingKind::Choice, "Start", 0, 0,
       {{"random", "each cell drawn by the shares"}, {"checkerboard", "the groups in turn, then cells emptied at random"}}, true, false,
       [](std::string_view t, ModelSettings& s) { return ReadChoice(t, s.start, Starts, "the start"); },
       [](const ModelSettings& s) { return WriteChoice(s.start, Starts); }}),
  };
  return table;
}

// Compares what the writers give, not what the user typed: a variant given at its default value
// does not count as used.
bool UsesVariants(const ModelSettings& settings) {
  static const ModelSettings defaults;
  for (const SettingInfo& row : SettingsTable())
    if (row.variant && row.write(settings) != row.write(defaults)) return true;
  return false;
}

// An unknown name gives false, not an error.
bool SpellsDemands(std::string_view name) {
  const SettingInfo* row = FindSetting(name);
  return row && row->spellsDemands;
}

// Returns the first problem found, or an empty string. Settings not given keep the values the
// caller passed in. The readers write straight into settings, so after a refusal some may have
// changed already and the object should not be used.
std::string ReadSettings(const std::vector<std::pair<std::string, std::string>>& given, ModelSettings& settings) {
  // Null means not given, which is different from given with an empty value; the readers still get
  // to judge the latter.
  auto valueOf = [&given](const std::string& name) -> const std::string* {
    for (const auto& [key, value] : given)
      if (key == name) return &value;
    return nullptr;
  };
  // Names are checked before anything is read. valueOf stops at the first match, so without this a
  // repeated name would lose its second value silently and an unknown one would be ignored.
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!FindSetting(given[i].first)) return "there is no model setting called " + given[i].first;
    for (std::size_t j = 0; j < i; ++j)
      if (given[j].first == given[i].first) return given[i].first + " is given more than once";
  }
  // Both write the same demands, and the row later in the table would overwrite the other.
  if (valueOf("threshold") && valueOf("group-thresholds")) return "give threshold or group-thresholds, not both";
  // Walks the table rather than the given pairs, so the result does not depend on the order in
  // which the user named them.
  for (const SettingInfo& setting : SettingsTable())
    if (const std::string* value = valueOf(setting.name))
      if (std::string why = setting.read(*value, settings); !why.empty()) return setting.name + ": " + why;
  // Done after the reading pass, when settings.groups has its final value. With 3 groups,
  // group-shares of "1,2" is refused as "group-shares gives 2 values for 3 groups".
  for (const SettingInfo& list : SettingsTable())
    if (const std::string* value = list.PerGroup() ? valueOf(list.name) : nullptr)
      if (const std::size_t count = Split(*value).size(); count != std::size_t(settings.groups))
        return list.name + " gives " + std::to_string(count) + (count == 1 ? " value" : " values") + " for " +
               std::to_string(settings.groups) + (settings.groups == 1 ? " group" : " groups");
  // Comes last, because it looks at the settings as a whole and needs the values already read.
  return SettingsProblem(settings);
}

std::string SettingsTableJson() {
  // Every text here is the table's own (no quote or backslash needs escaping but these).
  auto quoted = [](const std::string& text) {
    // Escapes the double quote and the backslash alone, so the table's texts must hold no line
    // breaks or other control characters.
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  // Indexed by the number of the row's kind, so the order must follow SettingKind and a new kind
  // needs its word here.
  const char* const kinds[] = {"count", "fraction", "choice", "switch", "per-group list", "demand"};
  // A count demand's top: the neighbours there are, by neighbourhood and radius (1 first).
  std::string neighbours;
  // Builds one list per neighbourhood, with radius 1 at index 0; the one for moore starts with 8,
  // the cells around at radius 1.
  for (const auto& [name, kind] : Neighbourhoods) {
    std::string counts;
    for (int radius = 1; radius <= MaxRadius; ++radius) {
      // A fresh object for each count, so that just the neighbourhood and the radius set here
      // differ from the defaults.
      ModelSettings settings;
      settings.neighbourhood = kind;
      settings.radius = radius;
      counts += (radius > 1 ? "," : "") + std::to_string(settings.NeighbourCount());
    }
    neighbours += std::string(neighbours.empty() ? "" : ",") + quoted(name) + ":[" + counts + "]";
  }
  std::string json = "[";
  for (const SettingInfo& row : SettingsTable()) {
    std::string choices;
    for (const auto& [value, meaning] : row.choices) {
      if (!choices.empty()) choices += ',';
      choices += "{\"value\":" + quoted(value) + ",\"meaning\":" + quoted(meaning) + "}";
    }
    // The text starts as a single bracket, so a longer one already holds a row and needs a comma.
    if (json.size() > 1) json += ',';
    // When the default is given in words, such as "one per cell", the "default" entry stays empty
    // and "defaultInWords" carries it, because the written value would hold for the default world
    // alone. The neighbour counts go just to the rows that spell demands.
    json += "{\"name\":" + quoted(row.name) + ",\"column\":" + quoted(row.column) +
            ",\"meaning\":" + quoted(row.meaning) + ",\"range\":" + quoted(row.range) +
            ",\"kind\":" + quoted(kinds[int(row.kind)]) + ",\"label\":" + quoted(row.label) +
            ",\"default\":" + quoted(row.defaultInWords.empty() ? row.write(ModelSettings{}) : "") +
            ",\"defaultInWords\":" + quoted(row.defaultInWords) + ",\"lowest\":" + std::to_string(row.lowest) +
            ",\"highest\":" + std::to_string(row.highest) + ",\"choices\":[" + choices +
            "],\"mayVary\":" + (row.mayVary ? "true" : "false") +
            ",\"changesDuringRun\":" + (row.changesDuringRun ? "true" : "false") +
            ",\"variant\":" + (row.variant ? "true" : "false") + ",\"spellsDemands\":" + (row.spellsDemands ? "true" : "false") +
            (row.spellsDemands ? ",\"neighbours\":{" + neighbours + "}" : std::string()) + "}";
  }
  return json + "]";
}

// Words go first where a row has them, since its written default would be a number tied to the
// default size or groups.
std::string DefaultText(const SettingInfo& setting) {
  return setting.defaultInWords.empty() ? setting.write(ModelSettings{}) : setting.defaultInWords;
}

// The match is exact, without dashes. Null is an ordinary answer, which callers use to tell
// settings from other names; an empty name finds nothing.
const SettingInfo* FindSetting(std::string_view name) {
  for (const SettingInfo& setting : SettingsTable())
    if (setting.name == name) return &setting;
  return nullptr;
}

// Moves the model's settings out of arguments into given and leaves the other words in their
// order. Values are not checked here; ReadSettings does that, and also refuses a setting named
// twice. After an error arguments is unchanged, though given may already have gained some pairs.
std::string TakeSettingArguments(std::vector<std::string>& arguments,
                                 std::vector<std::pair<std::string, std::string>>& given, bool withThreshold) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::size_t equals = argument.find('=');
    // Without an equals sign the length is npos - 2, still far beyond any argument, so substr runs
    // to the end. Words without leading dashes get an empty name and match no setting.
    const std::string name = argument.rfind("--", 0) == 0 ? argument.substr(2, equals - 2) : std::string();
    const bool flag = name == "no-red-quadrant" || name == "no-free-zone";
    const SettingInfo* setting = FindSetting(name);
    // The two "no-" flags are not in the table, so they are let through by name. When
    // withThreshold is false, "--threshold" stays among the arguments for the caller, along with
    // its value.
    if (!flag && (!setting || (name == "threshold" && !withThreshold))) {
      rest.push_back(argument);
      continue;
    }
    std::string value;
    if (flag) {
      // The flag already means off, so a value after it would be unclear and is refused.
      if (equals != std::string::npos) return "--" + name + " takes no value";
      value = "off";
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else {
      // The next word is taken as the value whatever it looks like, dashes included, and the
      // increment below keeps it from being read again as an option.
      if (i + 1 >= arguments.size()) return "--" + name + " needs a value";
      value = arguments[++i];
    }
    // Dropping the first three letters turns "no-free-zone" into "free-zone", here with the value
    // "off". Given beside "--free-zone on", it then counts as a repeat in ReadSettings.
    given.emplace_back(flag ? name.substr(3) : name, value);
  }
  // Replaced at the end, since the loop still refers to the old words and an early return must
  // leave them whole.
  arguments = std::move(rest);
  return {};
}

// Writes words that TakeSettingArguments can read back. The demands are left out and come from
// DemandArguments, so a full command line needs both.
std::vector<std::string> SettingsAsArguments(const ModelSettings& settings) {
  // Beyond the size and the groups, a setting is left out when it is the default for a
  // world of that size and those groups (one trial a cell, a share of 1 each).
  ModelSettings defaults;
  std::vector<std::string> words;
  for (const SettingInfo& setting : SettingsTable()) {
    // Threshold and group-thresholds may not be given together, so DemandArguments chooses one of
    // them.
    if (setting.spellsDemands) continue;
    const std::string value = setting.write(settings);
    if (value == setting.write(defaults)) continue;
    // These two have a short form, which TakeSettingArguments turns back into "off".
    if (value == "off" && (setting.name == "red-quadrant" || setting.name == "free-zone")) {
      words.push_back("--no-" + setting.name);
    } else {
      words.push_back("--" + setting.name);
      words.push_back(value);
    }
    // The defaults follow the size and the groups as the loop goes, which works because those rows
    // come first. Otherwise a 100 x 100 world with no trials set could differ from the default in
    // its trials per frame and spell them out needlessly.
    if (setting.name == "width") defaults.width = settings.width;
    if (setting.name == "height") defaults.height = settings.height;
    if (setting.name == "groups") defaults.groups = settings.groups;
  }
  return words;
}

// Gives the short form when the groups in use agree, and one value per group otherwise. Demands
// kept beyond settings.groups are not looked at, and a single group always gets the short form.
std::vector<std::string> DemandArguments(const ModelSettings& settings) {
  bool oneDemand = true;
  for (int g = 1; g < settings.groups; ++g) oneDemand = oneDemand && settings.demands[std::size_t(g)] == settings.demands[0];
  if (oneDemand) return {"--threshold", WriteDemand(settings.demands[0])};
  // The pointer is used without a test because the table has this row; renaming the row means
  // changing the name here too.
  return {"--group-thresholds", FindSetting("group-thresholds")->write(settings)};
}

// Gives the spelling the stop-when setting uses, so that the name can be read back.
std::string StopRuleName(StopRule rule) { return WriteChoice(rule, StopRules); }

// Finds the first setting, in table order, that differs and can't change during a run. Null means
// that the two have the same text for such settings, though others may still differ.
const SettingInfo* ShapingDifference(const ModelSettings& a, const ModelSettings& b) {
  for (const SettingInfo& row : SettingsTable())
    if (!row.changesDuringRun && row.write(a) != row.write(b)) return &row;
  return nullptr;
}

}  // namespace vellorin
