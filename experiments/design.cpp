// SPDX-License-Identifier: Apache-2.0
#include "experiments/design.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "core/random_source.h"
#include "core/settings_table.h"
#include "experiments/sensitivity.h"
#include "output/result_tables.h"

namespace vellorin::experiments {

namespace {

constexpr std::size_t MostPoints = 100'000;

// One axis of a Latin hypercube: a range of whole numbers, of millionths (a fraction or a
// share), or a list of choices.
struct AxisRange {
  enum class Kind { Whole, Fraction, Share, Choices } kind = Kind::Choices;
  std::int64_t low = 0, high = 0;  // whole numbers, or millionths
  std::vector<std::string> choices;
};

std::string ReadAxis(const VaryAxis& axis, AxisRange& range) {
  const SettingInfo* row = FindSetting(axis.setting);
  const std::string& given = axis.values.front();
  const std::size_t dash = given.find('-', 1);
  const bool isRange = axis.values.size() == 1 && dash != std::string::npos && !row->PerGroup() &&
                       row->kind != SettingKind::Choice && row->kind != SettingKind::Switch;
  if (!isRange) {
    if (row->kind != SettingKind::Choice && row->kind != SettingKind::Switch && !row->PerGroup())
      return axis.setting + " is sampled from a range FROM-TO, such as 0.5-0.9 or 0%-90%, not '" + given + "'";
    range.choices = axis.values;
    return {};
  }
  const std::string from = given.substr(0, dash), to = given.substr(dash + 1);
  const bool share = !from.empty() && from.back() == '%';
  if (share != (!to.empty() && to.back() == '%')) return "the range '" + given + "' mixes shares (30%) and plain numbers";
  if (share) {
    Demand low, high;
    if (!ReadDemand(from, low).empty() || !ReadDemand(to, high).empty())
      return "the range '" + given + "' is not FROM-TO with shares of at most 4 decimals";
    range = {AxisRange::Kind::Share, low.value, high.value, {}};
  } else if (row->kind == SettingKind::Fraction) {
    std::int64_t low = 0, high = 0;
    if (!ReadMillionths(from, low).empty() || !ReadMillionths(to, high).empty())
      return "the range '" + given + "' is not FROM-TO with numbers from 0 to 1 of at most 6 decimals";
    range = {AxisRange::Kind::Fraction, low, high, {}};
  } else {
    long long low = 0, high = 0;
    const auto whole = [](const std::string& text, long long& value) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      return error == std::errc() && end == text.data() + text.size();
    };
    if (!whole(from, low) || !whole(to, high)) return "the range '" + given + "' is not FROM-TO with whole numbers";
    range = {AxisRange::Kind::Whole, low, high, {}};
  }
  if (range.high < range.low) return "the range '" + given + "' goes down: FROM must not be above TO";
  return {};
}

// The value at t = position / whole of the way along an axis: a whole number low + floor(t
// (high - low + 1)), a fraction or share low + floor(t (high - low)) in millionths, or
// choice floor(t m) of m; exact in 128 bits.
std::string ValueAt(const AxisRange& range, unsigned __int128 position, unsigned __int128 whole) {
  auto along = [&](std::int64_t width) { return std::int64_t(position * (unsigned __int128)(width) / whole); };
  switch (range.kind) {
    case AxisRange::Kind::Whole: return std::to_string(range.low + along(range.high - range.low + 1));
    case AxisRange::Kind::Fraction: return WriteScaled(range.low + along(range.high - range.low), 6);
    case AxisRange::Kind::Share: return WriteScaled(range.low + along(range.high - range.low), 4) + "%";
    case AxisRange::Kind::Choices: break;
  }
  return range.choices[std::size_t(along(std::int64_t(range.choices.size())))];
}

std::string ReadRanges(std::vector<VaryAxis>& axes, std::vector<AxisRange>& ranges) {
  ranges.resize(axes.size());
  for (std::size_t k = 0; k < axes.size(); ++k)
    if (std::string why = ReadAxis(axes[k], ranges[k]); !why.empty()) return "--vary " + axes[k].setting + ": " + why;
  return {};
}

// Latin hypercube sampling (McKay, Beckman and Conover 1979): each axis is cut into N
// equal strata and each stratum holds exactly one point. From the design's seed, axis by
// axis: a permutation p of 0..N-1 (for i = N-1 down to 1, swap i with RandomBelow(i + 1)),
// then for point i a draw u = RandomBelow(10^6) placing it at t = (p_i + u / 10^6) / N in
// [0, 1): a whole number low + floor(t (high - low + 1)), a fraction or share low + floor(t
// (high - low)) in millionths, or choice floor(t m) of m.
std::string LatinHypercube(const Design& design, std::vector<VaryAxis>& axes) {
  RandomSource random;
  random.Seed(design.seed);
  const std::size_t n = design.samples;
  std::vector<AxisRange> ranges;
  if (std::string why = ReadRanges(axes, ranges); !why.empty()) return why;
  for (std::size_t k = 0; k < axes.size(); ++k) {
    std::vector<std::size_t> stratum(n);
    for (std::size_t i = 0; i < n; ++i) stratum[i] = i;
    for (std::size_t i = n; i-- > 1;) std::swap(stratum[i], stratum[std::size_t(random.Below(std::int32_t(i + 1)))]);
    const AxisRange& range = ranges[k];
    std::vector<std::string> values;
    for (std::size_t i = 0; i < n; ++i) {
      using Wide = unsigned __int128;
      const Wide position = Wide(stratum[i]) * 1'000'000u + unsigned(random.Below(1'000'000));
      values.push_back(ValueAt(range, position, Wide(n) * 1'000'000u));
    }
    axes[k].values = std::move(values);
  }
  return {};
}

// Saltelli's scheme or Morris's trajectories (experiments/sensitivity.h): the unit cube's
// points mapped onto the axes as a hypercube's are, t = coordinate / 10^6 (Morris's top level
// 1 taken as 0.999999, the range's last value).
std::string SaltelliDesign(const Design& design, std::vector<VaryAxis>& axes) {
  std::vector<AxisRange> ranges;
  if (std::string why = ReadRanges(axes, ranges); !why.empty()) return why;
  const std::size_t count = design.samples * (axes.size() + (design.kind == "sobol" ? 2 : 1));
  if (count > MostPoints)
    return "--design " + design.kind + ":" + std::to_string(design.samples) + " over " + std::to_string(axes.size()) +
           " settings has " + std::to_string(count) + " points, more than " + std::to_string(MostPoints);
  const std::vector<std::vector<std::int64_t>> points = design.kind == "sobol"
                                                            ? SaltelliPoints(design.samples, axes.size(), design.seed)
                                                            : MorrisPoints(design.samples, axes.size(), design.seed);
  for (std::size_t k = 0; k < axes.size(); ++k) {
    axes[k].values.clear();
    for (const std::vector<std::int64_t>& point : points)
      axes[k].values.push_back(ValueAt(ranges[k], (unsigned __int128)(std::min<std::int64_t>(point[k], 999'999)), 1'000'000u));
  }
  return {};
}

std::string PointsFromFile(const Design& design, std::vector<VaryAxis>& axes) {
  if (!axes.empty()) return "--design points: the file gives the designed settings: leave out --vary";
  std::ifstream file(design.file, std::ios::binary);
  if (!file) return "cannot read the design's points from " + design.file;
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  std::size_t offset = 0;
  const auto header = output::NextCsvRecord(text, offset);
  if (!header || header->empty() || (header->size() == 1 && header->front().empty()))
    return design.file + " has no header row naming the settings";
  for (const std::string& name : *header) {
    const SettingInfo* row = FindSetting(name);
    if (!row) {  // a column name will do too
      for (const SettingInfo& setting : SettingsTable())
        if (!setting.column.empty() && setting.column == name) row = &setting;
    }
    if (!row) return design.file + ": there is no model setting called " + name;
    axes.push_back({row->name, {}});
  }
  for (std::size_t line = 2; offset < text.size(); ++line) {
    const auto record = output::NextCsvRecord(text, offset);
    if (!record) return design.file + ": line " + std::to_string(line) + " is cut short";
    if (record->size() != axes.size())
      return design.file + ": line " + std::to_string(line) + " has " + std::to_string(record->size()) + " fields, not " +
             std::to_string(axes.size());
    for (std::size_t k = 0; k < axes.size(); ++k) axes[k].values.push_back((*record)[k]);
    if (axes.front().values.size() > MostPoints) return design.file + " has more than " + std::to_string(MostPoints) + " points";
  }
  if (axes.front().values.empty()) return design.file + " lists no points";
  return {};
}

}  // namespace

std::string ParseDesign(std::string_view text, Design& design) {
  const std::size_t colon = text.find(':');
  const std::string kind(text.substr(0, colon)), rest(colon == std::string_view::npos ? "" : text.substr(colon + 1));
  if (kind == "lhs" || kind == "sobol" || kind == "morris") {
    std::size_t samples = 0;
    const std::size_t fewest = kind == "lhs" ? 1 : 2;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), samples);
    if (error != std::errc() || end != rest.data() + rest.size() || samples < fewest || samples > MostPoints)
      return "--design " + kind + ":N needs N from " + std::to_string(fewest) + " to " + std::to_string(MostPoints) +
             ", not '" + rest + "'";
    design.kind = kind;
    design.samples = samples;
    return {};
  }
  if (kind == "points") {
    if (rest.empty()) return "--design points:FILE.csv needs a file name";
    design.kind = kind;
    design.file = rest;
    return {};
  }
  return "--design must be lhs:N, sobol:N, morris:R or points:FILE.csv, not '" + std::string(text) + "'";
}

std::string MakeDesign(const Design& design, std::vector<VaryAxis>& axes) {
  if (design.kind != "points") {
    if (axes.empty()) return "--design " + design.kind + " needs the ranges it samples: --vary SETTING=FROM-TO";
    return design.kind == "lhs" ? LatinHypercube(design, axes) : SaltelliDesign(design, axes);
  }
  return PointsFromFile(design, axes);
}

}  // namespace vellorin::experiments
