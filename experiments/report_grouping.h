// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a report keeps of a folder's summary, however many runs it has: its runs grouped by
// combination of the varied settings in the grid's order, each combination's final
// measures as running spreads, and how its runs ended.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/statistics.h"
#include "core/settings_table.h"
#include "experiments/grid.h"
#include "experiments/table_check.h"

namespace vellorin::experiments::reporting {

// A setting the grid varies: its column in the tables and its values in the order the
// runs bring them, which is the grid's.
struct Axis {
  std::string name, column;
  std::size_t at = 0;
  std::vector<std::string> values;
  std::unordered_map<std::string, std::size_t> indexOf;

  std::size_t IndexOf(const std::string& value) {
    const auto [found, added] = indexOf.emplace(value, values.size());
    if (added) values.push_back(value);
    return found->second;
  }
};

inline std::vector<Axis> VariedAxes(const GridAxes& grid, const Row& header) {
  std::vector<Axis> axes;
  for (const VaryAxis& vary : grid.vary)
    if (vary.values.size() > 1)
      axes.push_back({vary.setting, vary.setting == "threshold" ? "threshold" : FindSetting(vary.setting)->column, 0, {}, {}});
  if (grid.maps.size() > 1) axes.push_back({"map", "map", 0, {}, {}});
  else if (grid.thresholds.size() > 1) axes.push_back({"threshold", "threshold", 0, {}, {}});
  for (Axis& axis : axes) axis.at = ColumnOf(header, axis.column);
  return axes;
}

inline std::string KeyText(const std::vector<Axis>& axes, const std::vector<std::size_t>& key, std::size_t from = 0) {
  std::string text;
  for (std::size_t a = from; a < axes.size(); ++a) {
    if (!text.empty()) text += ", ";
    text += axes[a].name + " " + axes[a].values[key[a]];
  }
  return text.empty() ? "all runs" : text;
}

inline const char* const EndReasons[] = {"frames", "still", "content", "settled"};

// A measure's name as a figure reads it: "final_like_share" is "like share".
inline std::string Readable(const std::string& column) {
  std::string name = column.rfind("final_", 0) == 0 ? column.substr(6) : column;
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

inline std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// All a report keeps of the summary, however many runs it has: the runs by combination of
// the varied settings (in the grid's order), each combination's final measures as running
// spreads, and which combination each run is of.
struct Group {
  std::vector<std::size_t> key;  // each axis's value index
  std::size_t runs = 0;
  std::map<std::size_t, analysis::RunningSpread> measures;  // by column
  std::array<std::size_t, std::size(EndReasons)> ended{};
  std::size_t first = SIZE_MAX;  // the first combination of the grid's order it holds
};

class Grouping {
 public:
  Grouping(const GridAxes& grid, Row header)
      : grid_(grid), header_(std::move(header)), axes_(VariedAxes(grid, header_)), numbered_(header_.size(), false),
        groupOfRun_(grid.RunCount() + 1, -1), ended_(ColumnOf(header_, "ended_by")) {
    for (std::size_t c = 0; c < header_.size(); ++c)
      if (header_[c] == "frames_run" || header_[c].rfind("final_", 0) == 0 || header_[c].rfind("window_", 0) == 0)
        candidates_.push_back(c);
  }

  void Add(const Row& row) {
    std::vector<std::size_t> key;
    for (Axis& axis : axes_) key.push_back(axis.IndexOf(row[axis.at]));
    const auto [found, added] = groupOf_.emplace(key, groups_.size());
    if (added) groups_.push_back({key, 0, {}, {}});
    Group& group = groups_[found->second];
    ++group.runs;
    ++runs_;
    for (std::size_t c : candidates_)
      if (const auto v = NumberOf(row[c])) {
        group.measures[c].Add(*v);
        numbered_[c] = true;
      }
    for (std::size_t r = 0; r < std::size(EndReasons); ++r)
      group.ended[r] += ended_ < row.size() && row[ended_] == EndReasons[r];
    if (const auto run = NumberOf(row[0]); run && *run >= 1 && *run < double(groupOfRun_.size())) {
      groupOfRun_[std::size_t(*run)] = std::int32_t(found->second);
      group.first = std::min(group.first, grid_.CombinationOf(std::size_t(*run)));
    }
  }

  // Puts the combinations, and each axis's values, in the grid's order, whichever runs the
  // summary has (a partial folder's may lack a combination's first seed).
  void Finish() {
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      std::vector<std::size_t> firstOf(axes_[a].values.size(), SIZE_MAX);
      for (const Group& group : groups_) firstOf[group.key[a]] = std::min(firstOf[group.key[a]], group.first);
      std::vector<std::size_t> order(firstOf.size());
      std::iota(order.begin(), order.end(), std::size_t(0));
      std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return firstOf[x] < firstOf[y]; });
      std::vector<std::size_t> rank(order.size());
      Axis sorted{axes_[a].name, axes_[a].column, axes_[a].at, {}, {}};
      for (std::size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        sorted.IndexOf(axes_[a].values[order[r]]);
      }
      axes_[a] = std::move(sorted);
      for (Group& group : groups_) group.key[a] = rank[group.key[a]];
    }
    std::vector<std::size_t> order(groups_.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return groups_[x].key < groups_[y].key; });
    std::vector<std::int32_t> newIndex(groups_.size());
    std::vector<Group> sorted;
    groupOf_.clear();
    for (std::size_t g = 0; g < order.size(); ++g) {
      newIndex[order[g]] = std::int32_t(g);
      sorted.push_back(std::move(groups_[order[g]]));
      groupOf_.emplace(sorted.back().key, g);
    }
    groups_ = std::move(sorted);
    for (std::int32_t& group : groupOfRun_)
      if (group >= 0) group = newIndex[std::size_t(group)];
  }

  const Row& Header() const { return header_; }
  const std::vector<Axis>& Axes() const { return axes_; }
  const std::vector<Group>& Groups() const { return groups_; }
  std::size_t Runs() const { return runs_; }
  std::optional<std::size_t> At(const std::vector<std::size_t>& key) const {
    const auto found = groupOf_.find(key);
    return found == groupOf_.end() ? std::nullopt : std::optional(found->second);
  }
  // The combination run `run` is of, when the summary has it.
  std::optional<std::size_t> GroupOfRun(std::size_t run) const {
    return run < groupOfRun_.size() && groupOfRun_[run] >= 0 ? std::optional(std::size_t(groupOfRun_[run])) : std::nullopt;
  }
  // The columns with a number in some row: frames_run and the final measures.
  std::vector<std::size_t> Measures() const {
    std::vector<std::size_t> measures;
    for (std::size_t c : candidates_)
      if (numbered_[c]) measures.push_back(c);
    return measures;
  }

 private:
  const GridAxes& grid_;
  Row header_;
  std::vector<Axis> axes_;
  std::vector<std::size_t> candidates_;
  std::vector<bool> numbered_;
  std::vector<Group> groups_;
  std::map<std::vector<std::size_t>, std::size_t> groupOf_;
  std::vector<std::int32_t> groupOfRun_;  // by run number; -1: not in the summary
  std::size_t ended_, runs_ = 0;
};

// Each group's spread of each final measure (by column).
using Spreads = std::vector<std::map<std::size_t, analysis::Spread>>;

inline Spreads SpreadsOf(const Grouping& grouping, const std::vector<std::size_t>& measures) {
  Spreads spreads;
  for (const Group& group : grouping.Groups()) {
    std::map<std::size_t, analysis::Spread>& of = spreads.emplace_back();
    for (std::size_t c : measures) {
      const auto found = group.measures.find(c);
      of[c] = found == group.measures.end() ? analysis::Spread{} : found->second.Get();
    }
  }
  return spreads;
}

}  // namespace vellorin::experiments::reporting
